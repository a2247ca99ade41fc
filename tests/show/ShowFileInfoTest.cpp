// corva-cli info on a show: the keys scripts rely on.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "show/ShowFile.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

// Saves a show and runs the built command-line tool's "info --json" on it. Each expected key is
// then searched as a piece of text in the output, so only the spacing inside each piece matters.
TEST(ShowFileInfo, InfoDescribesTracksScenesEffectsAndProjectors) {
    // Tests run in their build folder, two levels below the build's root.
    const char* bin = std::getenv("CORVA_BINARY_DIR");
    // CORVA_BINARY_DIR, when set, names the build root; otherwise the tool is looked for two
    // folders up.
    const std::string cli = bin ? std::string(bin) + "/cli/corva-cli"
                                : (std::filesystem::current_path() / "../../cli/corva-cli").string();
    // The test skips rather than fails when the tool is absent.
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "corva-cli is not built";
    test::ScratchDir dir;
    TTimeline show;
    TShowFile file(show);
    TScene* s = show.Tracks[0]->AddScene();
    s->SetStart(100), s->SetLength(300), s->SceneKind = skText, s->SetText(U"Hi");
    s->StoredSource = "a.flx";
    TEffectCollection* c = show.Tracks[0]->AddEffectTrack()->AddCollection();
    c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Spiral, c));
    show.AssignDevice("Std. projector", "helios", 2);
    show.SongFile = "song.wav";
    ASSERT_TRUE(file.SaveShow(dir / "x.shw"));

    // Standard error is thrown away, so only standard output is searched.
    FILE* p = popen((cli + " info --json " + dir / "x.shw" + " 2>/dev/null").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;)
        out.append(buf.data(), n);
    // pclose gives the wait status, so the tool must have exited normally with 0.
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // showEnd 400 is the text scene's start of 100 plus its length of 300.
    for (const char* key :
         {"\"format\":\"show\"", "\"showLength\":360000", "\"beginMarker\":0", "\"endMarker\":100",
          "\"song\":\"song.wav\"", "\"kindName\":\"text\"", "\"start\":100", "\"length\":300",
          "\"source\":\"a.flx\"", "\"sourceFound\":false", "\"text\":\"Hi\"", "\"type\":\"spiral\"",
          "\"projectors\":[\"Std. projector\"]", "\"driver\":\"helios\",\"channel\":2", "\"showEnd\":400"})
        EXPECT_NE(out.find(key), std::string::npos) << key << " in " << out;
}

} // namespace
} // namespace corva
