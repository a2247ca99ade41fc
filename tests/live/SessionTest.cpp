#include <fstream>

#include <gtest/gtest.h>

#include "core/TextTable.h"
#include "live/LivePlayer.h"
#include "tests/live/LiveTestSupport.h"

namespace corva {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        two = test::WriteNumberedFramelist(dir, "two.FLC", 2);
        three = test::WriteNumberedFramelist(dir, "three.FLC", 3);
    }
    test::ScratchDir dir;
    std::string two, three;
};

TEST_F(SessionTest, SessionWithKeysRoundTrips) {
    TLivePlayer a;
    ASSERT_TRUE(a.LoadSlot(0, two).Ok);
    ASSERT_TRUE(a.LoadSlot(30, three).Ok);
    TLiveEffect& e = *a.Slot(30)->LiveEffect;
    e.PreSizeX = 80, e.PreSizeY = 90, e.PrePosX = -5, e.PrePosY = 7;
    e.PostSizeX = 150, e.PostSizeY = 60, e.PostPosX = 12, e.PostPosY = -12;
    e.SpeedX = 0.25, e.SpeedY = -0.125, e.SpeedZ = 0.03, e.SineSpeed = -0.04;
    e.PicRep = -3, e.ChangeColor = LiveColourSingle, e.Color = 0x12AB34, e.RainbowRepeat = 4;
    e.StepsX = 9, e.StepsY = 2, e.StepsZ = 18, e.Flash = 5;
    a.OffsetMode = false;
    a.NoteMap[3][60] = 31;
    a.NoteMap[15][127] = -1;
    a.KeysChanged = true;
    const std::string file = dir / "set.kvs";
    ASSERT_TRUE(a.SaveSession(file, true).Ok);
    EXPECT_FALSE(a.SessionChanged);
    EXPECT_FALSE(a.KeysChanged);

    TLivePlayer b;
    b.SelectSlot(0);
    ASSERT_TRUE(b.OpenSession(file).Ok) << b.OpenSession(file).Describe();
    EXPECT_EQ(b.CurrentSlot(), -1); // opening stops
    EXPECT_EQ(b.Slot(0)->FileName, two);
    EXPECT_EQ(b.Slot(30)->CellText, "three.FLC");
    EXPECT_EQ(b.Slot(1), nullptr);
    const TLiveEffect& f = *b.Slot(30)->LiveEffect;
    EXPECT_EQ(std::vector<int32_t>({f.PreSizeX, f.PreSizeY, f.PrePosX, f.PrePosY, f.PostSizeX, f.PostSizeY,
                                    f.PostPosX, f.PostPosY, f.PicRep, f.ChangeColor, f.StepsX, f.StepsY,
                                    f.StepsZ, f.Flash}),
              std::vector<int32_t>({80, 90, -5, 7, 150, 60, 12, -12, -3, 1, 9, 2, 18, 5}));
    EXPECT_EQ(uint32_t(f.Color), 0x12AB34u);
    EXPECT_EQ(double(f.RainbowRepeat), 4);
    EXPECT_DOUBLE_EQ(f.SpeedX, 0.25);
    EXPECT_DOUBLE_EQ(f.SpeedY, -0.125);
    EXPECT_DOUBLE_EQ(f.SpeedZ, 0.03);
    EXPECT_DOUBLE_EQ(f.SineSpeed, -0.04);
    EXPECT_EQ(b.NoteMap, a.NoteMap);
    EXPECT_FALSE(b.OffsetMode);
    EXPECT_FALSE(b.SessionChanged);

    // Keys alone, and a session read as a key file.
    const std::string keys = dir / "k.kvk";
    a.NoteMap[0][0] = 48;
    a.OffsetMode = true;
    ASSERT_TRUE(a.SaveKeys(keys).Ok);
    TLivePlayer c;
    c.KeysChanged = true;
    ASSERT_TRUE(c.OpenKeys(keys).Ok);
    EXPECT_EQ(c.NoteMap, a.NoteMap);
    EXPECT_TRUE(c.OffsetMode);
    EXPECT_FALSE(c.KeysChanged);
    ASSERT_TRUE(c.OpenKeys(file).Ok);
    EXPECT_FALSE(c.OffsetMode);
}

TEST_F(SessionTest, OlderAndDamagedSessions) {
    // 14 effect fields (up to picrep); records by their own numbers, whatever their order; a
    // framelist beside the session; a missing one; out-of-range values held to their controls.
    WriteText(
        dir / "old.kvs",
        "** Shows\nnum;file\n5;three.FLC\n2;" + dir / "gone.FLC" + "\n7;" + two + "\n60;" + two + "\n" +
            "** Effects\nnum;presizex;presizey;preposx;preposy;sizex;sizey;posx;posy;speedx;speedy;speedz;"
            "speedsin;picrep\n"
            "7;100;100;0;0;100;100;0;0;9;0;0;0;99\n"
            "5;50;60;1;2;70;80;3;4;0.1;0.2;0.3;0,05;-4\n");
    TLivePlayer p;
    TResult r = p.OpenSession(dir / "old.kvs");
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.File.find("gone.FLC"), std::string::npos) << r.Describe();
    ASSERT_NE(p.Slot(5), nullptr);
    ASSERT_NE(p.Slot(7), nullptr);
    EXPECT_EQ(p.Slot(2), nullptr);
    const TLiveEffect& e = *p.Slot(5)->LiveEffect;
    EXPECT_EQ(std::vector<int32_t>({e.PreSizeX, e.PreSizeY, e.PrePosX, e.PrePosY, e.PostSizeX, e.PostSizeY,
                                    e.PostPosX, e.PostPosY, e.PicRep}),
              std::vector<int32_t>({50, 60, 1, 2, 70, 80, 3, 4, -4}));
    EXPECT_DOUBLE_EQ(e.SpeedZ, 0.3);
    EXPECT_DOUBLE_EQ(e.SineSpeed, 0.05);
    EXPECT_EQ(e.ChangeColor, LiveColourNone); // the colour settings keep their defaults
    EXPECT_EQ(e.StepsX, 1);
    EXPECT_EQ(e.Flash, 0);
    EXPECT_DOUBLE_EQ(p.Slot(7)->LiveEffect->SpeedX, 1);
    EXPECT_EQ(p.Slot(7)->LiveEffect->PicRep, 10);

    // Key files: a slot number the player has not, or below "nothing", reads as nothing.
    std::string keys = "** Keys\n" + std::string(127, ';') + "\n";
    keys += "49;48;-1;0;-7;x\n";
    keys += "1\n";
    WriteText(dir / "bad.kvk", keys);
    ASSERT_TRUE(p.OpenKeys(dir / "bad.kvk").Ok);
    EXPECT_EQ(p.NoteMap[0][0], -1);
    EXPECT_EQ(p.NoteMap[0][1], 48);
    EXPECT_EQ(p.NoteMap[0][3], 0);
    EXPECT_EQ(p.NoteMap[0][4], -1);
    EXPECT_EQ(p.NoteMap[0][5], 0);
    EXPECT_EQ(p.NoteMap[0][6], 0); // empty fields
    EXPECT_EQ(p.NoteMap[1][0], 1);
    // A narrower table names only its first notes.
    WriteText(dir / "narrow.kvk", "** Keys\n;;\n5;6;7\n");
    ASSERT_TRUE(p.OpenKeys(dir / "narrow.kvk").Ok);
    EXPECT_EQ(p.NoteMap[0][2], 7);
    EXPECT_EQ(p.NoteMap[0][3], 0);
    EXPECT_EQ(p.NoteMap[0][4], -1);
    EXPECT_FALSE(p.OpenKeys(dir / "old.kvs").Ok); // no key table
    EXPECT_FALSE(p.OpenSession(dir / "bad.kvk").Ok);
}

TEST_F(SessionTest, SavingRefusesWhatWouldNotReadBack) {
    TLivePlayer p;
    const std::string odd = test::WriteNumberedFramelist(dir, "a;b.FLC", 1);
    ASSERT_TRUE(p.LoadSlot(0, odd).Ok);
    WriteText(dir / "s.kvs", "keep");
    EXPECT_FALSE(p.SaveSession(dir / "s.kvs", false).Ok);
    EXPECT_TRUE(p.SessionChanged);
    EXPECT_EQ(test::ReadBytes(dir / "s.kvs").size(), 4u);
}

// A session loads and plays without a window: a note picks the slot, the wheel and a controller
// change its effect, and the frames step as PicRep says.
TEST_F(SessionTest, SessionPlaysHeadless) {
    {
        TLivePlayer a;
        ASSERT_TRUE(a.LoadSlot(12, three).Ok);
        a.Slot(12)->LiveEffect->PicRep = 1;
        ASSERT_TRUE(a.SaveSession(dir / "play.kvs", false).Ok);
    }
    TLivePlayer p;
    p.Show();
    p.Clock.RangeBegin = 0, p.Clock.RangeEnd = 1000;
    ASSERT_TRUE(p.OpenSession(dir / "play.kvs").Ok);
    p.PitchAction = ActionRotZPos;
    p.ControlAction(1) = ActionSineSpeed;
    ASSERT_TRUE(p.LiveModeOn());

    p.HandleMidi({0x90, 13, 90}); // offset mode: slot 12
    ASSERT_EQ(p.CurrentSlot(), 12);
    p.HandleMidi({0xE0, 0, 64 + 32}); // a quarter turn of z, about
    p.HandleMidi({0xB0, 7, 127});
    EXPECT_GT(p.CurrentEffect()->SineSpeed, 0);

    std::vector<int> frames;
    TVector v, litEnd;
    for (int cycle = 0; cycle < 6; ++cycle) {
        TEffectList* effects = nullptr;
        TFrameObj* f = p.LiveFrame(cycle, effects);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(effects, nullptr);
        frames.push_back(test::FrameNumber(f));
        effects->Prepare(f->GetCount(), cycle);
        for (int32_t k = 0; k < f->GetCount(); ++k) {
            bool blank = false;
            uint8_t intensity = 0;
            effects->ProcessPoint(*f->GetPoint(k), k, f->GetCount(), nullptr, 1, v, blank, intensity);
            if (f->GetPoint(k)->Status != 0) {
                EXPECT_FALSE(blank);
                EXPECT_EQ(intensity, 255);
                litEnd = v;
            }
        }
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    // The lit end of the last frame (x 1300 on the middle line) turned about z by
    // (96 - 64) x 2 pi / 127, a little more than a quarter turn: it stands above or below the middle.
    EXPECT_NEAR(litEnd.X, 2048, 40);
    EXPECT_NEAR(std::abs(litEnd.Y - 2048), 748, 40);
    p.Close();
    EXPECT_FALSE(p.LiveModeOn());
    EXPECT_EQ(p.CurrentSlot(), -1);
}

} // namespace
} // namespace corva
