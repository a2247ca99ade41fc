/*
 * Exercises TShowFile's chunk format. It covers saving to bytes and files, byte-for-byte round
 * trips, older tags and hand-made chunks. It also covers bounds on bad input, framelist lookup,
 * failed saves, backups and errors recorded during a save. A chunk has a 16-byte header with the
 * tag at 4 and the size at 8; tags 42 and 60 carry more bytes than their size field says. The show
 * file finds framelists only through its FindFramelist callback, which the fixture answers and
 * logs in asked.
 */
#include "show/ShowFile.h"

#include <gtest/gtest.h>

#include "core/Chunks.h"
#include "core/Error.h"
#include "core/FileIO.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "tests/core/TestSupport.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

using test::ReadBytes;
using test::ScratchDir;
using test::WriteBytes;

// A framelist on disk: the finder hands it out for its own path.
class TNamedSource : public test::TFakeSource {
public:
    // One byte is written so the framelist's path exists on disk.
    TNamedSource(std::string path, int frames) : TFakeSource(frames), Path(std::move(path)) {
        WriteBytes(Path, {0});
    }
    std::string GetFileName() const override { return Path; }
    std::string Path;
};

// The tags of a chunk stream in order, reading 42 and 60 by their layout.
std::vector<int32_t> Tags(const std::vector<uint8_t>& b) {
    std::vector<int32_t> tags;
    // The loop stops once fewer than 16 bytes, one header, remain.
    for (size_t pos = 0; b.size() - pos >= 16;) {
        const int32_t tag = LoadI32(&b[pos + 4]);
        // 42 states size 1 but carries 2 bytes; 60 states 32 but carries 33.
        const uint32_t size = tag == 42 ? 2 : tag == 60 ? 33 : LoadU32(&b[pos + 8]);
        tags.push_back(tag);
        pos += 16 + size;
    }
    return tags;
}

// Where two streams first differ (-1 when they are equal), for readable failures.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int64_t(i);
    // When one stream is a prefix of the other, the first difference is at the shorter length.
    return a.size() == b.size() ? -1 : int64_t(n);
}

struct ShowFileFixture : ::testing::Test {
    ScratchDir dir;
    TNamedSource source{dir / "a.flx", 20};
    TTimeline show;
    TShowFile file{show};
    std::vector<TFramelistQuery> asked;

    ShowFileFixture() {
        // Only an Open query for the source's own path finds it; every query is logged, whatever
        // its kind.
        file.FindFramelist = [this](const TFramelistQuery& q) -> IFrameSource* {
            asked.push_back(q);
            return q.Kind == TFramelistQuery::Open && q.File == source.Path ? &source : nullptr;
        };
    }
    // Backups are a global setting turned on by one test, so they are turned off again.
    ~ShowFileFixture() override { Settings().backups = false; }

    // Two tracks with scenes of every kind of content, effect tracks and projectors.
    void BuildRichShow() {
        TTrack* t0 = show.Tracks[0].get();
        TScene* a = t0->AddScene(&source, 2, 1000);
        a->SetLength(250);
        a->SetRange(2, 7);
        TEffect& e = *a->Effect;
        e.RotStart[1] = 45.5, e.RotEnd[2] = -90, e.RotAxis[0] = 2;
        e.RotCentre[1].Set(100, 200, 300);
        e.MoveXStart = 12.25, e.SizeZRepeat = 3, e.FadeIn = 0.2, e.HueToEnd = 720;
        e.FrameRepeat = 3, e.ExportParameter = 1234, e.PickColour = 0x123456;
        e.Recolour = TRecolour::Rainbow, e.Draw = TDrawMode::Out, e.DrawBack = true;
        e.LayerHidden[3] = true;
        e.SetSmooth(true, true);
        TScene* text = t0->AddScene();
        text->SetStart(2000), text->SetLength(400);
        text->SceneKind = skText, text->TextSpeed = -20, text->TextMode = 2;
        text->SetText(U"Caf\u00e9 \u20ac");
        TEffectTrack* et = t0->AddEffectTrack();
        et->UseTrack = false;
        TEffectCollection* c = et->AddCollection();
        c->EffectScene->SetStart(500), c->EffectScene->SetLength(300);
        c->Enabled = false;
        for (int k = 0; k < 5; ++k)
            c->AddEffect(TSingleEffect::Create(TSingleEffectKind(k), c));
        static_cast<TEffectRotation&>(*c->Effects[0]).EndAngle = 270;
        static_cast<TEffectSinus&>(*c->Effects[4]).Amplitude = 77;
        c->Effects[2]->Enabled = false;

        TTrack* t1 = show.AddTrack();
        t1->UseTrack = false;
        TScene* missing = t1->AddScene();
        missing->SetStart(300), missing->SetLength(100);
        missing->StoredSource = "C:\\shows\\gone.flx";
        missing->SetRange(4, 1);
        missing->SceneKind = skMorph;
        show.AssignDevice("Left", "helios", 2);
        show.AssignDevice("Left", "", 0);
        show.CreateProjector("Spare")->AddDevice("etherdream", 1);
        t1->SetProjector(show.FindProjector("Left"));
        show.SelectedTrack = t1;
        show.SongFile = "song.wav";
        show.ShowRemark = "remark";
        show.SetShowLength(30000);
        file.BeginMarker = 100, file.EndMarker = 900;
        // The character outside the basic plane checks that show info survives the round trip.
        file.ShowInfo = U"info \U0001F600";
        file.Font = {true, 12, 1, 5, "simple.kvf"};
        show.SetEditedEffect(text->Effect.get());
    }
};

// A cleared show writes one track, its projector, the show length and the font, in that order. The
// projector name sits at 34: the 16-byte track header, its 2 bytes, then the next 16-byte header.
TEST_F(ShowFileFixture, NewShowWritesTrackProjectorsLengthAndFont) {
    show.ClearShow();
    const auto b = file.ShowBytes(TSaveMode::Full);
    EXPECT_EQ(Tags(b), (std::vector<int32_t>{42, 242, 310, 550, 540}));
    // Tag 42 says size 1 and carries two bytes: enabled, selected.
    EXPECT_EQ(LoadI32(&b[8]), 1);
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(b[17], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[34])), "Std. projector");
}

// Each load mode must serialise back to exactly the saved bytes; FirstDifference reports where
// they part.
TEST_F(ShowFileFixture, EveryModeRoundTripsByteForByte) {
    BuildRichShow();
    const std::string path = dir / "show.shw";
    ASSERT_TRUE(file.SaveShow(path));
    const auto first = ReadBytes(path);
    EXPECT_EQ(file.FileName, path);

    for (TLoadMode mode : {TLoadMode::Plain, TLoadMode::Snapshot}) {
        TTimeline again;
        TShowFile reader(again);
        reader.FindFramelist = file.FindFramelist;
        ASSERT_TRUE(reader.LoadShow(path, mode));
        EXPECT_EQ(FirstDifference(reader.ShowBytes(TSaveMode::Full), first), -1);
    }

    TTimeline again;
    TShowFile reader(again);
    reader.FindFramelist = file.FindFramelist;
    ASSERT_TRUE(reader.LoadShow(path));
    ASSERT_EQ(again.Tracks.size(), 2u);
    // The rows are laid out once the whole show is read, as if the tracks had been added by hand.
    int32_t top = 0;
    for (auto& t : again.Tracks) {
        EXPECT_EQ(t->Top, top);
        top += t->FullHeight();
    }
    const TScene& a = *again.Tracks[0]->Scenes[0];
    EXPECT_EQ(a.Source.load(), &source);
    EXPECT_EQ(a.Start, 1000);
    EXPECT_EQ(a.LastFrame, 7);
    EXPECT_TRUE(a.Effect->SmoothStart() && a.Effect->SmoothEnd());
    EXPECT_EQ(double(a.Effect->RotCentre[1].Y), 200);
    EXPECT_EQ(again.Tracks[0]->Scenes[1]->Text(), U"Caf\u00e9 \u20ac");
    EXPECT_EQ(again.EditedEffect, again.Tracks[0]->Scenes[1]->Effect.get());
    EXPECT_EQ(again.SelectedTrack, again.Tracks[1].get());
    EXPECT_FALSE(again.Tracks[1]->UseTrack);
    // A framelist that was not found is kept by name and range, and saved back.
    const TScene& missing = *again.Tracks[1]->Scenes[0];
    EXPECT_EQ(missing.Source.load(), nullptr);
    EXPECT_EQ(missing.StoredSource, "C:\\shows\\gone.flx");
    EXPECT_EQ(again.Tracks[1]->Label(), "Left");
    ASSERT_NE(again.FindProjector("Spare"), nullptr);
    EXPECT_EQ(again.FindProjector("Spare")->Devices, (std::vector<TDeviceEntry>{{"etherdream", 1}}));
    EXPECT_EQ(reader.ShowInfo, U"info \U0001F600");
    EXPECT_EQ(reader.EndMarker, 900);
    // The whole show runs from the earliest start to the latest end.
    EXPECT_EQ(again.MasterScene->Start, 300);
    EXPECT_EQ(again.MasterScene->Length, 2400 - 300);
    EXPECT_FALSE(reader.Changed);
}

// Characters outside the code page send the text to tag 51 instead of 50, and it reads back
// unchanged.
TEST_F(ShowFileFixture, TextOutsideTheCodePageGoesToTag51) {
    TScene* s = show.Tracks[0]->AddScene();
    s->SetText(U"\u0100\u4e2d");
    const auto b = file.ShowBytes(TSaveMode::Full);
    const auto tags = Tags(b);
    EXPECT_NE(std::find(tags.begin(), tags.end(), 51), tags.end());
    EXPECT_EQ(std::find(tags.begin(), tags.end(), 50), tags.end());
    TTimeline again;
    TShowFile reader(again);
    reader.LoadShowBytes(b, "", TLoadMode::Plain);
    EXPECT_EQ(again.Tracks[0]->Scenes[0]->Text(), U"\u0100\u4e2d");
}

// Hand-made files: chunk by chunk.
struct Builder {
    TChunkWriter w;
    Builder& Track() {
        w.WriteHeader(42, 1), w.WriteU8(0), w.WriteU8(0);
        return *this;
    }
    Builder& Scene(int32_t start, int32_t length, int32_t kind = 2) {
        w.WriteHeader(10, 512);
        w.WriteZeros(256);
        for (int32_t v : {0, 0, start, length, kind, 10, 0})
            w.WriteI32(v);
        w.WriteZeros(228);
        return *this;
    }
    Builder& Effect(uint8_t smoothStart, int32_t exportParameter, int32_t frameRepeat) {
        w.WriteHeader(21, 528);
        std::vector<uint8_t> r(528, 0);
        r[484] = smoothStart;
        for (int i = 0; i < 4; ++i)
            r[size_t(488 + i)] = uint8_t(uint32_t(exportParameter) >> (8 * i));
        for (int i = 0; i < 4; ++i)
            r[size_t(472 + i)] = uint8_t(uint32_t(frameRepeat) >> (8 * i));
        w.WriteBytes(r.data(), r.size());
        return *this;
    }
    Builder& Raw(int32_t tag, std::vector<uint8_t> payload, int32_t size = -1) {
        w.WriteHeader(tag, uint32_t(size < 0 ? int32_t(payload.size()) : size));
        w.WriteBytes(payload.data(), payload.size());
        return *this;
    }
};

// A smooth-start byte of 1 reads as off and 2 as on, and a frame repeat of 0 as 1. The first
// scene's 500 reads as 5000 while the second's 900, followed by a zeroed tag-24 record, stays 900.
TEST_F(ShowFileFixture, StoredValuesReadAsStoredFilesMeanThem) {
    Builder b;
    b.Track().Scene(0, 100).Effect(1, 500, 0).Scene(100, 100).Effect(2, 900, 5);
    b.Raw(24, std::vector<uint8_t>(256, 0));
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    auto& scenes = show.Tracks[0]->Scenes;
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_FALSE(scenes[0]->Effect->SmoothStart());
    EXPECT_EQ(scenes[0]->Effect->ExportParameter, 5000);
    EXPECT_EQ(scenes[0]->Effect->FrameRepeat, 1);
    EXPECT_TRUE(scenes[1]->Effect->SmoothStart());
    EXPECT_EQ(scenes[1]->Effect->ExportParameter, 900);
    EXPECT_EQ(scenes[1]->Effect->FrameRepeat, 5);
    // Zeros in the extension record read as 1.
    EXPECT_EQ(scenes[1]->Effect->SizeZRepeat, 1.0);
}

// Tag 40 opens a used track and 41 an unused one. The older effect record 20 leaves the rotation
// centre at 2048, and tags 240 and 310 give the older label and projector.
TEST_F(ShowFileFixture, OlderTagsStillRead) {
    auto z = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    Builder b;
    b.Raw(40, {}).Scene(0, 100);
    std::vector<uint8_t> older(528, 0);
    older[400] = 1; // rotation centres of the older record are not used
    b.Raw(20, older);
    b.Raw(45, {1}).Raw(240, z(std::string("Old", 4)));
    b.Raw(41, {1}).Scene(50, 100).Raw(310, z(std::string("Old", 4)));
    std::vector<uint8_t> device = z(std::string("drv", 4));
    device.insert(device.end(), {7, 0, 0, 0});
    b.Raw(316, device).Raw(311, device).Raw(317, {});
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    ASSERT_EQ(show.Tracks.size(), 2u);
    EXPECT_TRUE(show.Tracks[0]->UseTrack);
    EXPECT_FALSE(show.Tracks[1]->UseTrack);
    EXPECT_EQ(double(show.Tracks[0]->Scenes[0]->Effect->RotCentre[0].X), 2048);
    ASSERT_EQ(show.Tracks[0]->EffectTracks.size(), 1u);
    EXPECT_FALSE(show.Tracks[0]->EffectTracks[0]->UseTrack);
    EXPECT_EQ(show.Tracks[0]->Label(), "Old");
    // 311 sets the one device, 317 adds the standard output.
    EXPECT_EQ(show.FindProjector("Old")->Devices, (std::vector<TDeviceEntry>{{"drv", 7}, {}}));
}

// Tags 999 and 30 are skipped without losing the scene after them. Bytes appended after a package
// are ignored, so the second load still has one track of two scenes.
TEST_F(ShowFileFixture, UnknownChunksAreSkippedAndPackagesUnwrapped) {
    Builder b;
    b.Track().Scene(0, 100).Raw(999, {1, 2, 3}).Raw(30, {}).Scene(200, 100);
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    EXPECT_EQ(show.Tracks[0]->Scenes.size(), 2u);

    auto packaged = PackageShow(b.w.Data);
    Builder tail;
    tail.Track().Scene(500, 100);
    packaged.insert(packaged.end(), tail.w.Data.begin(), tail.w.Data.end());
    file.LoadShowBytes(packaged, "", TLoadMode::Plain);
    ASSERT_EQ(show.Tracks.size(), 1u);
    EXPECT_EQ(show.Tracks[0]->Scenes.size(), 2u);
}

// LayoutSteps counts row layouts, so the bound shows each row laid out at most twice instead of
// once per track read.
TEST_F(ShowFileFixture, ManyTracksLoadInWorkLinearInTheirNumber) {
    // Each track with an effect track, played on a projector of its own that the show lists, as
    // the many-tracks seed of the show fuzzer has them.
    constexpr int32_t tracks = 10000;
    Builder b;
    for (int32_t i = 0; i < tracks; ++i) {
        const std::string name = "P" + std::to_string(i);
        std::vector<uint8_t> z(name.begin(), name.end());
        z.push_back(0);
        b.Track().Raw(45, {0}).Raw(242, z).Raw(310, z);
    }
    const int64_t before = show.LayoutSteps();
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    ASSERT_EQ(show.Tracks.size(), size_t(tracks));
    // Every row laid out once or twice, not once for each track read.
    EXPECT_LE(show.LayoutSteps() - before, 2 * 2 * tracks);
    const TTrack& last = *show.Tracks.back();
    EXPECT_EQ(last.Top, (tracks - 1) * (TTrack::RowHeight + TTrack::EffectRowHeight));
    EXPECT_EQ(last.Label(), "P9999");
    ASSERT_GE(show.Projectors.size(), size_t(tracks));
    EXPECT_EQ(show.Projectors[0]->Name, "P0");
    EXPECT_EQ(show.Projectors[tracks - 1]->Name, "P9999");
}

// Each load replaces the show, so the scene count is that case's alone. A size past the end, a
// negative size or a cut record stops reading, and the scene read before it stays. Huge collection
// or effect counts do not stop a later scene from loading.
TEST_F(ShowFileFixture, BadInputStopsCleanlyOrRecordsAndGoesOn) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t scenes;
    };
    auto withScene = [](auto&& more) {
        Builder b;
        b.Track().Scene(0, 100);
        more(b);
        return b.w.Data;
    };
    std::vector<Case> cases = {
        {"size past the end", withScene([](Builder& b) {
             b.Raw(999, {1, 2}, 1000);
         }),
         1},
        {"negative size", withScene([](Builder& b) { b.Raw(10, {}, -16); }), 1},
        {"scene cut short", withScene([](Builder& b) { b.Raw(10, std::vector<uint8_t>(100, 0)); }), 1},
        {"track chunk cut short", withScene([](Builder& b) { b.w.WriteHeader(42, 1), b.w.WriteU8(0); }), 1},
        {"collection cut short", withScene([](Builder& b) {
             b.Raw(46, {0, 1, 0, 0, 0}).Raw(60, {1, 2}, 32);
         }),
         1},
        {"text without a zero", withScene([](Builder& b) {
             b.Raw(50, {'a', 'b'});
         }),
         1},
        {"a billion collections", withScene([](Builder& b) {
             b.Raw(46, {0, 0xff, 0xff, 0xff, 0x7f}).Raw(60, std::vector<uint8_t>(33, 0), 32);
         }),
         1},
        {"a billion effects and a scene after them", withScene([](Builder& b) {
             std::vector<uint8_t> c(33, 0);
             c[9] = c[10] = c[11] = 0x7f;
             b.Raw(46, {0, 1, 0, 0, 0}).Raw(60, c, 32).Raw(70, std::vector<uint8_t>(13, 0)).Raw(72, {1});
             b.Scene(300, 100);
         }),
         2},
        {"packaged chunk longer than the file", PackageShow(withScene([](Builder&) {})), 1},
        {"header cut short", withScene([](Builder& b) { b.w.WriteZeros(7); }), 1},
    };
    // Case 8 is the packaged one; byte 8 is the low byte of its header's size field.
    cases[8].bytes[8] = 0xff; // the package claims more than there is
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file.LoadShowBytes(c.bytes, "", TLoadMode::Plain);
        size_t n = 0;
        for (auto& t : show.Tracks)
            n += t->Scenes.size();
        EXPECT_EQ(n, c.scenes);
    }
    // A scene record cut short records error 113.
    Builder b;
    b.Track().Scene(0, 100).Raw(10, std::vector<uint8_t>(100, 0));
    Errors().Clear();
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    EXPECT_EQ(Errors().Code(), 113);
}

// A show length of 500000 becomes 360000, and both markers become 360000 too. The font name keeps
// only its last path part, and error 126 is recorded.
TEST_F(ShowFileFixture, LengthMarkersAndFontNamesAreKeptInBounds) {
    Builder b;
    std::vector<uint8_t> length(512, 0);
    auto put = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            length[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    put(0, -5), put(4, 500000), put(8, 10);
    std::vector<uint8_t> font = {1, 0, 0, 0, 12, 0, 0, 0, 0, 0};
    for (char c : std::string("../../etc/passwd"))
        font.push_back(uint8_t(c));
    font.push_back(0);
    b.Track().Raw(550, length).Raw(540, font);
    Errors().Clear();
    file.LoadShowBytes(b.w.Data, "", TLoadMode::Plain);
    EXPECT_EQ(show.ShowLength, 360000);
    EXPECT_EQ(file.BeginMarker, 360000);
    EXPECT_EQ(file.EndMarker, 360000);
    EXPECT_EQ(file.Font.Name, "passwd");
    EXPECT_EQ(Errors().Code(), 126);
}

// Export stores the framelist relative to the show, so a copy beside the show is opened. Once that
// copy is gone, the last query is an Ask for the bare name, and the scene keeps no source.
TEST_F(ShowFileFixture, FramelistsAreFoundBesideTheShowAndAskedForLast) {
    TTrack* t = show.Tracks[0].get();
    std::filesystem::create_directories(dir / "shows");
    t->AddScene(&source, 0, 0);
    const std::string path = dir / "shows/x.shw";
    ASSERT_TRUE(file.SaveShow(path, TSaveMode::Export));
    // Exported as ".\a.flx": found beside the show once the framelist lies there.
    TNamedSource copy(dir / "shows/a.flx", 4);
    TTimeline again;
    TShowFile reader(again);
    reader.FindFramelist = [&](const TFramelistQuery& q) -> IFrameSource* {
        asked.push_back(q);
        return q.Kind == TFramelistQuery::Open && q.File == copy.Path ? &copy : nullptr;
    };
    ASSERT_TRUE(reader.LoadShow(path));
    EXPECT_EQ(again.Tracks[0]->Scenes[0]->Source.load(), &copy);
    std::filesystem::remove(copy.Path);
    asked.clear();
    ASSERT_TRUE(reader.LoadShow(path));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().Kind, TFramelistQuery::Ask);
    EXPECT_EQ(asked.back().File, "a.flx");
    EXPECT_EQ(again.Tracks[0]->Scenes[0]->Source.load(), nullptr);
}

// A save into a missing folder fails with code 7 in the status, leaving the file name and the
// unsaved flag as they were.
TEST_F(ShowFileFixture, FailedSaveKeepsTheOldFileAndSaysSo) {
    const std::string path = dir / "show.shw";
    WriteBytes(path, {1, 2, 3});
    std::string status;
    file.OnStatus = [&](const std::string& s) { status = s; };
    file.Changed = true;
    const std::string before = file.FileName;
    ASSERT_FALSE(file.SaveShow(dir / "no/such/folder/show.shw"));
    EXPECT_EQ(status, "An error (7) occured while saving");
    EXPECT_TRUE(file.Changed);
    EXPECT_EQ(file.FileName, before);

    // A save into the temporary folder through the dialog lands in the program folder.
    std::string told;
    file.OnMessage = [&](const std::string& text, const std::string& caption) {
        told = caption + ": " + text;
    };
    // The program folder is set only for this save and cleared after it, since it is global.
    SetFolder(TFolder::Program, dir.Path().string());
    TShowSaveOptions fromDialog;
    fromDialog.FromDialog = true;
    EXPECT_TRUE(file.SaveShow(dir / "t_m_p_/x.shw", TSaveMode::Full, fromDialog));
    SetFolder(TFolder::Program, "");
    EXPECT_EQ(file.FileName, dir / "x.shw");
    EXPECT_EQ(told, "Incorrect folder: An incorrect foldername occured, the show was saved in " +
                        dir.Path().string());

    // With backups on, the old bytes move to show.~shw before the new show is written.
    Settings().backups = true;
    ASSERT_TRUE(file.SaveShow(path));
    EXPECT_EQ(ReadBytes(dir / "show.~shw"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(file.Changed);

    // A backup that cannot be made stops the save: the old show stays and stays unsaved.
    const auto saved = ReadBytes(path);
    std::filesystem::remove(dir / "show.~shw");
    // A folder with content at the backup's name makes the backup fail, so the save stops.
    std::filesystem::create_directories(dir / "show.~shw/taken");
    file.Changed = true;
    show.Tracks[0]->AddScene();
    EXPECT_FALSE(file.SaveShow(path));
    EXPECT_EQ(ReadBytes(path), saved);
    EXPECT_TRUE(file.Changed);
    // The dot in the folder name is not taken for an extension: ".~" is appended to the whole
    // name.
    EXPECT_EQ(BackupName("a/b.c/d"), "a/b.c/d.~");
}

// A framelist whose name is asked while the play thread records an error of its own (191, a
// frame out of range), as happens when a show is saved while it plays.
class TPlayingSource : public TNamedSource {
public:
    using TNamedSource::TNamedSource;
    // Records error 191 each time its name is asked, as the play thread would.
    std::string GetFileName() const override {
        RecordError(191);
        return Path;
    }
};

// Error 191 from the framelist neither fails the save nor shows in ShowBytes's error result, which
// stays 0.
TEST_F(ShowFileFixture, ErrorsOfPlaybackDuringASaveAreNotTheSavesErrors) {
    TPlayingSource playing(dir / "b.flx", 3);
    show.Tracks[0]->AddScene(&playing, 0, 0);
    file.Changed = true;
    const TResult saved = file.SaveShow(dir / "playing.shw");
    EXPECT_TRUE(saved) << saved.Message;
    EXPECT_FALSE(file.Changed);
    EXPECT_EQ(file.FileName, dir / "playing.shw");

    int32_t error = -1;
    file.ShowBytes(TSaveMode::Export, TShowSaveOptions(), &error);
    EXPECT_EQ(error, 0);
}

} // namespace
} // namespace corva
