// corva-cli release: options, refusals and a release made from a show file.
#if defined(CORVA_CLI)

#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/Release.h"
#include "core/Anim.h"
#include "tests/core/TestSupport.h"

#include "show/ShowFile.h"

namespace corva {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder; Release runs the command-line program through a shell, so
// the tests see only its exit code and whatever it printed.
class ReleaseCliTest : public ::testing::Test {
protected:
    // Runs corva-cli release with the release and temporary folders in the scratch folder.
    int Release(const std::string& args) {
        // The release and temporary folders are set as environment variables for this one command
        // only, so the program writes nothing outside the scratch folder. Standard output and
        // errors both go to the file "out", which the tests read afterwards.
        const std::string command = "CORVA_RELEASE_DIR='" + dir / "rel" + "' CORVA_TEMP_DIR='" + dir / "tmp" +
                                    "' '" CORVA_CLI "' release " + args + " >'" + dir / "out" + "' 2>&1";
        const int status = std::system(command.c_str());
        // On POSIX, std::system returns a wait status. Only a normal exit gives the program's own
        // code, for example 2 for exit(2); a run ended by a signal gives -1, so it can never match
        // an expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    test::ScratchDir dir;
};

TEST_F(ReleaseCliTest, BadOptionsAreRefusedBeforeAnythingIsRead) {
    // The lists leave out the show, name the release so it would climb out of or split the folder,
    // leave the name empty, or add an unknown format or option; each one must end with code 2.
    for (const char* args :
         {"", "show.shw", "show.shw --name ../up", "show.shw --name a/b", "show.shw --name ''",
          "show.shw --name x --format png", "show.shw --name x --bogus"})
        EXPECT_EQ(Release(args), 2) << args;
    // No release folder may exist afterwards, so every refusal came before anything was written.
    EXPECT_FALSE(fs::exists(dir / "rel"));
}

TEST_F(ReleaseCliTest, ReleasesAShowFileWithTheChosenFramelistsMerged) {
    // Two six-frame framelists in different formats, where frame i holds one point at x = 100 * (i
    // + 1).
    for (const char* name : {"a.flx", "b.flc"}) {
        TAnim list;
        for (int i = 0; i < 6; ++i)
            list.AddFrame()->AddColorPoint(1, 0, 100.0f * float(i + 1), 2048, 2048, 255, 255, 255);
        ASSERT_TRUE(list.SaveToFile(dir / name));
    }
    {
        TTimeline timeline;
        TAnim a, b;
        ASSERT_TRUE(a.LoadFromFile(dir / "a.flx"));
        ASSERT_TRUE(b.LoadFromFile(dir / "b.flc"));
        struct TPlain : IFrameSource {
            TPlain(TAnim& anim, std::string file) : Anim(anim), File(std::move(file)) {}
            TFrameObj* GetFrame(int i) override { return Anim.GetFrame(i); }
            int GetFrameCount() override { return Anim.GetFrameCount(); }
            std::string GetFileName() const override { return File; }
            TAnim* GetFramelist() override { return &Anim; }
            TAnim& Anim;
            std::string File;
        } sa(a, dir / "a.flx"), sb(b, dir / "b.flc");
        // This scene plays only frames 3 to 5 of a, so merging a keeps three frames; the scene on
        // b starts at tick 200.
        TScene* s = timeline.Tracks[0]->AddScene(&sa, 3, 0);
        s->SetRange(3, 5);
        timeline.Tracks[0]->AddScene(&sb, 1, 200);
        TShowFile file(timeline);
        ASSERT_TRUE(file.SaveShow(dir / "show.shw"));
    }
    // When the release fails, the size of the captured output is printed to help locate the
    // problem.
    ASSERT_EQ(Release("'" + dir / "show.shw" + "' --name rel1 --merge a.flx --format flc"), 0)
        << test::ReadBytes(dir / "out").size();
    // Merging only a: b is copied under its own name beside the package and the merged list.
    EXPECT_EQ(test::FolderFiles(dir / "rel/rel1"), (std::vector<std::string>{"b.flc", "rel1.mrs", "rel1_list.flc"}));
    TAnim merged;
    ASSERT_TRUE(merged.LoadFromFile(dir / "rel/rel1/rel1_list.flc"));
    EXPECT_EQ(merged.GetFrameCount(), 3);
    // The show file on disk is left as it was.
    TTimeline again;
    std::set<std::string> asked;
    // The query opens nothing and only records the stored framelist names, which must still be the
    // original paths.
    ASSERT_TRUE(LoadShowFile(again, dir / "show.shw", [&](const TFramelistQuery& q) -> IFrameSource* {
        asked.insert(q.Stored);
        return nullptr;
    }));
    EXPECT_EQ(asked, (std::set<std::string>{dir / "a.flx", dir / "b.flc"}));

    // A framelist the show does not use cannot be merged.
    EXPECT_EQ(Release("'" + dir / "show.shw" + "' --name rel2 --merge c.flx"), 2);
    // The refused merge also leaves no folder behind.
    EXPECT_FALSE(fs::exists(dir / "rel/rel2"));
}

// The demo show and its releases, merged or not, in every format, rendered: a format that holds
// the frames plays exactly like the show; the others are named before the release is written.
TEST_F(ReleaseCliTest, ReleasesRenderLikeTheShowOrSaySoBeforehand) {
    const char* source = std::getenv("CORVA_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "CORVA_SOURCE_DIR is not set";
    const std::string show = std::string(source) + "/data/demo.shw";
    // Renders a show or package into out.flc in its own subfolder and returns that file's bytes.
    auto render = [&](const std::string& from, const std::string& folder) {
        fs::create_directories(dir / folder);
        const std::string command = "CORVA_TEMP_DIR='" + dir / "tmp" + "' '" CORVA_CLI "' render '" + from +
                                    "' '" + dir / (folder + "/out.flc") + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return test::ReadBytes(dir / (folder + "/out.flc"));
    };
    const std::vector<uint8_t> original = render(show, "original");
    // Guards against a render that succeeds but writes almost nothing, which would make every
    // comparison meaningless.
    ASSERT_GT(original.size(), 1000u);
    struct Case {
        const char* merge;
        const char* format;
        bool holds;
    };
    // holds is true for formats expected to keep the frames exactly; for the others the release
    // must print "cannot hold".
    for (const Case& c : {Case{"none", "fra", true}, Case{"all", "fra", true}, Case{"all", "flc", true},
                          Case{"all", "fla", true}, Case{"all", "flx", false}, Case{"all", "ild", false},
                          Case{"all", "ild-rgb", false}}) {
        const std::string name = std::string(c.merge) + "-" + c.format;
        SCOPED_TRACE(name);
        ASSERT_EQ(Release("'" + show + "' --name " + name + " --merge " + c.merge + " --format " + c.format),
                  0);
        const auto said = test::ReadBytes(dir / "out");
        const bool warned = std::string(said.begin(), said.end()).find("cannot hold") != std::string::npos;
        // Renders the released package and compares it byte for byte with the render of the
        // original show.
        const bool same = render(dir / ("rel/" + name + "/" + name + ".mrs"), name) == original;
        EXPECT_EQ(warned, !c.holds);
        // What holds the frames plays them; what was named may differ.
        if (c.holds) {
            EXPECT_TRUE(same) << "the release renders other frames than the show";
        }
    }
}

// info finds a show's framelists as render does: a Windows name ("C:\shows\a.flc") by its base
// name beside the show.
TEST_F(ReleaseCliTest, InfoFindsTheFramelistsAShowNames) {
    TAnim list;
    list.AddFrame()->AddColorPoint(1, 0, 100, 2048, 2048, 255, 255, 255);
    ASSERT_TRUE(list.SaveToFile(dir / "a.flc"));
    {
        struct TNamed : IFrameSource {
            explicit TNamed(std::string file) : File(std::move(file)) {}
            TFrameObj* GetFrame(int) override { return nullptr; }
            int GetFrameCount() override { return 1; }
            std::string GetFileName() const override { return File; }
            TAnim* GetFramelist() override { return nullptr; }
            std::string File;
        } found("C:\\shows\\a.flc"), gone("C:\\shows\\gone.flc");
        TTimeline timeline;
        timeline.Tracks[0]->AddScene(&found, 1, 0);
        timeline.Tracks[0]->AddScene(&gone, 1, 200);
        TShowFile file(timeline);
        ASSERT_TRUE(file.SaveShow(dir / "show.shw"));
    }
    // Running from / means the working folder cannot help, so a.flc can only be found beside the
    // show.
    const std::string command =
        "cd / && '" CORVA_CLI "' info '" + dir / "show.shw" + "' >'" + dir / "out" + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto bytes = test::ReadBytes(dir / "out");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(dir / "a.flc"), std::string::npos) << text;
    EXPECT_NE(text.find("gone.flc (not found)"), std::string::npos) << text;
    // A framelist found beside the show must not also be reported as missing.
    EXPECT_EQ(text.find("a.flc (not found)"), std::string::npos) << text;
}

} // namespace
} // namespace corva

#endif
