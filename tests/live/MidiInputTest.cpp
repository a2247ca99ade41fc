/*
 * Checks the MIDI input. Raw messages queued by Deliver reach the player only when Poll drains
 * them, and a queue that nobody drains keeps only its newest messages. A machine without an ALSA
 * sequencer switches MIDI off with an error. With a sequencer, the chosen device among several is
 * opened and its note selects a slot. The tests that need the sequencer, or its absence, skip by
 * checking its device node.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <RtMidi.h>
#include <gtest/gtest.h>

#include "core/Error.h"
#include "live/LivePlayer.h"
#include "live/MidiInput.h"
#include "tests/live/LiveTestSupport.h"

namespace corva {
namespace {

bool HaveSequencer() {
    return std::filesystem::exists("/dev/snd/seq");
}

TEST(MidiInput, QueuedMessagesReachThePlayerOnPoll) {
    test::ScratchDir dir;
    TMidiInput input;
    TLivePlayer player;
    ASSERT_TRUE(player.LoadSlot(3, test::WriteNumberedFramelist(dir, "f.FLC", 1)).Ok);
    player.SetMidiInput(&input);
    int woken = 0;
    input.Arrived = [&] { ++woken; };
    const unsigned char on[] = {0x90, 4, 100};
    // Note on, channel 0, note 4: in offset mode with offset 0 that selects slot 3.
    input.Deliver(on, sizeof on);
    EXPECT_EQ(player.CurrentSlot(), -1); // nothing happens before the window's loop drains
    // Poll drains the queue and hands each message to the player.
    player.Poll();
    EXPECT_EQ(player.CurrentSlot(), 3);
    // Arrived ran once for the one delivery.
    EXPECT_EQ(woken, 1);

    // A window that does not drain loses the oldest messages, not its memory.
    for (size_t i = 0; i < TMidiInput::kMaxQueued + 10; ++i) {
        // kMaxQueued + 10 controller messages: the ten oldest are dropped, so the last one drained
        // is number kMaxQueued + 9.
        const unsigned char cc[] = {0xB0, 1, uint8_t(i % 128)};
        input.Deliver(cc, sizeof cc);
    }
    std::vector<TMidiMessage> got;
    EXPECT_EQ(input.Drain(got), TMidiInput::kMaxQueued);
    EXPECT_EQ(got.back().Data2, (TMidiInput::kMaxQueued + 9) % 128);
}

TEST(MidiInput, WithoutASequencerMidiSwitchesOff) {
    if (HaveSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
    Errors().Clear();
    TMidiInput input;
    EXPECT_FALSE(input.Available());
    EXPECT_NE(input.Error().find("MIDI is switched off"), std::string::npos) << input.Error();
    EXPECT_EQ(Errors().Code(), 148);
    EXPECT_TRUE(input.DeviceNames().empty());
    EXPECT_FALSE(input.Open("anything").Ok);

    TLivePlayer player;
    player.UseMidi = true;
    // The stale name shows that StartMidi clears the device list when it fails.
    std::vector<std::string> devices{"stale"};
    const TResult r = player.StartMidi(input, devices);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, input.Error());
    // A failed start turns UseMidi off and returns the input's own error text.
    EXPECT_FALSE(player.UseMidi);
    EXPECT_TRUE(devices.empty());
    Errors().Clear();
}

// The real input path: two virtual keyboards on the sequencer; the selected one (not the last
// listed) is opened, and its notes arrive through the queue.
TEST(MidiInput, SelectedDeviceDeliversThroughTheSequencer) {
    if (!HaveSequencer())
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq): the real MIDI input path is not tested";
    test::ScratchDir dir;
    // Two output clients, each with a port named keys, so only the client name tells them apart.
    RtMidiOut first(RtMidi::LINUX_ALSA, "corva-test-first"), second(RtMidi::LINUX_ALSA, "corva-test-second");
    first.openVirtualPort("keys");
    second.openVirtualPort("keys");
    TMidiInput input;
    ASSERT_TRUE(input.Available()) << input.Error();
    TLivePlayer player;
    ASSERT_TRUE(player.LoadSlot(3, test::WriteNumberedFramelist(dir, "f.FLC", 1)).Ok);
    ASSERT_TRUE(player.LoadSlot(7, test::WriteNumberedFramelist(dir, "g.FLC", 1)).Ok);
    std::vector<std::string> devices;
    player.StartMidi(input, devices);
    std::string wanted;
    for (const auto& d : devices)
        if (d.find("corva-test-first") != std::string::npos) wanted = d;
    ASSERT_FALSE(wanted.empty());
    ASSERT_TRUE(player.SelectMidiDevice(wanted).Ok);
    EXPECT_EQ(input.OpenDevice(), wanted);

    const std::vector<unsigned char> other{0x90, 8, 100}, mine{0x90, 4, 100};
    // The unselected device sends first; its note 8 would pick slot 7, so slot 3 shows only the
    // opened device was heard.
    second.sendMessage(&other);
    first.sendMessage(&mine);
    // Polls for up to two seconds while the note travels through the sequencer.
    for (int i = 0; i < 200 && player.CurrentSlot() < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        player.Poll();
    }
    EXPECT_EQ(player.CurrentSlot(), 3);
    player.StopMidi();
    EXPECT_FALSE(input.IsOpen());
}

} // namespace
} // namespace corva
