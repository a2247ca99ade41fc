// "Save output to file" and the release without a window: the filters' names, the overwrite
// question, the recording with its progress and stop, and what the release does to the open
// framelists.
#include <deque>
#include <filesystem>
#include <functional>
#include <cstdlib>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "TestQuestions.h"
#include "app/Release.h"
#include "app/SaveOutput.h"
#include "app/Workspace.h"
#include "core/Anim.h"
#include "editor/DisplayableObject.h"
#include "editor/Shapes.h"

namespace corva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(SaveOutputFilters, NamesWithoutAFramelistExtensionGetTheFiltersOne) {
    // Each case gives the name chosen in the dialog, the filter, and the expected file and colour
    // mode. A name without a framelist extension gets the filter's extension, in any letter case,
    // and a dot in a folder name does not count. The frames filter and the unknown filter 99 both
    // fall back to .fla, and only Ilda RGB writes true colour.
    const struct {
        const char* chosen;
        int32_t filter;
        const char* file;
        bool trueColor;
    } cases[] = {
        {"out", ofFlc, "out.flc", false},
        {"out", ofFlx, "out.flx", false},
        {"out", ofFla, "out.fla", false},
        {"out", ofFrames, "out.fla", false},
        {"out", ofIldaRgb, "out.ild", true},
        {"out", ofIlda, "out.ild", false},
        {"out.ild", ofFlc, "out.ild", false},      // the name's own extension is kept
        {"out.FLX", ofFrames, "out.FLX", false},
        {"out.txt", ofFlx, "out.txt.flx", false},  // not a framelist name
        {"show.fra", ofFrames, "show.fra", false}, // an editor document
        {"shows.flc/out", ofIlda, "shows.flc/out.ild", false},
        {"out", 99, "out.fla", false},
    };
    for (const auto& c : cases) {
        const TOutputFile f = OutputFileFor(c.chosen, c.filter);
        EXPECT_EQ(f.File, c.file) << c.chosen << " " << c.filter;
        EXPECT_EQ(f.TrueColor, c.trueColor) << c.chosen << " " << c.filter;
    }
    // An empty name, as from a cancelled dialog, yields an empty file.
    EXPECT_TRUE(OutputFileFor("", ofFlc).File.empty());
    ASSERT_EQ(OutputFilters().size(), 6u);
    EXPECT_STREQ(OutputFilters()[0].Caption, "Frames");
    EXPECT_STREQ(OutputFilterInfo(ofIldaRgb).Caption, "Ilda RGB (16 mio. colors)");
}

// Scripted answers: the names the save dialog returns (with their filter) and the overwrite answers.
struct TScripted : test::TCancelQuestions {
    // The name and filter each save dialog returns, in order. An empty queue means the dialog was
    // cancelled.
    std::deque<std::pair<std::string, int32_t>> Names;
    std::deque<bool> Overwrites;
    std::vector<int32_t> FiltersShown;
    std::vector<std::string> Asked;
    TAnswer Changed = TAnswer::Cancel;
    std::vector<std::string> ChangedNames;
    // Records the offered names and returns the scripted answer, which defaults to Cancel.
    TAnswer ChangedFramelists(const std::vector<std::string>& names) override {
        ChangedNames = names;
        return Changed;
    }
    TReleaseChoice Offered;
    std::function<void(TReleaseChoice&)> Choose; // unset: Cancel
    bool AskRelease(TReleaseChoice& choice) override {
        // Copies the choice before Choose edits it, so tests can check the defaults the dialog was
        // offered.
        Offered = choice;
        if (!Choose) return false;
        Choose(choice);
        return true;
    }
    std::string SaveOutputFile(int32_t& filter) override {
        // Records the filter the dialog opened with, then replaces it with the scripted one, as a
        // user changing the filter would.
        FiltersShown.push_back(filter);
        if (Names.empty()) return {};
        auto [name, chosen] = Names.front();
        Names.pop_front();
        filter = chosen;
        return name;
    }
    bool Overwrite(const std::string& file) override {
        Asked.push_back(file);
        // An empty queue answers No.
        const bool yes = !Overwrites.empty() && Overwrites.front();
        if (!Overwrites.empty()) Overwrites.pop_front();
        return yes;
    }
};

TEST(SaveOutputFilters, AnExistingFileIsOverwrittenOnlyOnYesAndNoShowsTheDialogAgain) {
    ScratchDir dir;
    test::WriteBytes(dir / "old.flc", {1, 2, 3});
    TScripted q;
    // "old" becomes old.flc, which exists: No asks again; "new" does not exist and is taken.
    q.Names = {{dir / "old", ofFlc}, {dir / "new", ofIldaRgb}};
    q.Overwrites = {false};
    int32_t filter = ofFrames;
    // Trace: "old" with Flc becomes old.flc, which exists, so the overwrite question is asked and
    // answered No. The dialog opens again with Flc. "new" with IldaRgb becomes new.ild, which does
    // not exist, so it is returned and the filter is written back.
    TOutputFile f = AskOutputFile(q, filter);
    EXPECT_EQ(f.File, dir / "new.ild");
    EXPECT_TRUE(f.TrueColor);
    EXPECT_EQ(filter, ofIldaRgb);
    EXPECT_EQ(q.Asked, std::vector<std::string>{dir / "old.flc"});
    // The dialog opens again with the filter chosen last.
    EXPECT_EQ(q.FiltersShown, (std::vector<int32_t>{ofFrames, ofFlc}));

    q.Names = {{dir / "old.flc", ofFrames}};
    q.Overwrites = {true};
    // A Yes takes the existing file.
    EXPECT_EQ(AskOutputFile(q, filter).File, dir / "old.flc");
    // Cancel in the dialog, also after a No.
    q.Names = {{dir / "old.flc", ofFrames}};
    q.Overwrites = {false};
    // After the No, the dialog finds no scripted name left and cancels. AskOutputFile only chooses
    // a name, so old.flc keeps its bytes.
    EXPECT_TRUE(AskOutputFile(q, filter).File.empty());
    EXPECT_EQ(test::ReadBytes(dir / "old.flc"), (std::vector<uint8_t>{1, 2, 3}));
}

struct TRecordedProgress : IJobProgress {
    std::vector<std::string> Lines;
    std::vector<int> Percents;
    int StopAfter = -1; // ask to stop once this many percentages came
    void Show(const std::string& activity, const std::string& file) override { Lines.push_back(activity + " / " + file); }
    void Percent(int percent) override { Percents.push_back(percent); }
    // A StopAfter of -1 never asks to stop. Otherwise a stop is asked once StopAfter percentages
    // have arrived.
    bool StopRequested() const override { return StopAfter >= 0 && int(Percents.size()) >= StopAfter; }
};

class SaveOutputRecording : public ::testing::Test {
protected:
    SaveOutputRecording() {
        // Four frames of 30 lit points in rows 300 units apart are saved as in.flx and opened as
        // the source of one scene. The scene runs from tick 0 to 200 and plays frames 0 to 3.
        TAnim a;
        for (int i = 0; i < 4; ++i) {
            TFrameObj* f = a.AddFrame();
            for (int k = 0; k < 30; ++k)
                f->AddColorPoint(1, 0, 1000.f + 40.f * float(k), 1000.f + 300.f * float(i), 2048, 255, 64, 0);
        }
        EXPECT_TRUE(a.SaveToFile(dir / "in.flx"));
        source = OpenSource(dir / "in.flx", &editor);
        EXPECT_TRUE(source);
        TScene* s = timeline.Tracks[0]->AddScene(source.get(), 0, 0);
        s->SetLength(200);
        s->SetRange(0, 3);
        s->SceneKind = skPlayFrames;
        options.From = 0;
        options.To = 200;
        options.ScanSpeed = 20000;
    }
    // Files in the folder other than the input: a stopped recording must leave none.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().filename() != "in.flx") names.push_back(e.path().filename().string());
        return names;
    }

    ScratchDir dir;
    TEditorProg editor;
    std::unique_ptr<TDisplayableObject> source;
    TTimeline timeline;
    TRecordOptions options;
};

TEST_F(SaveOutputRecording, WritesAFileTheReaderAcceptsWithProgressToTheEnd) {
    // One round per filter, including a .fra editor document, each with fresh progress.
    for (const auto& [name, filter] : std::vector<std::pair<std::string, int32_t>>{
             {"rgb", ofIldaRgb}, {"plain", ofIlda}, {"out", ofFlc}, {"doc.fra", ofFrames}}) {
        const TOutputFile target = OutputFileFor(dir / name, filter);
        TRecordedProgress progress;
        ASSERT_TRUE(RecordOutputFile(timeline, target, options, &progress)) << target.File;
        TAnim back;
        const bool fra = target.File.ends_with(".fra");
        // A .fra file is an editor document and is read with LoadFraIntoAnim. The other files are
        // framelists.
        ASSERT_TRUE(fra ? LoadFraIntoAnim(target.File, back) : back.LoadFromFile(target.File)) << target.File;
        // Loads every frame before the frames are counted and inspected.
        ASSERT_TRUE(back.LoadAll());
        EXPECT_GT(back.GetFrameCount(), 2) << target.File;
        bool lit = false;
        for (int i = 0; i < back.GetFrameCount(); ++i)
            for (int k = 0; k < back.GetFrame(i)->GetCount(); ++k)
                lit = lit || back.GetFrame(i)->GetPoint(k)->Status != 0;
        EXPECT_TRUE(lit) << target.File;
        if (filter == ofIldaRgb || filter == ofIlda) {
            // Of the two ILDA filters, only Ilda RGB writes a colour table.
            EXPECT_EQ(back.HasColorTable, filter == ofIldaRgb);
        }
        ASSERT_FALSE(progress.Percents.empty());
        EXPECT_TRUE(std::is_sorted(progress.Percents.begin(), progress.Percents.end()));
        EXPECT_EQ(progress.Percents.back(), 100);
        // A recording reports exactly two activities, converting and then saving.
        EXPECT_EQ(progress.Lines, (std::vector<std::string>{"export (ESC to stop) / converting...",
                                                            "export (ESC to stop) / saving..."}));
    }
}

TEST_F(SaveOutputRecording, AStopOrAnEmptyRangeLeavesNoFileAndAnEarlierOneAsItWas) {
    TRecordedProgress stop;
    // Stops after three percentages, partway through the recording.
    stop.StopAfter = 3;
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "out", ofFlc), options, &stop));
    // A stopped recording must leave no partial file in the folder.
    EXPECT_TRUE(Written().empty());
    test::WriteBytes(dir / "kept.ild", {7, 7});
    stop.Percents.clear();
    // Stopping a recording onto an existing file keeps that file's old bytes.
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "kept.ild", ofIlda), options, &stop));
    EXPECT_EQ(test::ReadBytes(dir / "kept.ild"), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});
    stop.Percents.clear();
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "doc.fra", ofFrames), options, &stop));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});

    // An empty range is refused even without a progress sink.
    options.To = options.From;
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "empty", ofFla), options, nullptr));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});
}

class WorkspaceRelease : public ::testing::Test {
protected:
    // Points the release folder into the scratch folder, then saves and opens two five-frame
    // framelists. Track 0 gets a scene from each, at ticks 0 and 200. The default dialog answer
    // names the release "r" and merges every offered framelist.
    WorkspaceRelease() {
        ::setenv("CORVA_RELEASE_DIR", (dir / "release").c_str(), 1);
        for (const char* name : {"a.flx", "b.flc"}) {
            TAnim list;
            for (int i = 0; i < 5; ++i)
                list.AddFrame()->AddColorPoint(1, 0, 100.f * float(i), 0, 2048, 255, 0, 0);
            EXPECT_TRUE(list.SaveToFile(dir / name));
            EXPECT_TRUE(ws.OpenFramelist(dir / name));
        }
        // The two framelists opened here sit at positions 1 and 2 of the source list.
        a = ws.Sources()[1].get();
        b = ws.Sources()[2].get();
        for (auto [source, start] : {std::pair{a, 0}, std::pair{b, 200}}) {
            TScene* s = ws.Timeline.Tracks[0]->AddScene(source, 1, start);
            s->SetLength(100);
            s->SetRange(1, 2);
            s->SceneKind = skPlayFrames;
        }
        ws.SetQuestions(&q);
        q.Choose = [](TReleaseChoice& c) {
            c.Name = "r";
            c.Merge.assign(c.Framelists.size(), true);
        };
    }
    ~WorkspaceRelease() override { ::unsetenv("CORVA_RELEASE_DIR"); }
    // Compares pointers only, so a closed source is never dereferenced.
    bool Open(const IFrameSource* s) const {
        for (const auto& p : ws.Sources())
            if (p.get() == s) return true;
        return false;
    }

    ScratchDir dir;
    TWorkspace ws;
    TScripted q;
    TDisplayableObject* a = nullptr;
    TDisplayableObject* b = nullptr;
};

TEST_F(WorkspaceRelease, TheDialogListsTheUsedFramelistsAndCancelWritesNothing) {
    // Without Choose, the release dialog answers Cancel.
    q.Choose = nullptr;
    EXPECT_FALSE(ws.ReleaseShow());
    // The used framelists are offered in the order of their scenes, none marked for merging, and
    // no music is flagged.
    EXPECT_EQ(q.Offered.Framelists, (std::vector<std::string>{dir / "a.flx", dir / "b.flc"}));
    EXPECT_EQ(q.Offered.Merge, (std::vector<bool>{false, false}));
    EXPECT_FALSE(q.Offered.HasMusic);
    EXPECT_FALSE(fs::exists(dir / "release"));
    EXPECT_EQ(ws.Sources().size(), 3u);
}

TEST_F(WorkspaceRelease, ChangedMergedFramelistsAreOfferedAndCancelKeepsThemOpen) {
    (*a->Scenes)[0]->Modified = true;
    // Only the changed merged framelist is offered. Cancel keeps it and b open.
    q.Changed = TAnswer::Cancel;
    ASSERT_TRUE(ws.ReleaseShow()) << ws.Status();
    EXPECT_EQ(q.ChangedNames, std::vector<std::string>{dir / "a.flx"});
    EXPECT_TRUE(Open(a) && Open(b));
    // The merged framelist is the current tab, and the show, renumbered, counts as changed.
    ASSERT_EQ(ws.Sources().size(), 4u);
    EXPECT_EQ(ws.CurrentSource(), 3);
    EXPECT_EQ(ws.Sources()[3]->GetFileName(), dir / "release/r/r_list.fra");
    EXPECT_TRUE(ws.Sources()[3]->SavedName.empty());
    EXPECT_TRUE(ws.ShowChanged());
    for (auto& s : ws.Timeline.Tracks[0]->Scenes)
        EXPECT_EQ(s->Source.load(), ws.Sources()[3].get());
}

TEST_F(WorkspaceRelease, EscDuringTheReleaseLeavesNoFilesAndTheShowAsItWas) {
    TRecordedProgress progress;
    // Stops as soon as the first percentage arrives.
    progress.StopAfter = 1; // once the merge has begun
    EXPECT_FALSE(ws.ReleaseShow(&progress));
    EXPECT_FALSE(progress.Percents.empty());
    // The release folder exists but holds nothing.
    EXPECT_TRUE(fs::is_empty(dir / "release"));
    EXPECT_EQ(ws.Timeline.Tracks[0]->Scenes[0]->Source.load(), a);
    EXPECT_EQ(ws.Timeline.Tracks[0]->Scenes[1]->Source.load(), b);
    EXPECT_EQ(ws.Sources().size(), 3u);
    EXPECT_FALSE(ws.JobRunning());
}

TEST_F(WorkspaceRelease, ACopiedChangedFramelistIsWrittenIntoTheReleaseAndStillSavesToItsOwnFile) {
    (*b->Scenes)[0]->Modified = true;
    // Copying instead of merging writes b into the release folder but keeps b's file name and the
    // scenes' sources.
    q.Choose = [](TReleaseChoice& c) {
        c.Name = "copies";
        c.Merge.assign(c.Framelists.size(), false);
    };
    ASSERT_TRUE(ws.ReleaseShow()) << ws.Status();
    EXPECT_TRUE(fs::exists(dir / "release/copies/b.flc"));
    EXPECT_EQ(b->FileName, dir / "b.flc");
    EXPECT_TRUE(b->SavedName.empty());
    EXPECT_FALSE(ws.ShowChanged()); // nothing merged: the show is as it was
}

TEST_F(WorkspaceRelease, NoClosesTheMergedFramelistsWithoutSavingAndYesSavesThemFirst) {
    const auto before = test::ReadBytes(dir / "a.flx");
    (*a->Scenes)[0]->Modified = true;
    // No closes both merged framelists without saving, so a.flx keeps its bytes and the merged
    // list stays at position 1.
    q.Changed = TAnswer::No;
    ASSERT_TRUE(ws.ReleaseShow()) << ws.Status();
    EXPECT_FALSE(Open(a) || Open(b));
    EXPECT_EQ(test::ReadBytes(dir / "a.flx"), before);
    ASSERT_EQ(ws.Sources().size(), 2u);
    EXPECT_EQ(ws.CurrentSource(), 1);

    // Again with the merged framelist changed: Yes saves it under its name before it closes.
    TDisplayableObject* merged = ws.Sources()[1].get();
    (*merged->Scenes)[0]->Modified = true;
    // This time Yes saves the changed merged framelist before the new release closes it.
    q.Changed = TAnswer::Yes;
    // Gone from the disk, so that only the save can bring it back.
    fs::remove(dir / "release/r/r_list.fra");
    q.Choose = [](TReleaseChoice& c) {
        c.Name = "second";
        c.Merge.assign(c.Framelists.size(), true);
    };
    ASSERT_TRUE(ws.ReleaseShow()) << ws.Status();
    // The changed framelist offered is the first release's merged file.
    EXPECT_EQ(q.ChangedNames, std::vector<std::string>{dir / "release/r/r_list.fra"});
    // The source list holds two entries again: position 0 and the second release's merged
    // framelist.
    EXPECT_EQ(ws.Sources().size(), 2u) << ws.Status();
    // The merged framelist was saved, then closed (the pointer is gone with it).
    EXPECT_TRUE(fs::exists(dir / "release/r/r_list.fra"));
}

} // namespace
} // namespace corva
