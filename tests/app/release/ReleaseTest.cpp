// Releases and framelist merging: what lands in the release folder, how the show is renumbered,
// and that a released show plays the frames the original played.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/Release.h"
#include "core/Anim.h"
#include "core/Chunks.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Settings.h"
#include "editor/Shapes.h"
#include "tests/core/TestSupport.h"

#include "show/ShowFile.h"

namespace corva {
namespace {

namespace fs = std::filesystem;
using test::FolderFiles;
using test::ScratchDir;

// Frame i of a framelist made by MakeList has two visible points at x = base + 100 * i.
void MakeList(const std::string& file, int frames, float base) {
    TAnim a;
    for (int i = 0; i < frames; ++i) {
        TFrameObj* f = a.AddFrame();
        f->AddColorPoint(1, 0, base + 100.0f * float(i), 1000, 2048, 255, 0, 0);
        f->AddColorPoint(1, 0, base + 100.0f * float(i), 1500, 2048, 0, 255, 0);
    }
    ASSERT_TRUE(a.SaveToFile(file));
}

// The x of a frame's first visible point (a rendered frame starts with blanked moves).
float FirstLitX(TFrameObj* f) {
    for (int32_t k = 0; f && k < f->GetCount(); ++k)
        if (f->GetPoint(k)->Status != 0) return f->GetPoint(k)->X;
    return -1;
}

// Where two recordings of Played differ beyond the precision of the native file formats (one file
// unit is 0.064 laser units, and a render rounds), or "" when they agree.
std::string Difference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) return "ticks differ";
    for (size_t t = 0; t < a.size(); ++t) {
        if (a[t].size() != b[t].size())
            return "tick " + std::to_string(t) + ": " + std::to_string(a[t].size()) + " points against " +
                   std::to_string(b[t].size());
        for (size_t k = 0; k < a[t].size(); ++k)
            if (std::abs(a[t][k] - b[t][k]) > 1.0f)
                return "tick " + std::to_string(t) + " point " + std::to_string(k) + ": " +
                       std::to_string(a[t][k]) + " against " + std::to_string(b[t][k]);
    }
    return "";
}

// The x of every point of every frame the show yields at each tick of 0..end.
std::vector<std::vector<float>> Played(TTimeline& t, int end) {
    std::vector<std::vector<float>> out;
    TCollectLists lists;
    for (int tick = 0; tick < end; ++tick) {
        lists.Clear();
        t.CollectFrames(lists, false, tick);
        std::vector<float> xs;
        for (TFrameObj* f : lists.Frames)
            for (int32_t k = 0; f && k < f->GetCount(); ++k)
                xs.push_back(f->GetPoint(k)->X);
        out.push_back(std::move(xs));
    }
    return out;
}

class ReleaseTest : public ::testing::Test {
protected:
    ReleaseTest() : editorDoc(&editor) {
        editor.SetTempFolder(dir / "");
        MakeList(dir / "a.flx", 20, 100);
        MakeList(dir / "b.flc", 4, 3000);
        a = Open(dir / "a.flx");
        b = Open(dir / "b.flc");
        release.Root = dir / "release";
        // A stand-in for the show writer: the names the scenes' sources have while it writes.
        release.WriteShow = [this](std::vector<uint8_t>& bytes, bool) {
            ++writes;
            namesWritten.clear();
            for (auto& tr : timeline.Tracks)
                for (auto& s : tr->Scenes)
                    if (s->Source.load()) namesWritten.push_back(s->Source.load()->GetFileName());
            if (failWrite) return TResult::Fail("show", -1, "writer failed");
            bytes.assign({'s', 'h', 'o', 'w'});
            return TResult::Success();
        };
    }

    TDisplayableObject* Open(const std::string& file) {
        TResult why;
        auto s = OpenSource(file, &editor, &why);
        EXPECT_TRUE(s) << why.Describe();
        sources.push_back(std::move(s));
        return sources.back().get();
    }

    TScene* Scene(IFrameSource* source, int first, int last, int start, int length = 100) {
        TScene* s = timeline.Tracks[0]->AddScene(source, first, start);
        s->SetLength(length);
        s->SetRange(first, last);
        s->SceneKind = skPlayFrames;
        return s;
    }

    ScratchDir dir;
    TEditorProg editor;
    TDisplayableObject editorDoc; // the editor's own document
    TTimeline timeline;
    std::vector<std::unique_ptr<TDisplayableObject>> sources;
    TDisplayableObject* a = nullptr;
    TDisplayableObject* b = nullptr;
    TRelease release{timeline, &editor};
    std::vector<std::string> namesWritten;
    int writes = 0;
    bool failWrite = false;
};

TEST_F(ReleaseTest, MergingKeepsOnlyPlayedFramesAndRenumbersScenes) {
    TScene* s = Scene(a, 3, 5, 0);
    const auto before = Played(timeline, 120);
    ASSERT_FALSE(before[50].empty());
    TReleaseReport report;
    ASSERT_TRUE(release.Run({"show", {a}, TMergeFormat::Flx, false, ""}, &report));

    EXPECT_EQ(FolderFiles(dir / "release/show"), (std::vector<std::string>{"show.mrs", "show_list.flx"}));
    TAnim merged;
    ASSERT_TRUE(merged.LoadFromFile(dir / "release/show/show_list.flx"));
    ASSERT_EQ(merged.GetFrameCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(FirstLitX(merged.GetFrame(i)), 100 + 100 * (3 + i), 5) << i;

    ASSERT_TRUE(release.NewSource);
    EXPECT_EQ(s->Source.load(), release.NewSource.get());
    EXPECT_EQ(s->FirstFrame, 0);
    EXPECT_EQ(s->LastFrame, 2);
    EXPECT_EQ(release.NewSource->GetFileName(), dir / "release/show/show_list.flx");
    // The show plays the same points from the merged framelist.
    EXPECT_EQ(Difference(Played(timeline, 120), before), "");
    // While written, the show named the merged framelist.
    EXPECT_EQ(namesWritten, (std::vector<std::string>{dir / "release/show/show_list.flx"}));
    EXPECT_FALSE(ExportMode());
}

TEST_F(ReleaseTest, TwoMergedFramelistsFollowEachOtherAndSharedFramesAppearOnce) {
    TScene* s1 = Scene(a, 1, 2, 0);
    TScene* s2 = Scene(b, 1, 0, 100); // backward
    TScene* s3 = Scene(a, 7, 7, 200);
    TScene* s4 = Scene(a, 2, 1, 300); // the frames of s1 again
    const auto before = Played(timeline, 420);
    ASSERT_FALSE(before[150].empty());
    ASSERT_TRUE(release.Run({"two", {a, b}, TMergeFormat::Fra, false, ""}));

    ASSERT_EQ(release.NewSource->GetFrameCount(), 5); // a1 a2 a7 b0 b1
    const std::vector<float> firstX = {200, 300, 800, 3000, 3100};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(FirstLitX(release.NewSource->GetFrame(i)), firstX[size_t(i)], 5) << i;
    EXPECT_EQ(std::make_pair(int(s1->FirstFrame), int(s1->LastFrame)), std::make_pair(0, 1));
    EXPECT_EQ(std::make_pair(int(s2->FirstFrame), int(s2->LastFrame)), std::make_pair(4, 3));
    EXPECT_EQ(std::make_pair(int(s3->FirstFrame), int(s3->LastFrame)), std::make_pair(2, 2));
    EXPECT_EQ(std::make_pair(int(s4->FirstFrame), int(s4->LastFrame)), std::make_pair(1, 0));
    EXPECT_EQ(Difference(Played(timeline, 420), before), "");

    // The merged document reads back with the same frames.
    TEditorProg other;
    auto reread = OpenSource(dir / "release/two/two_list.fra", &other);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->GetFrameCount(), 5);
    EXPECT_NEAR(FirstLitX(reread->GetFrame(4)), 3100, 5);
}

TEST_F(ReleaseTest, RangesOutsideTheSourceAreLimitedToIt) {
    TMerge merge(timeline, nullptr);
    Scene(a, -1, -1, 0);           // unset
    Scene(a, 18, 40, 100);         // past the end
    EXPECT_EQ(merge.Mark({a}), 3); // frames 0, 18, 19
    EXPECT_EQ(merge.NewIndex[0][0], 0);
    EXPECT_EQ(merge.NewIndex[0][18], 1);
    EXPECT_EQ(merge.NewIndex[0][19], 2);
    EXPECT_EQ(merge.NewIndex[0][5], -1);
}

TEST_F(ReleaseTest, WithoutMergingFramelistsAreCopiedUnderTheirNames) {
    Scene(a, 0, 1, 0);
    Scene(b, 0, 0, 100);
    editorDoc.Scenes->push_back(std::make_unique<TGRScene>(&editor));
    Scene(&editorDoc, 0, 0, 200);
    const std::string aBefore = a->FileName;
    timeline.SongFile = dir / "song.wav";
    test::WriteBytes(dir / "song.wav", {1, 2, 3});

    ASSERT_TRUE(release.Run({"plain", {}, TMergeFormat::Fra, true, ""}));
    EXPECT_EQ(FolderFiles(dir / "release/plain"),
              (std::vector<std::string>{"a.flx", "b.flc", "plain.mrs", "song.wav", "unnamed.fra"}));
    // The package is one chunk 4710 holding the show file.
    const auto bytes = test::ReadBytes(dir / "release/plain/plain.mrs");
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(LoadI32(&bytes[0]), 0);
    EXPECT_EQ(LoadI32(&bytes[4]), 4710);
    EXPECT_EQ(LoadI32(&bytes[8]), 4);
    EXPECT_EQ(LoadI32(&bytes[12]), 1);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.end()), "show");
    // The copies are the same frames; the open framelists keep their names.
    TAnim copy;
    ASSERT_TRUE(copy.LoadFromFile(dir / "release/plain/b.flc"));
    EXPECT_EQ(copy.GetFrameCount(), 4);
    EXPECT_EQ(a->FileName, aBefore);
    // The editor's own document is found again beside the show, and is "Editor" again afterwards.
    EXPECT_EQ(namesWritten.back(), dir / "release/plain/unnamed.fra");
    EXPECT_EQ(editorDoc.GetFileName(), "Editor");
    EXPECT_FALSE(release.NewSource);
}

TEST_F(ReleaseTest, ReleasingAgainReplacesTheFolderAndAFailureLeavesTheOldRelease) {
    TScene* s = Scene(a, 3, 5, 0);
    ASSERT_TRUE(release.Run({"again", {a}, TMergeFormat::Fla, false, ""}));
    EXPECT_EQ(FolderFiles(dir / "release/again"), (std::vector<std::string>{"again.mrs", "again_list.fla"}));

    // The show now plays from the merged framelist; released again without merging, the folder
    // holds no file of the first release.
    release.NewSource->FileName = dir / "merged.fla";
    ASSERT_TRUE(release.Run({"again", {}, TMergeFormat::Fla, false, ""}));
    EXPECT_EQ(FolderFiles(dir / "release/again"), (std::vector<std::string>{"again.mrs", "merged.fla"}));

    // A release that fails on the way changes neither the folder nor the show.
    auto keep = std::move(release.NewSource);
    failWrite = true;
    EXPECT_FALSE(release.Run({"again", {keep.get()}, TMergeFormat::Flc, false, ""}));
    EXPECT_EQ(FolderFiles(dir / "release/again"), (std::vector<std::string>{"again.mrs", "merged.fla"}));
    EXPECT_EQ(s->Source.load(), keep.get());
    EXPECT_EQ(std::make_pair(int(s->FirstFrame), int(s->LastFrame)), std::make_pair(0, 2));
    EXPECT_FALSE(release.NewSource);
    EXPECT_FALSE(ExportMode());
    // Nothing of the failed attempt is left beside the releases.
    EXPECT_EQ(FolderFiles(dir / "release"), (std::vector<std::string>{"again"}));
}

TEST_F(ReleaseTest, NamesThatLeaveTheFolderOrCollideAreRefused) {
    Scene(a, 0, 0, 0);
    for (const char* name : {"", "..", ".", "../x", "a/b", "a\\b", "x..y", "tab\there"}) {
        EXPECT_FALSE(ReleaseNameProblem(name).empty()) << name;
        EXPECT_FALSE(release.Run({name, {}, TMergeFormat::Fra, false, ""})) << name;
    }
    EXPECT_EQ(ReleaseNameProblem(""), "Please enter a name for the show");
    EXPECT_EQ(ReleaseNameProblem("My show 2"), "");
    EXPECT_EQ(writes, 0);

    // Two framelists of one file name in different folders would overwrite each other.
    fs::create_directory(dir / "other");
    MakeList(dir / "other/A.FLX", 2, 50);
    TScene* clash = Scene(Open(dir / "other/A.FLX"), 0, 0, 100);
    TResult r = release.Run({"clash", {}, TMergeFormat::Fra, false, ""});
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("overwrite"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "release/clash"));
    // The merged framelist must not take a copied framelist's name either.
    timeline.DeleteScene(clash);
    MakeList(dir / "x_list.flx", 2, 50);
    Scene(Open(dir / "x_list.flx"), 0, 0, 200);
    Scene(b, 0, 0, 300);
    r = release.Run({"x", {b}, TMergeFormat::Flx, false, ""});
    EXPECT_NE(r.Message.find("x_list.flx"), std::string::npos) << r.Message;
    EXPECT_EQ(writes, 0);
}

TEST_F(ReleaseTest, CleanupClosesMergedFramelistsUnlessTheUserKeepsThem) {
    TScene* text = Scene(a, 0, 0, 200);
    text->SceneKind = skText; // not a frame kind: keeps its source until the source closes
    Scene(a, 0, 1, 0);
    Scene(b, 2, 3, 100);
    std::vector<IFrameSource*> closed;
    std::vector<TDisplayableObject*> offered;
    release.CloseSource = [&](IFrameSource* s) { closed.push_back(s); };
    bool answer = false;
    release.OfferModified = [&](const std::vector<TDisplayableObject*>& m) {
        offered = m;
        return answer;
    };
    std::unique_ptr<TDisplayableObject> added;
    release.AddSource = [&](std::unique_ptr<TDisplayableObject> s) { added = std::move(s); };

    (*a->Scenes)[0]->Modified = true;
    ASSERT_TRUE(release.Run({"keep", {a, b}, TMergeFormat::Fra, false, ""}));
    EXPECT_EQ(offered, (std::vector<TDisplayableObject*>{a}));
    EXPECT_TRUE(closed.empty()); // cancelled
    EXPECT_TRUE(added);
    EXPECT_EQ(text->Source.load(), a);

    // Unmodified merged framelists close without a question.
    (*a->Scenes)[0]->Modified = false;
    offered.clear();
    Scene(b, 0, 0, 300);
    Scene(a, 4, 4, 400);
    ASSERT_TRUE(release.Run({"close", {a, b}, TMergeFormat::Fra, false, ""}));
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(closed, (std::vector<IFrameSource*>{a, b}));
    EXPECT_EQ(text->Source.load(), nullptr);
}

// A released show, opened again as the program opens a show, plays the frames the original played.
class ReleaseRoundTripTest : public ReleaseTest,
                             public ::testing::WithParamInterface<std::tuple<TMergeFormat, bool>> {};

TEST_P(ReleaseRoundTripTest, ReleasedShowPlaysLikeTheOriginal) {
    const auto [format, mergeA] = GetParam();
    Scene(a, 3, 5, 0);
    Scene(a, 9, 7, 100);
    Scene(b, 0, 3, 200);
    editorDoc.Scenes->push_back(std::make_unique<TGRScene>(&editor));
    {
        // The editor's own document holds a line of its own.
        TFrameObj f;
        f.AddColorPoint(1, 0, 700, 700, 2048, 0, 0, 255);
        f.AddColorPoint(1, 0, 900, 900, 2048, 0, 0, 255);
        (*editorDoc.Scenes)[0]->SetNativeFrame(f.Clone().release(), true);
        TFrameObj* native = (*editorDoc.Scenes)[0]->NativeFrame;
        (*editorDoc.Scenes)[0]->AddObject(std::make_unique<TGRNativeLine>(native, 0, 1), false);
    }
    Scene(&editorDoc, 0, 0, 300);
    TShowFile file(timeline);
    release.WriteShow = ExportShowWriter(file);
    const auto before = Played(timeline, 420);
    std::vector<IFrameSource*> merge;
    if (mergeA) merge = {a, b};
    ASSERT_TRUE(release.Run({"trip", merge, format, false, ""}));

    TEditorProg editor2;
    TDisplayableObject editorDoc2(&editor2);
    std::vector<std::unique_ptr<TDisplayableObject>> opened;
    TTimeline again;
    ASSERT_TRUE(
        LoadShowFile(again, dir / "release/trip/trip.mrs", [&](const TFramelistQuery& q) -> IFrameSource* {
            if (q.Kind != TFramelistQuery::Open)
                return q.Kind == TFramelistQuery::Editor ? &editorDoc2 : nullptr;
            // Only files of the release may be found.
            EXPECT_EQ(fs::path(q.File).parent_path(), fs::path(dir / "release/trip")) << q.File;
            opened.push_back(OpenSource(q.File, &editor2));
            return opened.back().get();
        }));
    EXPECT_EQ(Difference(Played(again, 420), before), "");
}

// The editor's documents keep every frame as it is edited. (Plain framelist files hold the frames
// as rendered, which the reader and the editor extend by their blanked lead-in when opened again.)
INSTANTIATE_TEST_SUITE_P(Formats, ReleaseRoundTripTest,
                         ::testing::Values(std::make_tuple(TMergeFormat::Fra, false),
                                           std::make_tuple(TMergeFormat::Fra, true)));

} // namespace
} // namespace corva
