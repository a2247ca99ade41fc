// The framelist tabs without a window: the view's click rules, the frame commands with the show's
// scenes following them, saving with its filters and questions, and closing framelists.
#include "app/FrameCommands.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "editor/GRScene.h"
#include "tests/app/TestQuestions.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;
using test::WriteTestFramelist;

// The cases run in order on one view of a 10-frame source, so each case starts from the anchor the
// one before left. A Shift-click does not move the anchor, which stays at 3 through the next three
// cases. Case four, index 40 with Shift, is clamped to frame 9 and marks 3..9.
TEST(FrameView, ClickAndShiftClickRules) {
    TFrameView v;
    struct TCase {
        int64_t index;
        bool shift;
        int32_t current, first, last;
        bool pastEnd;
    } cases[] = {
        {3, false, 3, 3, 3, false},  // a plain click marks the frame alone and anchors there
        {6, true, 6, 3, 6, false},   // Shift extends from the anchor
        {1, true, 1, 1, 3, false},   // ... backwards too, lower index first
        {40, true, 9, 3, 9, true},   // past the end: the last frame
        {-5, false, 0, 0, 0, false}, // never below frame 0
    };
    for (const auto& c : cases) {
        // Press returns whether the click landed past the last frame, so only the index-40 case
        // expects true.
        EXPECT_EQ(v.Press(c.index, 10, c.shift), c.pastEnd) << c.index;
        EXPECT_EQ(v.CurrentFrame, c.current) << c.index;
        EXPECT_EQ(v.MarkFirst, c.first) << c.index;
        EXPECT_EQ(v.MarkLast, c.last) << c.index;
    }
    // An empty source has no current frame and nothing marked.
    EXPECT_FALSE(v.Press(2, 0, false));
    // With a frame count of 0, Press leaves CurrentFrame at -1 and clears the mark.
    EXPECT_EQ(v.CurrentFrame, -1);
    EXPECT_FALSE(v.HasMark());
    // The mark stays normalised and inside the framelist.
    v.SetMark(12, 7, 10);
    EXPECT_EQ(v.MarkFirst, 7);
    EXPECT_EQ(v.MarkLast, 9);
    // Both ends lie past frame 9, so no part of the mark is left inside.
    v.SetMark(11, 15, 10);
    EXPECT_FALSE(v.HasMark());
    // Fit(5) shrinks the source to five frames. The mark's end and both frame positions are pulled
    // in from 8 to frame 4, the new last frame.
    v.SetMark(2, 8, 10);
    v.CurrentFrame = v.EditorFrame = 8;
    v.Fit(5);
    EXPECT_EQ(v.MarkLast, 4);
    EXPECT_EQ(v.CurrentFrame, 4);
    EXPECT_EQ(v.EditorFrame, 4);
}

// Any size, even zero or negative, yields at least one column and one row. The later asserts pin
// the layout of a 202 by 152 area: 4 columns and 3 rows.
TEST(FrameView, GridKeepsOneCellAndFollowsTheCurrentFrame) {
    EXPECT_EQ(TThumbnailGrid::ForSize(0, 0).Columns, 1);
    EXPECT_EQ(TThumbnailGrid::ForSize(-30, 10).Rows, 1);
    const TThumbnailGrid g = TThumbnailGrid::ForSize(202, 152);
    EXPECT_EQ(g.Columns, 4);
    EXPECT_EQ(g.Rows, 3);
    EXPECT_EQ(g.LargeStep(), 8);
    EXPECT_EQ(g.FirstShown(7), 4);
    // Frame 10 keeps the view starting at 4. Frames 13 and 2 move the first shown cell onto
    // themselves.
    EXPECT_EQ(g.Follow(4, 10), 4);
    EXPECT_EQ(g.Follow(4, 13), 13);
    EXPECT_EQ(g.Follow(4, 2), 2);
}

// SaveTarget swaps the chosen name's extension for the filter's, or adds one when the name has
// none. Filter 0 ends in .fra. Of these cases, only ffIldaTrueColor sets TrueColor.
TEST(SaveFilters, ExtensionAndTrueColourFollowTheFilter) {
    struct TCase {
        const char* chosen;
        int32_t filter;
        const char* file;
        bool trueColor;
    } cases[] = {
        {"/x/a.fla", ffIlda, "/x/a.ild", false}, {"/x/a.fla", ffIldaTrueColor, "/x/a.ild", true},
        {"/x/a", ffFlc, "/x/a.flc", false},      {"/x/a.ild", ffFlx, "/x/a.flx", false},
        {"/x/a.txt", ffFla, "/x/a.fla", false},  {"/x/a.flx", ffFra, "/x/a.fra", false},
        {"/x/a.flx", 0, "/x/a.fra", false},
    };
    for (const auto& c : cases) {
        const TSaveTarget t = SaveTarget(c.chosen, c.filter);
        EXPECT_EQ(t.File, c.file) << c.chosen << " " << c.filter;
        EXPECT_EQ(t.TrueColor, c.trueColor) << c.chosen << " " << c.filter;
    }
    // The extension matches without regard to case. The flag picks the true-colour Ilda filter,
    // and a name with no extension, such as "Editor", maps to ffFra.
    EXPECT_EQ(FilterForFile("a.ILD", true), ffIldaTrueColor);
    EXPECT_EQ(FilterForFile("a.ild", false), ffIlda);
    EXPECT_EQ(FilterForFile("Editor", false), ffFra);
}

// The scripted answers with the framelist dialogs scripted as well; the save question is answered No.
struct TFrameQuestions : test::TScriptedQuestions {
    // One filter per save dialog, taken in order. Once the queue is empty, the caller's filter is
    // left unchanged.
    std::deque<int32_t> Filters;
    // Answers to the overwrite question, one per call. An empty queue answers No.
    std::deque<bool> Overwrites;
    // The dialog: a script of its buttons.
    std::function<bool(TChangedFramelists&)> Dialog;

    // Every save question is answered No.
    TAnswer SaveQuestion() override { return TAnswer::No; }
    // Each dialog is logged in Asked so that tests can check the order of questions. The chosen
    // file comes from NextFile.
    std::string SaveFramelistFileAs(const std::string&, int32_t& filter) override {
        Asked.push_back("save dialog");
        if (!Filters.empty()) {
            filter = Filters.front();
            Filters.pop_front();
        }
        return NextFile();
    }
    // Only the file name is logged, so the expected strings do not depend on the scratch folder's
    // path.
    bool OverwriteFile(const std::string& file) override {
        Asked.push_back("Overwrite file " + std::filesystem::path(file).filename().string());
        const bool yes = !Overwrites.empty() && Overwrites.front();
        if (!Overwrites.empty()) Overwrites.pop_front();
        return yes;
    }
    // Without a Dialog script, the dialog returns false.
    bool ChangedFramelistsDialog(TChangedFramelists& d) override {
        Asked.push_back("Changed framelists");
        return Dialog ? Dialog(d) : false;
    }
};

// Save is called with the index of each framelist to save. When cancelSave is set, it returns
// false, the same as a cancelled save.
TEST(ChangedFramelists, ButtonsDecideWhatIsSaved) {
    TFrameQuestions q;
    std::vector<size_t> saved;
    bool cancelSave = false;
    TChangedFramelists d({"a.ild", "b.fla", "c.flx"});
    d.Save = [&](size_t i) {
        saved.push_back(i);
        return !cancelSave;
    };
    using O = TChangedFramelists::TOutcome;
    // Everything starts checked; inverting unchecks all, and nothing selected asks first.
    d.InvertSelection();
    // The first "Nothing selected" question is answered No and the dialog stays open. The second
    // is answered Yes and the dialog closes with Ok, having saved nothing.
    q.Confirms = {false, true};
    EXPECT_EQ(d.SaveSelected(&q), O::StayOpen);
    EXPECT_EQ(d.SaveSelected(&q), O::Ok);
    EXPECT_EQ(q.Asked,
              (std::vector<std::string>{"Nothing selected. Exit anyway?", "Nothing selected. Exit anyway?"}));
    EXPECT_TRUE(saved.empty());
    // Only the checked entries are saved, in index order: 1, then 2.
    d.Checked = {false, true, true};
    EXPECT_EQ(d.SaveSelected(&q), O::Ok);
    EXPECT_EQ(saved, (std::vector<size_t>{1, 2}));
    // A cancelled save stops there and the dialog stays open.
    saved.clear();
    // SaveAll starts at index 0. That save fails, so indices 1 and 2 are never tried.
    cancelSave = true;
    EXPECT_EQ(d.SaveAll(), O::StayOpen);
    EXPECT_EQ(saved, (std::vector<size_t>{0}));
    d.SelectAll();
    EXPECT_EQ(d.Checked, (std::vector<bool>{true, true, true}));
    // DontSave closes with Ok and calls no Save. Cancel reports Cancel.
    EXPECT_EQ(d.DontSave(), O::Ok);
    EXPECT_EQ(d.Cancel(), O::Cancel);
}

// Every test starts with five frames in the editor's document, no stored frames and no backups.
// The scripted questions are set before Startup, so they answer everything the workspace asks.
struct FrameCommands : ::testing::Test {
    ScratchDir dir;
    std::unique_ptr<TWorkspace> ws;
    TFrameQuestions q;

    FrameCommands() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        Settings().numframes = 5;
        Settings().frames.clear();
        Settings().backups = false;
        ws = std::make_unique<TWorkspace>();
        ws->SetQuestions(&q);
        ws->Startup();
    }
    ~FrameCommands() override {
        // The workspace is destroyed before the temporary folder setting is cleared.
        ws.reset();
        SetFolder(TFolder::TempRoot, {});
    }
    TDisplayableObject& Source(int i) { return *ws->Sources()[size_t(i)]; }
    // A tab of n frames, selected.
    TDisplayableObject& Open(const std::string& name, int n) {
        // The n-frame file is written into the scratch folder and opened. The new tab becomes the
        // current source, so it is the one returned.
        WriteTestFramelist(dir / name, n);
        EXPECT_TRUE(ws->OpenFramelist(dir / name));
        return Source(ws->CurrentSource());
    }
    TScene* SceneOn(TDisplayableObject& src, int32_t first, int32_t last, int32_t start) {
        TScene* s = ws->Timeline.Tracks[0]->AddScene(&src, first, start);
        s->SetRange(first, last);
        return s;
    }
    // Visible points of frame i (an empty frame still renders its blanked moves).
    static int Lit(TDisplayableObject& src, int i) {
        TFrameObj* f = src.GetFrame(i);
        int n = 0;
        for (int k = 0; f && k < f->Count; ++k)
            n += f->Points[size_t(k)].Status != 0;
        return n;
    }
    // The first point's X marks which frame sits at an index once frames shift. It is -1 for a
    // missing or empty frame.
    static float X(TDisplayableObject& src, int i) {
        TFrameObj* f = src.GetFrame(i);
        return f && f->Count > 0 ? f->GetPoint(0)->X : -1;
    }
};

// The frame inserted after frame 4 becomes frame 5 and has no lit points. Old frame 5 moves to 6.
// The scene on 5..6 shifts to 6..7, the scene on 3..7 spans the insertion and grows to 3..8, and
// the scene on 1..2 stays. Changed is reset first so that ShowChanged must come from the command.
TEST_F(FrameCommands, NewFrameAfterTheCurrentOneMovesTheScenesBehindIt) {
    TDisplayableObject& a = Open("a.ild", 10);
    TScene* behind = SceneOn(a, 5, 6, 1000);
    TScene* over = SceneOn(a, 3, 7, 2000);
    TScene* before = SceneOn(a, 1, 2, 3000);
    ws->File.Changed = false;
    ASSERT_TRUE(ws->PressFrame(4, false));
    const float x5 = X(a, 5);
    ASSERT_TRUE(ws->NewFrame());
    EXPECT_EQ(a.GetFrameCount(), 11);
    EXPECT_EQ(X(a, 6), x5);
    EXPECT_EQ(Lit(a, 5), 0);
    EXPECT_EQ(ws->CurrentView()->CurrentFrame, 5);
    EXPECT_EQ(ws->CurrentView()->EditorFrame, 5);
    EXPECT_EQ(behind->FirstFrame, 6);
    EXPECT_EQ(behind->LastFrame, 7);
    EXPECT_EQ(over->FirstFrame, 3);
    EXPECT_EQ(over->LastFrame, 8);
    EXPECT_EQ(before->LastFrame, 2);
    EXPECT_TRUE(a.IsModified());
    EXPECT_TRUE(ws->ShowChanged());
}

// Sources are the editor's document, then a, then b. Paste stays disabled while the frame
// clipboard is empty. The mark 2..4 copies three frames.
TEST_F(FrameCommands, CopyAMarkedRangeAndPasteItAfterTheEndOfAnotherTab) {
    TDisplayableObject& a = Open("a.ild", 10);
    TDisplayableObject& b = Open("b.ild", 4);
    ASSERT_EQ(ws->Sources().size(), 3u);
    ASSERT_TRUE(ws->SelectSource(1));
    EXPECT_FALSE(ws->Enabled(TFrameCommand::PasteFrames));
    ws->PressFrame(2, false);
    ws->PressFrame(4, true);
    ASSERT_TRUE(ws->CopyFrames());
    EXPECT_EQ(ws->FrameClipboardSize(), 3u);
    ASSERT_TRUE(ws->SelectSource(2));
    // A click past the last frame pastes after it.
    ws->PressFrame(30, false);
    EXPECT_TRUE(ws->ClickedPastEnd());
    ASSERT_TRUE(ws->PasteFrames());
    ASSERT_EQ(b.GetFrameCount(), 7);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(X(b, 4 + k), X(a, 2 + k)) << k;
    EXPECT_EQ(a.GetFrameCount(), 10);
    EXPECT_FALSE(a.IsModified());
    EXPECT_TRUE(b.IsModified());
    // The clipboard keeps its frames; a plain click pastes at the clicked frame.
    ws->PressFrame(0, false);
    // This paste goes before frame 0, so 7 + 3 = 10 frames, and b's frame 0 is a's frame 2.
    ASSERT_TRUE(ws->PasteFrames());
    EXPECT_EQ(b.GetFrameCount(), 10);
    EXPECT_EQ(X(b, 0), X(a, 2));
}

// Deleting frame 2 pulls the scene on 5..6 back to 4..5. The scene that used only frame 2 becomes
// a pause.
TEST_F(FrameCommands, DeletingAndCuttingFramesKeepTheScenesOnTheirFrames) {
    TDisplayableObject& a = Open("a.ild", 10);
    TScene* s = SceneOn(a, 5, 6, 1000);
    TScene* gone = SceneOn(a, 2, 2, 2000);
    ws->PressFrame(2, false);
    const float x3 = X(a, 3);
    ASSERT_TRUE(ws->DeleteFrame());
    EXPECT_EQ(a.GetFrameCount(), 9);
    EXPECT_EQ(X(a, 2), x3);
    EXPECT_EQ(s->FirstFrame, 4);
    EXPECT_EQ(s->LastFrame, 5);
    EXPECT_EQ(gone->SceneKind, skPause);
    // Cut: copied, deleted, the mark cleared.
    ws->PressFrame(0, false);
    ws->PressFrame(1, true);
    // Cutting frames 0..1 leaves 7 frames and moves the scene's first frame from 4 to 2.
    ASSERT_TRUE(ws->CutFrames());
    EXPECT_EQ(a.GetFrameCount(), 7);
    EXPECT_EQ(ws->FrameClipboardSize(), 2u);
    EXPECT_FALSE(ws->CurrentView()->HasMark());
    EXPECT_EQ(s->FirstFrame, 2);
    // Clearing the marked frames empties them and keeps their number.
    ws->PressFrame(5, false);
    ws->PressFrame(6, true);
    // Frame 6 is emptied while unmarked frame 4 keeps its lit point. Deleting the same mark then
    // takes 7 down to 5 frames.
    ASSERT_TRUE(ws->ClearSelectedFrames());
    EXPECT_EQ(a.GetFrameCount(), 7);
    EXPECT_EQ(Lit(a, 6), 0);
    EXPECT_EQ(Lit(a, 4), 1);
    ASSERT_TRUE(ws->DeleteSelectedFrames());
    EXPECT_EQ(a.GetFrameCount(), 5);
    // The only frame of a source is cleared rather than deleted.
    TDisplayableObject& one = Open("one.ild", 1);
    ASSERT_TRUE(ws->DeleteFrame());
    EXPECT_EQ(one.GetFrameCount(), 1);
    EXPECT_EQ(Lit(one, 0), 0);
}

// The scene on 7..3 marks 3..7. The scene on 8..14 is clipped to frame 9, the last of 10 frames.
TEST_F(FrameCommands, SelectingASceneMarksItsFramesNormalisedAndInside) {
    TDisplayableObject& a = Open("a.ild", 10);
    TScene* backwards = SceneOn(a, 7, 3, 1000);
    TScene* beyond = SceneOn(a, 8, 14, 2000);
    ws->Timeline.SetEditedEffect(backwards->Effect.get());
    ws->SelectionEdited();
    EXPECT_EQ(ws->CurrentView()->MarkFirst, 3);
    EXPECT_EQ(ws->CurrentView()->MarkLast, 7);
    ws->Timeline.SetEditedEffect(beyond->Effect.get());
    ws->SelectionEdited();
    EXPECT_EQ(ws->CurrentView()->MarkFirst, 8);
    EXPECT_EQ(ws->CurrentView()->MarkLast, 9);
}

// Two frames from b and three from c are inserted at frame 2: 6 + 5 = 11. The scene on 3..4 moves
// to 8. notes.txt is not a framelist, which raises the one "No frame file." question, and the
// temporary sources are gone afterwards.
TEST_F(FrameCommands, InsertFramelistsAtTheCurrentFrameAndFreeTheTemporaries) {
    TDisplayableObject& a = Open("a.ild", 6);
    TScene* s = SceneOn(a, 3, 4, 1000);
    WriteTestFramelist(dir / "b.ild", 2);
    WriteTestFramelist(dir / "c.ild", 3);
    ws->PressFrame(2, false);
    q.Files = {dir / "b.ild"};
    ASSERT_TRUE(ws->InsertFramelists({dir / "b.ild", dir / "c.ild", dir / "notes.txt"}));
    EXPECT_EQ(a.GetFrameCount(), 11);
    EXPECT_EQ(s->FirstFrame, 8);
    EXPECT_EQ(ws->Sources().size(), 2u);
    // The editor still works on the tab's frames.
    EXPECT_EQ(ws->Editor.Scenes, a.Scenes);
    EXPECT_EQ(q.Asked, (std::vector<std::string>{"No frame file."}));
}

// Source 0, the editor's document, cannot be closed. The first confirmation answered No keeps a
// open and its scene linked. Yes closes it, and the scene keeps its frames as skPlayFrames with no
// source.
TEST_F(FrameCommands, ClosingAUsedFramelistAsksAndReopeningBringsTheScenesBack) {
    TDisplayableObject& a = Open("a.ild", 10);
    TScene* s = SceneOn(a, 4, 7, 1000);
    ws->File.Changed = false;
    EXPECT_FALSE(ws->SelectSource(0) && ws->CloseFramelist());
    ASSERT_TRUE(ws->SelectSource(1));
    q.Confirms = {false};
    EXPECT_FALSE(ws->CloseFramelist());
    EXPECT_EQ(s->Source.load(), &a);
    q.Confirms = {true};
    ASSERT_TRUE(ws->CloseFramelist());
    EXPECT_EQ(ws->Sources().size(), 1u);
    EXPECT_EQ(ws->CurrentSource(), 0);
    EXPECT_EQ(s->Source.load(), nullptr);
    EXPECT_EQ(s->SceneKind, skPlayFrames);
    EXPECT_TRUE(ws->ShowChanged());
    // The show keeps the framelist's name while it is closed.
    const std::vector<uint8_t> bytes = ws->File.ShowBytes(TSaveMode::Snapshot);
    const std::string name = "a.ild";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()), bytes.end());
    ASSERT_TRUE(ws->OpenFramelist(dir / "a.ild"));
    EXPECT_EQ(s->Source.load(), &Source(1));
    EXPECT_EQ(s->FirstFrame, 4);
    EXPECT_EQ(s->LastFrame, 7);
}

// The changed framelist is written on close with no question asked. Reloading shows the deletion:
// 4 frames.
TEST_F(FrameCommands, ClosingAChangedFramelistSavesItWithoutAQuestion) {
    TDisplayableObject& a = Open("a.ild", 5);
    ws->PressFrame(0, false);
    ASSERT_TRUE(ws->DeleteFrame());
    ASSERT_TRUE(ws->CloseFramelist());
    EXPECT_TRUE(q.Asked.empty());
    (void)a;
    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "a.ild"));
    EXPECT_EQ(back.GetFrameCount(), 4);
}

// The name taken.fla with the Ilda filter becomes taken.ild, which exists. No reopens the dialog,
// and free.fla with ffFla is saved as it stands. The recent list's front is the file a was opened
// from.
TEST_F(FrameCommands, SaveAsAsksBeforeOverwritingInEveryFormatAndUsesTheFilter) {
    TDisplayableObject& a = Open("a.ild", 3);
    WriteTestFramelist(dir / "taken.ild", 1);
    // "Ilda standard" with a name ending in .fla saves as .ild; the file exists: No shows the
    // dialog again, the second name is free.
    q.Files = {dir / "taken.fla", dir / "free.fla"};
    q.Filters = {ffIlda, ffFla};
    q.Overwrites = {false};
    ASSERT_TRUE(ws->SaveFramelist(true));
    EXPECT_EQ(q.Asked, (std::vector<std::string>{"save dialog", "Overwrite file taken.ild", "save dialog"}));
    EXPECT_EQ(a.FileName, dir / "free.fla");
    EXPECT_TRUE(std::filesystem::exists(dir / "free.fla"));
    EXPECT_EQ(ws->RecentFramelists().front(), dir / "a.ild");
    // Cancel saves nothing.
    q.Asked.clear();
    // With no file left in the script, the save fails and FileName is unchanged.
    EXPECT_FALSE(ws->SaveFramelist(true));
    EXPECT_EQ(a.FileName, dir / "free.fla");
    // Ilda true colour is kept for the next save.
    q.Files = {dir / "rgb"};
    q.Filters = {ffIldaTrueColor};
    // The name rgb gets .ild. The true-colour choice stays on the source, and the written file
    // carries a colour table.
    ASSERT_TRUE(ws->SaveFramelist(true));
    EXPECT_TRUE(a.IldaTrueColor);
    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "rgb.ild"));
    EXPECT_TRUE(back.HasColorTable);
}

// Saving the editor's document moves it to tab 1 as an ordinary framelist. A fresh "Editor"
// document with one frame takes slot 0, and scenes on the saved document keep pointing at it.
TEST_F(FrameCommands, SavingTheEditorsDocumentMakesItAnOrdinaryTab) {
    ASSERT_TRUE(ws->SelectSource(0));
    ASSERT_TRUE(ws->NewFrame());
    TDisplayableObject* doc = &Source(0);
    ASSERT_GE(doc->GetFrameCount(), 1);
    TScene* s = SceneOn(*doc, 0, 0, 1000);
    q.Files = {dir / "drawn"};
    q.Filters = {ffFra};
    ASSERT_TRUE(ws->SaveFramelist(false));
    ASSERT_EQ(ws->Sources().size(), 2u);
    EXPECT_EQ(&Source(1), doc);
    EXPECT_EQ(doc->FileName, dir / "drawn.fra");
    EXPECT_EQ(ws->CurrentSource(), 1);
    EXPECT_EQ(Source(0).GetFileName(), "Editor");
    EXPECT_EQ(Source(0).GetFrameCount(), 1);
    EXPECT_EQ(ws->Editor.OwnSource, &Source(0));
    EXPECT_EQ(s->Source.load(), doc);
    EXPECT_TRUE(ws->ShowChanged());
}

// Only b, the current tab after opening, is changed, so the dialog lists only b. When the dialog
// returns false, close-all stops and all three tabs stay open.
TEST_F(FrameCommands, CloseAllAsksAboutChangedFramelists) {
    Open("a.ild", 3);
    Open("b.ild", 3);
    ws->PressFrame(0, false);
    ASSERT_TRUE(ws->DeleteFrame());
    std::vector<std::string> listed;
    q.Dialog = [&](TChangedFramelists& d) {
        listed = d.Names;
        return false;
    };
    EXPECT_FALSE(ws->CloseAllFramelists());
    EXPECT_EQ(listed, (std::vector<std::string>{"b.ild"}));
    EXPECT_EQ(ws->Sources().size(), 3u);
    // "&Save selected" saves the checked framelist, then every tab but the first closes.
    q.Dialog = [&](TChangedFramelists& d) { return d.SaveSelected(&q) == TChangedFramelists::TOutcome::Ok; };
    ASSERT_TRUE(ws->CloseAllFramelists());
    EXPECT_EQ(ws->Sources().size(), 1u);
    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "b.ild"));
    EXPECT_EQ(back.GetFrameCount(), 2);
}

} // namespace
} // namespace corva
