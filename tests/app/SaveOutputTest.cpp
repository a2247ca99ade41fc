// "Save output to file" without a window: the filters' names, the overwrite question, and the
// recording with its progress and stop.
#include <deque>
#include <filesystem>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "app/SaveOutput.h"
#include "app/Workspace.h"
#include "core/Anim.h"
#include "editor/DisplayableObject.h"
#include "editor/Shapes.h"

namespace corva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// OutputFileFor keeps a name's own framelist extension and otherwise appends the filter's. The
// cases trace each branch: out.txt gets .flx appended because txt is no framelist extension, an
// extension in a folder name is ignored, and the unknown filter 99 falls back to .fla. Only
// ofIldaRgb sets TrueColor.
TEST(SaveOutputFilters, NamesWithoutAFramelistExtensionGetTheFiltersOne) {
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
    // An empty name yields an empty file name, as a cancelled dialog would.
    EXPECT_TRUE(OutputFileFor("", ofFlc).File.empty());
    // Six filters, with Frames first in the list.
    ASSERT_EQ(OutputFilters().size(), 6u);
    EXPECT_STREQ(OutputFilters()[0].Caption, "Frames");
    EXPECT_STREQ(OutputFilterInfo(ofIldaRgb).Caption, "Ilda RGB (16 mio. colors)");
}

// Scripted answers: the names the save dialog returns (with their filter) and the overwrite answers.
struct TScripted : IQuestions {
    // Both queues are consumed from the front, one entry per dialog or question.
    std::deque<std::pair<std::string, int32_t>> Names;
    std::deque<bool> Overwrites;
    std::vector<int32_t> FiltersShown;
    std::vector<std::string> Asked;
    TAnswer SaveQuestion() override { return TAnswer::Cancel; }
    bool Confirm(const std::string&, const std::string&) override { return false; }
    std::string OpenShowFile() override { return {}; }
    std::string SaveShowFile(const std::string&) override { return {}; }
    std::string OpenFramelistFile() override { return {}; }
    std::string SaveFramelistFile(const std::string&) override { return {}; }
    bool AskFramerate(int32_t&) override { return false; }
    bool EditShowInfo(std::u32string&) override { return false; }
    TAnswer ChangedFramelists(const std::vector<std::string>&) override { return TAnswer::Cancel; }
    void Inform(const std::string&, const std::string&) override {}
    // Records the filter the dialog opened with, then answers with the next scripted name and
    // writes back its filter; an empty queue answers with an empty name, which stands for Cancel.
    std::string SaveOutputFile(int32_t& filter) override {
        FiltersShown.push_back(filter);
        if (Names.empty()) return {};
        auto [name, chosen] = Names.front();
        Names.pop_front();
        filter = chosen;
        return name;
    }
    // Records each file asked about; an empty queue answers No.
    bool Overwrite(const std::string& file) override {
        Asked.push_back(file);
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
    // Traced: old with ofFlc becomes old.flc, which exists, so Overwrite answers No and the dialog
    // reopens with ofFlc; new with ofIldaRgb becomes new.ild, which is absent, so it is returned
    // without asking.
    TOutputFile f = AskOutputFile(q, filter);
    EXPECT_EQ(f.File, dir / "new.ild");
    EXPECT_TRUE(f.TrueColor);
    EXPECT_EQ(filter, ofIldaRgb);
    EXPECT_EQ(q.Asked, std::vector<std::string>{dir / "old.flc"});
    // The dialog opens again with the filter chosen last.
    EXPECT_EQ(q.FiltersShown, (std::vector<int32_t>{ofFrames, ofFlc}));

    // An exact name of an existing file is taken as it is once the answer is Yes.
    q.Names = {{dir / "old.flc", ofFrames}};
    q.Overwrites = {true};
    EXPECT_EQ(AskOutputFile(q, filter).File, dir / "old.flc");
    // Cancel in the dialog, also after a No.
    q.Names = {{dir / "old.flc", ofFrames}};
    q.Overwrites = {false};
    // After the No the name queue is empty, so the dialog's empty answer ends the question with no
    // file.
    EXPECT_TRUE(AskOutputFile(q, filter).File.empty());
    // None of the questions touched the old file's bytes.
    EXPECT_EQ(test::ReadBytes(dir / "old.flc"), (std::vector<uint8_t>{1, 2, 3}));
}

struct TRecordedProgress : IJobProgress {
    std::vector<std::string> Lines;
    std::vector<int> Percents;
    int StopAfter = -1; // ask to stop once this many percentages came
    void Show(const std::string& activity, const std::string& file) override { Lines.push_back(activity + " / " + file); }
    void Percent(int percent) override { Percents.push_back(percent); }
    // With the default -1 a stop is never requested; with 3, one is requested once three
    // percentages have arrived.
    bool StopRequested() const override { return StopAfter >= 0 && int(Percents.size()) >= StopAfter; }
};

class SaveOutputRecording : public ::testing::Test {
protected:
    // Four frames of 30 points each, frame i shifted by 300 in y, are saved as a framelist and
    // placed as one scene playing frames 0 to 3, with a recording range of 0 to 200 at scan speed
    // 20000.
    SaveOutputRecording() {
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
    for (const auto& [name, filter] : std::vector<std::pair<std::string, int32_t>>{
             {"rgb", ofIldaRgb}, {"plain", ofIlda}, {"out", ofFlc}, {"doc.fra", ofFrames}}) {
        const TOutputFile target = OutputFileFor(dir / name, filter);
        TRecordedProgress progress;
        ASSERT_TRUE(RecordOutputFile(timeline, target, options, &progress)) << target.File;
        TAnim back;
        // A .fra file is an editor document and needs its own loader; the other formats load
        // through TAnim.
        const bool fra = target.File.ends_with(".fra");
        ASSERT_TRUE(fra ? LoadFraIntoAnim(target.File, back) : back.LoadFromFile(target.File)) << target.File;
        ASSERT_TRUE(back.LoadAll());
        EXPECT_GT(back.GetFrameCount(), 2) << target.File;
        bool lit = false;
        for (int i = 0; i < back.GetFrameCount(); ++i)
            for (int k = 0; k < back.GetFrame(i)->GetCount(); ++k)
                lit = lit || back.GetFrame(i)->GetPoint(k)->Status != 0;
        EXPECT_TRUE(lit) << target.File;
        // Of the two ILDA filters, only the true-colour one writes a colour table.
        if (filter == ofIldaRgb || filter == ofIlda) {
            EXPECT_EQ(back.HasColorTable, filter == ofIldaRgb);
        }
        ASSERT_FALSE(progress.Percents.empty());
        EXPECT_TRUE(std::is_sorted(progress.Percents.begin(), progress.Percents.end()));
        EXPECT_EQ(progress.Percents.back(), 100);
        // Exactly two activity lines, in this order: converting, then saving.
        EXPECT_EQ(progress.Lines, (std::vector<std::string>{"export (ESC to stop) / converting...",
                                                            "export (ESC to stop) / saving..."}));
    }
}

TEST_F(SaveOutputRecording, AStopOrAnEmptyRangeLeavesNoFileAndAnEarlierOneAsItWas) {
    TRecordedProgress stop;
    // A stop is requested once three percentages have been reported, before the recording can
    // finish.
    stop.StopAfter = 3;
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "out", ofFlc), options, &stop));
    // A stopped recording leaves no partial file behind.
    EXPECT_TRUE(Written().empty());
    test::WriteBytes(dir / "kept.ild", {7, 7});
    stop.Percents.clear();
    // A stopped recording under a name that already exists keeps the earlier file's bytes.
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "kept.ild", ofIlda), options, &stop));
    EXPECT_EQ(test::ReadBytes(dir / "kept.ild"), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});
    stop.Percents.clear();
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "doc.fra", ofFrames), options, &stop));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});

    // From equal to To is an empty range: no file is written, even without a progress object.
    options.To = options.From;
    EXPECT_FALSE(RecordOutputFile(timeline, OutputFileFor(dir / "empty", ofFla), options, nullptr));
    EXPECT_EQ(Written(), std::vector<std::string>{"kept.ild"});
}

} // namespace
} // namespace corva
