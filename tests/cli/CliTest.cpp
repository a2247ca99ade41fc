// corva-cli as scripts use it: exit codes, JSON keys, conversions between the native formats.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "core/Anim.h"

using namespace corva;

namespace {

// Result of one command-line run: the exit status, or -1 when the process did not exit normally,
// and everything it wrote to standard output.
struct CliRun {
    int Status;
    std::string Out;
};

// Runs the CORVA_CLI executable through the shell with stderr discarded, so Out holds only
// standard output. Arguments pass through the shell as written, so a caller quotes anything that
// must stay one word, as the text tests do with "CORVA 42".
CliRun Cli(const std::string& args) {
    std::string cmd = std::string(CORVA_CLI) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // pclose returns the raw wait status, which the WIFEXITED and WEXITSTATUS macros below decode.
    int status = pclose(p);
    // A run ended by a signal reports -1, which no expected status in these tests matches.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Two frames: a red square with a blanked start, and a single marked point.
void MakeFramelist(const std::string& path) {
    TAnim anim;
    TFrameObj* f = anim.AddFrame();
    // The first argument is the point status as the other tests read it: 0 blanked, 1 visible, 2
    // marked. The third and fourth are X and Y, so this is a blanked move to the square's first
    // corner.
    f->AddColorPoint(0, 0, 1000, 1000, 2048, 0, 0, 0);
    f->AddColorPoint(1, 0, 3000, 1000, 2048, 255, 0, 0);
    f->AddColorPoint(1, 0, 3000, 3000, 2048, 255, 0, 0);
    f->AddColorPoint(1, 0, 1000, 3000, 2048, 255, 0, 0);
    TFrameObj* g = anim.AddFrame();
    g->AddColorPoint(2, 0, 2048, 2048, 2048, 0, 0, 255);
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // even if the save failed.
    ASSERT_TRUE(anim.SaveToFile(path));
}

} // namespace

// The JSON is checked by substring, so key order may change but the compact "key":value spelling
// may not. "records":4 and "records":1 are the point counts of the two frames.
TEST(Cli, InfoJsonHasTheStableKeys) {
    test::ScratchDir dir;
    MakeFramelist(dir / "a.flc");
    CliRun r = Cli("info --json " + dir / "a.flc");
    ASSERT_EQ(r.Status, 0);
    for (const char* key : {"\"format\":\"flc\"", "\"frames\":2", "\"points\":", "\"records\":4", "\"records\":1",
                            "\"blanked\":", "\"minX\":", "\"maxX\":", "\"minY\":", "\"maxY\":"})
        EXPECT_NE(r.Out.find(key), std::string::npos) << key << " in " << r.Out;
}

// Each extension converts the same source and is read back. flc comes last, so the native format
// is also rewritten through its own writer.
TEST(Cli, ConvertRoundTripsEveryFormat) {
    test::ScratchDir dir;
    MakeFramelist(dir / "a.flc");
    for (const char* ext : {"fla", "flx", "flm", "ild", "fra", "flc"}) {
        const std::string out = dir / (std::string("b.") + ext);
        ASSERT_EQ(Cli("convert " + dir / "a.flc" + " " + out).Status, 0) << ext;
        TAnim back;
        if (std::string(ext) == "fra") {
            // Read back through the command line itself: info describes the editor's document.
            CliRun info = Cli("info --json " + out);
            ASSERT_EQ(info.Status, 0) << info.Out;
            EXPECT_NE(info.Out.find("\"frames\":2"), std::string::npos) << info.Out;
            continue;
        }
        // Every format except fra must load back into a TAnim with both frames.
        ASSERT_TRUE(back.LoadFromFile(out)) << ext;
        EXPECT_EQ(back.GetFrameCount(), 2) << ext;
        // The square's corners survive every format (x, y within a file unit per conversion).
        TFrameObj* f = back.GetFrame(0);
        bool found = false;
        // The tolerance of 2 allows one unit of rounding each way. For example, 3000 written as
        // 2999 and read back as 2998 still passes.
        for (int i = 0; i < f->GetCount(); ++i)
            found |= f->GetPoint(i)->Status == 1 && std::abs(f->GetPoint(i)->X - 3000) <= 2 &&
                     std::abs(f->GetPoint(i)->Y - 3000) <= 2;
        EXPECT_TRUE(found) << ext;
    }
}

// Status 1 marks bad input or a failed file operation. Status 2 marks a misused command line: a
// missing argument, an unknown command or an invalid option value.
TEST(Cli, ErrorsGoToStderrWithNonZeroStatus) {
    test::ScratchDir dir;
    test::WriteBytes(dir / "empty.flc", {});
    test::WriteBytes(dir / "short.flc", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0});
    // The empty file and the hand-made bytes must both be refused when read. a.txt is never
    // created, so it fails like missing.flc.
    EXPECT_EQ(Cli("info " + dir / "empty.flc").Status, 1);
    EXPECT_EQ(Cli("info " + dir / "short.flc").Status, 1);
    EXPECT_EQ(Cli("info " + dir / "missing.flc").Status, 1);
    EXPECT_EQ(Cli("info " + dir / "a.txt").Status, 1);
    EXPECT_EQ(Cli("info").Status, 2);
    EXPECT_EQ(Cli("frobnicate").Status, 2);
    MakeFramelist(dir / "a.flc");
    EXPECT_EQ(Cli("convert " + dir / "a.flc").Status, 2);
    // An --ilda-format value of 3 is refused as a usage error, even though both paths are valid.
    EXPECT_EQ(Cli("convert " + dir / "a.flc " + dir / "b.flc --ilda-format 3").Status, 2);
    // A failed conversion leaves no output file behind.
    EXPECT_EQ(Cli("convert " + dir / "empty.flc " + dir / "c.flc").Status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.flc"));
}

// CORVA_HOME points the program folder at a scratch home whose fonts folder starts empty. The text
// command and the device list can therefore succeed only through the files bundled beside the
// executable.
TEST(Cli, BundledFontsAndPluginsAreFoundWhateverTheProgramFolder) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "home/fonts");
    ::setenv("CORVA_HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(Cli("text \"CORVA 42\" " + dir / "t.ild").Status, 0);
    EXPECT_NE(Cli("devices").Out.find("\"Corva recorder\""), std::string::npos);
    // A font the user adds to the program folder is found beside the bundled ones.
    const std::string bundled = std::filesystem::path(CORVA_CLI).parent_path() / "fonts/serif.kvf";
    std::filesystem::copy_file(bundled, dir / "home/fonts/mine.kvf");
    EXPECT_EQ(Cli("text x " + dir / "u.ild --font mine.kvf").Status, 0);
    ::unsetenv("CORVA_HOME");
    // Nothing bundled is copied into the program folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home/fonts"), {}), 1);
}

// Each help page must begin with "usage: corva-cli <name> " and contain sections for options,
// examples and exit codes. "<name> --help" must print the same page, and the general help must
// list each name on an indented line of its own.
TEST(Cli, EachCommandHasItsOwnHelp) {
    const std::string general = Cli("help").Out;
    for (const char* name : {"info", "convert", "text", "devices", "render", "play", "release"}) {
        CliRun help = Cli(std::string("help ") + name);
        EXPECT_EQ(help.Status, 0) << name;
        // rfind at position 0 returns 0 only when the output starts with the usage line.
        EXPECT_EQ(help.Out.rfind(std::string("usage: corva-cli ") + name + " ", 0), 0u) << help.Out;
        for (const char* part : {"\noptions:\n", "\nexamples:\n  corva-cli ", "\nexit codes:\n  0  "})
            EXPECT_NE(help.Out.find(part), std::string::npos) << name << ": " << part;
        EXPECT_EQ(Cli(std::string(name) + " --help").Out, help.Out) << name;
        EXPECT_NE(general.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    }
    EXPECT_EQ(Cli("help nosuch").Status, 2);
    // An empty argument list is a usage error, status 2, like an unknown help topic.
    EXPECT_EQ(Cli("").Status, 2);
}

TEST(Cli, TextAndTraceWriteOneFrame) {
    test::ScratchDir dir;
    ASSERT_EQ(Cli("text \"Laser 1\" " + dir / "t.flc --font sans.kvf --size 24").Status, 0);
    TAnim text;
    ASSERT_TRUE(text.LoadFromFile(dir / "t.flc"));
    ASSERT_EQ(text.GetFrameCount(), 1);
    // More than 50 points for "Laser 1" at size 24 shows the glyph outlines were drawn, not just a
    // few jumps.
    EXPECT_GT(text.GetFrame(0)->GetCount(), 50);
    EXPECT_EQ(Cli("text x " + dir / "u.flc --font nosuchfont.kvf").Status, 1);
    // A non-numeric --size is a usage error (2), while an unknown font is a runtime failure (1).
    EXPECT_EQ(Cli("text x " + dir / "u.flc --size zero").Status, 2);

    // A white disc on black as a binary PPM picture.
    const int w = 120, h = 90;
    // The P6 header holds the width, the height and a maximum value of 255. Three bytes per pixel
    // follow, row by row.
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> bytes(ppm.begin(), ppm.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels closer than 30 to the centre (60, 45) are white. For example, (60, 45) gives
            // 255, while (0, 0), at distance 75, gives 0.
            const uint8_t v = std::hypot(x - 60, y - 45) < 30 ? 255 : 0;
            bytes.insert(bytes.end(), {v, v, v});
        }
    test::WriteBytes(dir / "disc.ppm", bytes);
    CliRun r = Cli("trace " + dir / "disc.ppm " + dir / "disc.flc");
    // Here status 2 is read as the trace command being absent from this build, so the test is
    // skipped rather than failed.
    if (r.Status == 2) GTEST_SKIP() << "built without picture support";
    ASSERT_EQ(r.Status, 0);
    TAnim traced;
    ASSERT_TRUE(traced.LoadFromFile(dir / "disc.flc"));
    EXPECT_GT(traced.GetFrame(0)->GetCount(), 20);
    // A missing picture is a runtime failure, status 1, not a usage error.
    EXPECT_EQ(Cli("trace " + dir / "missing.png " + dir / "x.flc").Status, 1);
}
