/*
 * Tests opening framelist files as editor documents, editing their scenes, and saving them in
 * several formats. The fixture writes a two-frame framelist through TAnim into a scratch folder,
 * which is also the editor's temp folder. Each test opens that file with OpenSource, bound to an
 * editor or to none, then edits, saves and reopens it. The tests check how the extension chooses
 * the format, backup files, export mode, refusal of foreign or broken files, and what the editor
 * holds once its source is destroyed.
 */
#include <filesystem>

#include "core/Chunks.h"
#include "editor/DisplayableObject.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

namespace fs = std::filesystem;

class Framesource : public EditorTest {
protected:
    // The base setup runs first, then the editor's temp folder is pointed at the scratch folder,
    // so any file the editor writes stays beside the test files.
    void SetUp() override {
        EditorTest::SetUp();
        editor.SetTempFolder(dir.Path().string());
    }
    // A framelist file of two small frames.
    std::string MakeFla(const std::string& name) {
        TAnim anim;
        TFrameObj* a = anim.AddFrame();
        a->AddColorPoint(0, 0, 100, 100, 2048, 0, 0, 0);
        a->AddColorPoint(1, 0, 4095, 200, 2048, 255, 0, 0);
        a->AddColorPoint(1, 0, 300, 4000, 2048, 0, 255, 0);
        TFrameObj* b = anim.AddFrame();
        // The fractional coordinates here are what PlainFramelistsThroughFra later looks for: a
        // lit point within 2 of x 1234.
        b->AddColorPoint(1, 0, 1234.5f, 2345.6f, 2048, 0, 0, 255);
        const std::string path = dir / name;
        // This uses EXPECT, not ASSERT, because a fatal gtest assertion cannot appear in a
        // function that returns a value; a failed save still returns the path, and the caller's
        // open then fails.
        EXPECT_TRUE(anim.SaveToFile(path));
        return path;
    }
    ScratchDir dir;
    TEditorProg editor;
};

TEST_F(Framesource, FraDocumentRoundTrip) {
    TDisplayableObject own(&editor); // the editor's own document
    EXPECT_EQ(own.FileName, "Editor");
    TResult opened;
    auto src = OpenSource(MakeFla("a.fla"), &editor, &opened);
    ASSERT_TRUE(src) << opened.Describe();
    ASSERT_EQ(src->GetFrameCount(), 2);
    // The opened source and the editor share one scenes container, so edits made through either
    // are seen by both.
    EXPECT_EQ(editor.Scenes, src->Scenes);
    src->Scenes->at(1)
        ->AddObject(std::make_unique<TGRLine>(0, 0, 500, 500, Rgb(1, 2, 3)), true)
        ->BuildOutput();
    // The layer name and visibility are stored in the .fra file and are checked on the second
    // editor after reloading.
    editor.Layers[3].Name = "Outlines";
    editor.Layers[3].Visible = false;
    const std::string fra = dir / "a.fra";
    std::vector<int> progress;
    src->Progress = [&](int p) { progress.push_back(p); };
    ASSERT_TRUE(src->Save(fra));
    // Two frames must give exactly the reports 0 and 50, with no closing 100.
    EXPECT_EQ(progress, (std::vector<int>{0, 50}));
    EXPECT_FALSE(src->IsModified());

    // A separate editor with its own document, so the layers and scenes that are read back cannot
    // come from the first editor.
    TEditorProg other;
    other.SetTempFolder(dir.Path().string());
    TDisplayableObject otherOwn(&other);
    TResult why;
    auto back = OpenSource(fra, &other, &why);
    ASSERT_TRUE(back) << why.Describe();
    ASSERT_EQ(back->GetFrameCount(), 2);
    EXPECT_EQ(back->Framelist->GetFrameCount(), 2);
    EXPECT_EQ(other.Layers[3].Name, "Outlines");
    EXPECT_FALSE(other.Layers[3].Visible);
    for (int i = 0; i < 2; ++i) {
        TGRScene& s0 = *src->Scenes->at(size_t(i));
        TGRScene& s1 = *back->Scenes->at(size_t(i));
        ASSERT_NE(s1.NativeFrame, nullptr);
        ASSERT_EQ(s1.NativeFrame->Count, s0.NativeFrame->Count);
        for (int32_t k = 0; k < s0.NativeFrame->Count; ++k) {
            const float x0 = s0.NativeFrame->Points[size_t(k)].X, x1 = s1.NativeFrame->Points[size_t(k)].X;
            // Stored coordinates may come back raised by less than 0.064, but never lowered.
            EXPECT_GE(x1, x0);
            EXPECT_LT(x1, x0 + 0.064f);
        }
        EXPECT_EQ(s1.Objects.size(), s0.Objects.size());
        EXPECT_EQ(back->GetFrame(i)->Count, src->GetFrame(i)->Count);
    }
    // An index past the last frame gives null rather than failing.
    EXPECT_EQ(back->GetFrame(2), nullptr);
}

TEST_F(Framesource, SaveChoosesFormatAndExtension) {
    auto src = OpenSource(MakeFla("a.fla"), &editor);
    ASSERT_TRUE(src);
    ASSERT_TRUE(src->Save(dir / "frames.txt"));
    EXPECT_TRUE(fs::exists(dir / "frames.FRA"));
    EXPECT_FALSE(fs::exists(dir / "frames.txt"));
    EXPECT_EQ(src->FileName, dir / "frames.FRA");
    for (const char* name : {"b.flx", "b.flm", "b.fla"}) {
        TResult r = src->Save(dir / name);
        ASSERT_TRUE(r) << name << r.Describe();
        TAnim check;
        ASSERT_TRUE(check.LoadFromFile(dir / name)) << name;
        EXPECT_EQ(check.GetFrameCount(), 2) << name;
    }
}

TEST_F(Framesource, BackupsAndExportMode) {
    Settings().backups = true;
    const std::string show = MakeFla("show.fla");
    // A stale backup holding junk bytes; the save must replace it with the bytes of the file being
    // overwritten.
    WriteBytes(dir / "show.~fla", {1, 2, 3});
    const auto original = ReadBytes(show);
    auto src = OpenSource(show, &editor);
    ASSERT_TRUE(src);
    src->Scenes->at(0)->AddObject(std::make_unique<TGRBeam>(5, 5, 1), true)->BuildOutput();
    ASSERT_TRUE(src->Save(show));
    EXPECT_EQ(ReadBytes(dir / "show.~fla"), original);
    EXPECT_NE(ReadBytes(show), original);

    // In export mode the save writes elsewhere, but FileName stays on the document and SavedName
    // records the target. The mode is switched off again at once so the saves below behave
    // normally.
    ExportMode() = true;
    ASSERT_TRUE(src->Save(dir / "export.fla"));
    ExportMode() = false;
    EXPECT_EQ(src->FileName, show);
    EXPECT_EQ(src->SavedName, dir / "export.fla");

    // A framelist whose frames are still read from its file is saved over it, its backup kept.
    const std::string plain = MakeFla("plain.fla");
    const auto plainBytes = ReadBytes(plain);
    // Opened without an editor, so frames are still read from the file that the save then
    // overwrites.
    auto lazy = OpenSource(plain, nullptr);
    ASSERT_TRUE(lazy);
    const TResult saved = lazy->Save(plain);
    EXPECT_TRUE(saved) << saved.Describe();
    EXPECT_EQ(ReadBytes(dir / "plain.~fla"), plainBytes);
    auto again = OpenSource(plain, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetFrameCount(), lazy->GetFrameCount());

    // A backup that cannot be made is told, and the old file is not replaced.
    std::filesystem::remove(dir / "show.~fla");
    // A non-empty directory now sits at the backup path, so making the backup fails. The test
    // expects the save to report this and to leave the show file byte for byte as it was.
    std::filesystem::create_directories(dir / "show.~fla/taken");
    const auto before = ReadBytes(show);
    src->Scenes->at(0)->AddObject(std::make_unique<TGRBeam>(50, 50, 1), true)->BuildOutput();
    EXPECT_FALSE(src->Save(show));
    EXPECT_EQ(ReadBytes(show), before);
    EXPECT_EQ(src->FileName, show);
}

// A foreign extension is refused before the editor's scenes change. A missing file is refused with
// Ok cleared in the result.
TEST_F(Framesource, OpenSourceRefusesOtherExtensions) {
    WriteBytes(dir / "x.txt", {0});
    const size_t scenes = editor.Scenes->size();
    EXPECT_EQ(OpenSource(dir / "x.txt", &editor), nullptr);
    EXPECT_EQ(editor.Scenes->size(), scenes);
    TResult why;
    EXPECT_EQ(OpenSource(dir / "missing.fla", &editor, &why), nullptr);
    EXPECT_FALSE(why.Ok);
}

TEST_F(Framesource, ClosingASourceLeavesTheEditorSafe) {
    {
        auto src = OpenSource(MakeFla("a.fla"), &editor);
        ASSERT_TRUE(src);
        EXPECT_EQ(editor.Scenes->size(), 2u);
        // A selection into the source's scenes, which the editor must drop when the source goes
        // away.
        editor.Select(editor.CurrentScene()->Objects[0].get());
    }
    EXPECT_TRUE(editor.Scenes->empty()); // not the closed source's scenes, whose frames are gone
    EXPECT_EQ(editor.Current, nullptr);
}

// A document bound to the editor counts the editor's scenes (3 here), not its framelist's frames
// (0). CopyFrame succeeds for index 2 and fails for index 3, one past the end.
TEST_F(Framesource, BoundSourceCountsScenes) {
    TDisplayableObject src(&editor);
    editor.InsertScenes(0, 3);
    EXPECT_EQ(src.Framelist->GetFrameCount(), 0);
    EXPECT_EQ(src.GetFrameCount(), 3);
    TFrameObj copy;
    EXPECT_TRUE(src.CopyFrame(2, copy));
    EXPECT_EQ(copy.Count, 3); // an empty scene's blank points
    EXPECT_FALSE(src.CopyFrame(3, copy));
}

TEST_F(Framesource, BadDocuments) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // A native-frame chunk whose count field says 40000 while its payload is only 22 bytes.
    TChunkWriter countLies;
    countLies.WriteHeader(TagRecordStart, 0);
    countLies.WriteHeader(TagFrameStart, 0);
    countLies.WriteHeader(TagNativeFrame, 22);
    countLies.WriteU16(40000), countLies.WriteZeros(20);
    // A stream that holds only a layer record, so it has layers but no frames.
    TChunkWriter layersOnly;
    TLayer l;
    l.Name = "x";
    l.Write(layersOnly);
    // Each case pairs a file's bytes with a fragment that the load error message must contain.
    const Case cases[] = {
        {"empty.fra", {}, "no frame record"},
        {"short.fra", {0, 0, 0, 0, 100, 0, 0, 0, 0xff, 0xff, 0, 0, 1, 0, 0, 0}, "past the end"},
        {"count.fra", countLies.Data, "count disagrees"},
        {"layers.fra", layersOnly.Data, "no frame record"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        // A fresh editor and document for each case, so that one failed load leaves no state
        // behind for the next case.
        TEditorProg ed;
        TDisplayableObject src(&ed);
        TResult r = src.Load(dir / c.name);
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_NE(r.Message.find(c.message), std::string::npos) << c.name << ": " << r.Message;
        // The failure names the file that was being read.
        EXPECT_EQ(r.File, dir / c.name);
    }
}

TEST_F(Framesource, PlainFramelistsThroughFra) {
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(MakeFla("c.fla")));
    // A plain framelist goes out to FRA and back in without any editor.
    ASSERT_TRUE(SaveAnimAsFra(anim, dir / "c.fra"));
    TAnim back;
    ASSERT_TRUE(LoadFraIntoAnim(dir / "c.fra", back));
    ASSERT_EQ(back.GetFrameCount(), 2);
    // The rendered frame holds the native points between the opening and closing blank moves.
    TFrameObj* f = back.GetFrame(1);
    ASSERT_NE(f, nullptr);
    // Searches for any lit point (non-zero status) near x 1234, the single point that MakeFla
    // placed in the second frame.
    bool found = false;
    for (int32_t i = 0; i < f->Count; ++i)
        found |= f->Points[size_t(i)].Status != 0 && std::fabs(f->Points[size_t(i)].X - 1234) < 2;
    EXPECT_TRUE(found);
    // Saving does not attach an edit scene to the source framelist's frames.
    EXPECT_EQ(anim.GetFrame(0)->EditScene, nullptr); // the framelist is left as it was
    EXPECT_FALSE(LoadFraIntoAnim(dir / "nothing.fra", back).Ok);
}

} // namespace
} // namespace corva::test
