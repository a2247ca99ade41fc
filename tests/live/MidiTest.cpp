/*
 * Drives the player's MIDI handling with hand-built messages. Note on and off pick and stop slots
 * through either the offset rule or the per-channel note map, and learning and programming fill
 * that map from one key. The pitch wheel and controllers carry out selectable actions on the
 * current effect or on the player. The fixture loads slots 0, 10, 11 and 20 and shows the player,
 * and the tests call HandleMidi directly, so no device is needed. A map value v selects slot v -
 * 1, and 0 stops.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "live/LivePlayer.h"
#include "tests/live/LiveTestSupport.h"

namespace corva {
namespace {

// The channel sits in the low four bits of the status byte: 0x90 note on, 0x80 note off, 0xE0
// pitch bend, 0xB0 controller.
TMidiMessage On(int ch, int note, int vel = 100) {
    return {uint8_t(0x90 | ch), uint8_t(note), uint8_t(vel)};
}
TMidiMessage Off(int ch, int note) {
    return {uint8_t(0x80 | ch), uint8_t(note), 0};
}
TMidiMessage Pitch(int ch, int v) {
    // Only the coarse byte of the pitch bend is set, so the wheel reads 0 to 127 with 64 in the
    // middle.
    return {uint8_t(0xE0 | ch), 0, uint8_t(v)};
}
TMidiMessage Cc(int ch, int controller, int v) {
    return {uint8_t(0xB0 | ch), uint8_t(controller), uint8_t(v)};
}

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file = test::WriteNumberedFramelist(dir, "two.FLC", 2);
        for (int s : {0, 10, 11, 20})
            ASSERT_TRUE(player.LoadSlot(s, file).Ok);
        player.Show();
    }
    TLiveEffect& Effect(int s) { return *player.Slot(s)->LiveEffect; }
    test::ScratchDir dir;
    TLivePlayer player;
};

TEST_F(MidiTest, OffsetModeNotes) {
    ASSERT_TRUE(player.OffsetMode);
    player.HandleMidi(On(0, 60)); // 60 mod 49 = 11: slot 10
    EXPECT_EQ(player.CurrentSlot(), 10);
    // The label shows channel, note, velocity and the kind of message.
    EXPECT_EQ(player.KeyLabel, "Key: Ch 0 Note 60 Val 100  On");
    // 49 mod 49 is 0, the stop value.
    player.HandleMidi(On(0, 49));
    EXPECT_EQ(player.CurrentSlot(), -1);
    player.Offset = -10;
    player.HandleMidi(On(0, 5)); // (-10 + 5) mod 49 < 0: nothing
    EXPECT_EQ(player.CurrentSlot(), -1);
    // -10 + 21 = 11: slot 10 again.
    player.HandleMidi(On(0, 21));
    EXPECT_EQ(player.CurrentSlot(), 10);
    player.HandleMidi(On(3, 22)); // another channel
    EXPECT_EQ(player.CurrentSlot(), 10);
    player.AnyChannel = true;
    // With AnyChannel, channel 3's note 22 gives -10 + 22 = 12: slot 11.
    player.HandleMidi(On(3, 22));
    EXPECT_EQ(player.CurrentSlot(), 11);
}

TEST_F(MidiTest, NoteOffStopsItsSlotUnlessHeld) {
    player.HandleMidi(On(0, 11)); // slot 10
    player.HandleMidi(On(0, 12)); // another key simply switches
    EXPECT_EQ(player.CurrentSlot(), 11);
    player.HandleMidi(Off(0, 11)); // the first key's release leaves the new slot playing
    EXPECT_EQ(player.CurrentSlot(), 11);
    player.HandleMidi(On(0, 12, 0)); // velocity 0 is a release
    EXPECT_EQ(player.CurrentSlot(), -1);
    EXPECT_EQ(player.KeyLabel, "Key: Ch 0 Note 12 Val 0  Off");
    player.Hold = true;
    player.HandleMidi(On(0, 12));
    player.HandleMidi(Off(0, 12));
    EXPECT_EQ(player.CurrentSlot(), 11);
}

TEST_F(MidiTest, LearnMapsTheKeyboardFromTheLeftmostKey) {
    // The pressed key becomes the leftmost: its channel becomes Channel, Offset becomes 49 minus
    // the note (49 - 36 = 13), and the 49 keys from it map to 0 through 48, the first one
    // stopping.
    player.StartLearn();
    player.HandleMidi(On(2, 36));
    EXPECT_FALSE(player.Learning());
    EXPECT_EQ(player.Channel, 2);
    EXPECT_EQ(player.Offset, 13);
    const auto& map = player.NoteMap[2];
    EXPECT_EQ(map[36], 0);
    EXPECT_EQ(map[37], 1);
    EXPECT_EQ(map[84], 48);
    EXPECT_EQ(map[85], 0); // untouched
    EXPECT_EQ(player.NoteMap[1][37], 0);
    // In offset mode the learned offset gives the same slots as the map.
    for (int note : {36, 37, 60, 84})
        EXPECT_EQ((player.Offset + note) % 49, map[size_t(note)]) << note;

    // A high key: notes above 127 are not set; the offset stays consistent.
    player.AnyChannel = true;
    player.StartLearn();
    player.HandleMidi({0x95, 0x80, 1}); // a data byte of 128 teaches nothing
    EXPECT_TRUE(player.Learning());
    // Note 100 gives Offset 49 - 100 = -51; the keys from 100 reach only 127, value 27, and with
    // AnyChannel both channel 0 and channel 9 get the map.
    player.HandleMidi(On(5, 100));
    EXPECT_EQ(player.NoteMap[0][100], 0);
    EXPECT_EQ(player.NoteMap[9][127], 27);
    EXPECT_EQ((player.Offset + 127) % 49, 27);
}

TEST_F(MidiTest, ProgramAssignsKeys) {
    // Slots are given in ascending order from the pressed key: 70, 71 and 72 get slots 0, 11 and
    // 20, stored as slot plus one; programming also leaves offset mode and marks the keys changed.
    player.StartProgram(TProgramKind::AssignSlots, {20, 0, 11});
    player.HandleMidi(On(1, 70));
    EXPECT_FALSE(player.Programming());
    EXPECT_FALSE(player.OffsetMode);
    EXPECT_TRUE(player.KeysChanged);
    EXPECT_EQ(player.NoteMap[1][70], 1);
    EXPECT_EQ(player.NoteMap[1][71], 12);
    EXPECT_EQ(player.NoteMap[1][72], 21);
    EXPECT_EQ(player.NoteMap[0][71], -1);

    player.StartProgram(TProgramKind::StopKey);
    // StopKey stores 0 for that key, on the pressing channel only.
    player.HandleMidi(On(1, 40));
    EXPECT_EQ(player.NoteMap[1][40], 0);
    EXPECT_EQ(player.NoteMap[4][40], -1);

    // Out of offset mode, only the map of Channel is used.
    player.Channel = 1;
    player.HandleMidi(On(1, 72));
    EXPECT_EQ(player.CurrentSlot(), 20);
    player.HandleMidi(On(0, 72)); // another channel is ignored
    player.HandleMidi(On(1, 40));
    EXPECT_EQ(player.CurrentSlot(), -1);
}

TEST_F(MidiTest, InvalidMessagesDoNothing) {
    player.StartProgram(TProgramKind::StopKey);
    // A system real-time byte, a byte with no status bit and a note above 127: none of them
    // finishes programming.
    for (TMidiMessage m :
         {TMidiMessage{0xF8, 0, 0}, TMidiMessage{0x3C, 0x40, 0}, TMidiMessage{0x90, 200, 100}})
        player.HandleMidi(m);
    EXPECT_TRUE(player.Programming());
    player.CancelLearn();
    player.HandleMidi({0x90, 200, 100});
    EXPECT_EQ(player.CurrentSlot(), -1);
}

TEST_F(MidiTest, PitchWheelActions) {
    player.SelectSlot(0);
    TLiveEffect& e = Effect(0);
    const double twoPi = 2 * std::numbers::pi;
    // For wheel value v, rotation speeds are (v x 0.05 / 64 - 0.05) x 10, so 0 gives -0.5 and 64
    // gives 0. Angles are (v - 64) x 2 pi / 127. Sine speed has no factor 10, sine amplitude is
    // (200v - 12800) / 127, and intensity runs from 0 to 1.
    const struct {
        int action, value;
        TShared<double>* field;
        double want;
    } cases[] = {
        {ActionRotXSpeed, 0, &e.SpeedX, -0.5},
        {ActionRotYSpeed, 64, &e.SpeedY, 0},
        {ActionRotZSpeed, 127, &e.SpeedZ, (127 * 0.05 / 64 - 0.05) * 10},
        {ActionRotXPos, 127, &e.AngleX, 63 * twoPi / 127},
        {ActionRotZPos, 0, &e.AngleZ, -64 * twoPi / 127},
        {ActionSineSpeed, 0, &e.SineSpeed, -0.05},
        {ActionSinePos, 127, &e.SineAmplitude, (200.0 * 127 - 12800) / 127},
        {ActionIntensity, 127, &player.IntensityFactor, 1},
        {ActionIntensity, 0, &player.Clock.Intensity, 0},
    };
    for (const auto& c : cases) {
        player.PitchAction = c.action;
        player.HandleMidi(Pitch(0, c.value));
        EXPECT_NEAR(double(*c.field), c.want, 1e-12) << c.action;
    }
    player.PitchAction = ActionPlaySpeed;
    player.HandleMidi(Pitch(0, 0));
    EXPECT_EQ(e.PicRep, 6);
    Settings().scanspeed = 11000;
    player.PitchAction = ActionScanSpeed;
    player.HandleMidi(Pitch(0, 127));
    // A full wheel scans at the configured speed, factor 1; zero gives 1000 / scanspeed, here 1000
    // / 11000.
    EXPECT_DOUBLE_EQ(player.ScanSpeedFactor, 1);
    player.HandleMidi(Pitch(0, 0));
    EXPECT_DOUBLE_EQ(player.ScanSpeedFactor, 1000.0 / 11000);
    // Restores the shared settings for the other tests.
    Settings().scanspeed = TSettingsValues().scanspeed;

    // Other channels are ignored, except for "by channel": channel 5 performs action 11.
    player.PitchAction = ActionRotXSpeed;
    player.HandleMidi(Pitch(3, 127));
    // Channel 3 is ignored: SpeedX keeps the -0.5 set above.
    EXPECT_DOUBLE_EQ(e.SpeedX, -0.5);
    player.PitchAction = ActionByChannel;
    // By channel, the action is 16 minus the channel, at most 14: channel 5 gives 11, z speed, at
    // -0.5 here.
    player.HandleMidi(Pitch(5, 0));
    EXPECT_DOUBLE_EQ(e.SpeedZ, -0.5);
    player.HandleMidi(Pitch(0, 0)); // 16 - 0 is limited to 14: sine amplitude
    EXPECT_NEAR(e.SineAmplitude, -12800.0 / 127, 1e-12);

    // "select control (1) effect": the wheel chooses control 1's action.
    player.PitchAction = ActionSelectOther;
    // The chosen action is the value divided by 8: 75 / 8 = 9.
    player.HandleMidi(Pitch(0, 9 * 8 + 3));
    EXPECT_EQ(player.ControlActions[1], 9);

    // Without a slot that plays, the effect actions do nothing.
    player.Stop();
    player.PitchAction = ActionRotYSpeed;
    player.HandleMidi(Pitch(0, 127));
    // SpeedY keeps the 0 that the wheel at 64 set above.
    EXPECT_DOUBLE_EQ(e.SpeedY, 0);
}

TEST_F(MidiTest, LearnedControllersDriveTheirControls) {
    player.SelectSlot(0);
    TLiveEffect& e = Effect(0);
    player.ControlAction(1) = ActionSineSpeed;
    player.ControlAction(4) = ActionRotYSpeed;
    player.ControlAction(7) = ActionSinePos;

    // Unlearned, every controller reaches control 1.
    player.HandleMidi(Cc(0, 74, 0));
    // Controller 74 is unlearned, so it reaches control 1 (sine speed), and 0 gives -0.05.
    EXPECT_DOUBLE_EQ(e.SineSpeed, -0.05);
    EXPECT_EQ(player.KeyLabel, "Key: Ch 0 Note 74 Val 0  Cntrl");

    player.StartControlLearn(4);
    EXPECT_EQ(player.KeyLabel, "Turn dial/wheel");
    player.HandleMidi(Cc(0, 74, 10)); // teaches only
    EXPECT_EQ(player.LearningControl(), 0);
    EXPECT_EQ(player.ControlNotes[4], 74);
    EXPECT_DOUBLE_EQ(e.SineSpeed, -0.05);
    player.HandleMidi(Cc(0, 74, 0));
    EXPECT_DOUBLE_EQ(e.SpeedY, -0.05); // no factor 10 from a control
    EXPECT_EQ(player.ControlForController(74), 4);

    // The same dial learned for control 7 leaves control 4; controller 0 frees a control.
    player.StartControlLearn(7);
    // Learning 74 for control 7 takes it away from control 4.
    player.HandleMidi(Cc(0, 74, 5));
    EXPECT_EQ(player.ControlNotes[4], 0);
    EXPECT_EQ(player.ControlForController(74), 7);
    player.HandleMidi(Cc(0, 74, 127));
    // A control's sine amplitude uses (300v - 19200) / 127, a wider range than the wheel's 200.
    EXPECT_NEAR(e.SineAmplitude, (300.0 * 127 - 19200) / 127, 1e-12);
    player.StartControlLearn(7);
    // Learning controller 0 frees control 7, so 74 falls back to control 1, like any unlearned
    // controller.
    player.HandleMidi(Cc(0, 0, 5));
    EXPECT_EQ(player.ControlForController(74), 1);
    EXPECT_EQ(player.ControlForController(0), 1);

    // A control's "select pitch effect" chooses the wheel's action.
    player.ControlAction(1) = ActionSelectOther;
    player.HandleMidi(Cc(0, 20, 127));
    // 127 / 8 = 15 becomes the wheel's action.
    EXPECT_EQ(player.PitchAction, 15);
    // The learned numbers go to the settings and come back.
    TSettingsValues s;
    player.ControlNotes[2] = 33;
    // The settings carry both the learned controller numbers and the control actions into the
    // other player.
    player.WriteSettings(s);
    TLivePlayer other;
    other.ReadSettings(s);
    EXPECT_EQ(other.ControlForController(33), 2);
    EXPECT_EQ(other.ControlAction(4), ActionRotYSpeed);
}

} // namespace
} // namespace corva
