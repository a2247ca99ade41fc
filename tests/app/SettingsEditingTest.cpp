// The settings dialogs' rules without the dialogs.
#include "app/SettingsEditing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/Settings.h"
#include "output/devices/LaserDevices.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

// Copies the whole settings record before each test and writes it back in the destructor, so a
// test may change global settings freely without leaking them into the next test.
struct SettingsEditing : ::testing::Test {
    TSettingsValues saved = Settings();
    ~SettingsEditing() override { Settings() = saved; }
};

TEST_F(SettingsEditing, EveryOutputFieldTakesEffectAtOnceAndCancelPutsAllBack) {
    // Manual mode keeps the point fields editable. With autoadjust on, the point setters are
    // refused, as the AdjustAutomatically test shows.
    Settings().autoadjust = false;
    // The scan speed starts at 40000, below this maximum, so that lowering the maximum to 20000
    // must pull it down and Cancel must bring 40000 back.
    Settings().scanmax = 50000;
    Settings().scanspeed = 40000;
    TOutputSettingsEdit edit(nullptr);
    int rebuilds = 0, maxima = 0;
    edit.OnPointSettingsChanged = [&] { ++rebuilds; };
    edit.OnScanMaxChanged = [&](int32_t) { ++maxima; };
    // Open records the state that Cancel returns to. The flag is the playing state, which in the
    // device test disables the device list.
    edit.Open(false);
    // This snapshot of the editable fields is what Cancel must restore exactly.
    const TOutputFields before = edit.Fields();
    // The corner factor is not one of the compared fields, so it is saved and checked on its own.
    const double corner = Settings().cornerfactor;

    // The corner repeat also sets the corner factor. For 7 the test pins that derived value at
    // 11.0.
    EXPECT_TRUE(edit.SetCornerRepeat(7));
    EXPECT_EQ(Settings().maxrep, 7);
    EXPECT_DOUBLE_EQ(Settings().cornerfactor, 11.0);
    EXPECT_TRUE(edit.SetFirstRepeat(9));
    EXPECT_TRUE(edit.SetLastRepeat(10));
    EXPECT_TRUE(edit.SetDistance(300)) << "the top of the range is taken";
    EXPECT_TRUE(edit.SetBlankDistance(50));
    EXPECT_TRUE(edit.SetShift(-25));
    // One extra-blanks value is written to both the start and the end blank count.
    EXPECT_TRUE(edit.SetExtraBlanks(3));
    EXPECT_EQ(Settings().startblank, 3);
    EXPECT_EQ(Settings().endblank, 3);
    // The new maximum of 20000 is below the current scan speed of 40000, so the speed is lowered
    // with it.
    EXPECT_TRUE(edit.SetScanMax(20000));
    EXPECT_EQ(Settings().scanspeed, 20000) << "the scan speed keeps below the new maximum";
    // Inverting the opened value guarantees a real change.
    edit.SetNoReturn(!before.NoReturn);
    // Over these nine setter calls the test expects six point-settings notifications and exactly
    // one scan-maximum notification.
    EXPECT_EQ(rebuilds, 6);
    EXPECT_EQ(maxima, 1);

    // Cancel writes back every value taken since Open, including derived ones such as the corner
    // factor and the scan speed.
    edit.Cancel();
    EXPECT_EQ(edit.Fields(), before);
    EXPECT_DOUBLE_EQ(Settings().cornerfactor, corner);
    EXPECT_EQ(Settings().endblank, before.ExtraBlanks);
    EXPECT_EQ(Settings().scanspeed, 40000);
    // Restoring the scan maximum on Cancel notifies once more, so the count goes from 1 to 2.
    EXPECT_EQ(maxima, 2);
}

TEST_F(SettingsEditing, ValuesOutsideTheirRangesAreNotTaken) {
    Settings().autoadjust = false;
    // Known in-range distances to start from, so any change after a refused call would show in the
    // fields.
    Settings().maxdist = 200;
    Settings().blankmaxdist = 200;
    TOutputSettingsEdit edit(nullptr);
    edit.Open(false);
    // A table of member-function pointers runs every refused setter and value through the same
    // check. It covers values below and above the distance ranges (the top of that range is 300),
    // above the corner and shift ranges, both sides of the scan maximum, and a negative blank
    // count.
    const struct {
        bool (TOutputSettingsEdit::*set)(int32_t);
        int32_t value;
    } refused[] = {
        {&TOutputSettingsEdit::SetDistance, 20},       {&TOutputSettingsEdit::SetDistance, 1000},
        {&TOutputSettingsEdit::SetBlankDistance, 20},  {&TOutputSettingsEdit::SetBlankDistance, 1000},
        {&TOutputSettingsEdit::SetCornerRepeat, 26},   {&TOutputSettingsEdit::SetShift, 26},
        {&TOutputSettingsEdit::SetScanMax, 4000},      {&TOutputSettingsEdit::SetScanMax, 155000},
        {&TOutputSettingsEdit::SetExtraBlanks, -1},
    };
    const TOutputFields before = edit.Fields();
    // Each refused value must return false, and the streamed value names the failing case.
    for (const auto& r : refused)
        EXPECT_FALSE((edit.*r.set)(r.value)) << r.value;
    // A refused value leaves no trace in any field.
    EXPECT_EQ(edit.Fields(), before);
}

TEST_F(SettingsEditing, AdjustAutomaticallyComputesThePointFieldsAndLocksThem) {
    Settings().autoadjust = false;
    // The automatic point values derive from this scan speed. For 15000 the test pins the corner
    // repeat at 3, first and last repeat at 1 and 2, and the distance at 149 with a blank distance
    // of 298, twice as much.
    Settings().scanspeed = 15000;
    TOutputSettingsEdit edit(nullptr);
    edit.Open(false);
    // Turning automatic adjustment on computes the point fields at once and locks them.
    edit.SetAutoAdjust(true);
    EXPECT_FALSE(edit.PointFieldsEnabled());
    EXPECT_EQ(Settings().maxrep, 3);
    EXPECT_EQ(Settings().startrep, 1);
    EXPECT_EQ(Settings().endrep, 2);
    EXPECT_EQ(Settings().maxdist, 149);
    EXPECT_EQ(Settings().blankmaxdist, 298);
    // While locked, a point setter is refused and the computed value stays.
    EXPECT_FALSE(edit.SetCornerRepeat(10));
    EXPECT_EQ(Settings().maxrep, 3);
    // Cancel also turns automatic adjustment off again, which unlocks the point fields.
    edit.Cancel();
    EXPECT_FALSE(Settings().autoadjust);
    EXPECT_TRUE(edit.PointFieldsEnabled());
}

// The recorder plug-in offers four channels.
struct DeviceChoice : SettingsEditing {
    // A private plugins folder lets ScanDrivers find exactly the one driver copied in.
    test::ScratchDir dir;
    TLaserDevices devices;
    DeviceChoice() {
        // The environment variable, when set and non-empty, overrides the build directory compiled
        // into the test.
        const char* bin = std::getenv("CORVA_BINARY_DIR");
        if (!bin || !*bin) bin = CORVA_TEST_BINARY_DIR;
        std::filesystem::create_directories(dir.Path() / "plugins");
        std::filesystem::copy_file(std::string(bin) + "/plugins/recorder.kvd", dir.Path() / "plugins" / "recorder.kvd");
        EXPECT_EQ(devices.ScanDrivers((dir.Path() / "plugins").string()), 1);
    }
    // Deselects the standard device before the members are destroyed, so no choice outlives the
    // test.
    ~DeviceChoice() override { devices.SelectDevice(-1, -1); }
};

TEST_F(DeviceChoice, TheDeviceWaitsForOkAndItsChannelsFollowTheChoice) {
    TOutputSettingsEdit edit(&devices);
    edit.Open(false);
    // Position 0 of the list is always "- none -", and the scanned drivers follow it.
    EXPECT_EQ(edit.DeviceItems(), (std::vector<std::string>{"- none -", "Corva recorder"}));
    EXPECT_EQ(edit.DevicePosition(), 0);
    // With no device chosen, the channel field is disabled and its maximum is 0.
    EXPECT_FALSE(edit.ChannelEnabled());
    EXPECT_EQ(edit.ChannelMax(), 0);
    edit.ChooseDevice(1);
    EXPECT_TRUE(edit.ChannelEnabled());
    // A maximum of 3 gives channels 0 to 3, the recorder's four. So 2 is taken and 4 is refused.
    EXPECT_EQ(edit.ChannelMax(), 3);
    EXPECT_TRUE(edit.SetChannel(2));
    EXPECT_FALSE(edit.SetChannel(4));
    EXPECT_EQ(devices.CurrentDevice(), nullptr) << "nothing before OK";
    edit.Cancel();
    EXPECT_EQ(devices.CurrentDevice(), nullptr) << "Cancel drops the choice";

    // Second round: the same choice, this time confirmed with Ok.
    edit.Open(false);
    edit.ChooseDevice(1);
    edit.SetChannel(2);
    edit.Ok();
    ASSERT_NE(devices.CurrentDevice(), nullptr);
    EXPECT_EQ(devices.CurrentChannel(), 2);

    // With the standard device chosen, the channel is taken at once and put back by Cancel.
    edit.Open(false);
    // On reopening, the list shows the committed device at position 1.
    EXPECT_EQ(edit.DevicePosition(), 1);
    // Once a standard device exists, SetChannel reaches the device list immediately instead of
    // waiting for Ok.
    EXPECT_TRUE(edit.SetChannel(1));
    EXPECT_EQ(devices.CurrentChannel(), 1);
    edit.Cancel();
    EXPECT_EQ(devices.CurrentChannel(), 2);

    // "- none -" and OK leave no standard device.
    edit.Open(false);
    edit.ChooseDevice(0);
    edit.Ok();
    EXPECT_EQ(devices.CurrentDevice(), nullptr);

    // While playing the list is disabled and no choice is taken.
    edit.Open(true);
    EXPECT_FALSE(edit.DeviceListEnabled());
    edit.ChooseDevice(1);
    // Ok while playing ignores the choice, so the device stays unset from the round before.
    edit.Ok();
    EXPECT_EQ(devices.CurrentDevice(), nullptr);
}

TEST_F(SettingsEditing, PortTwoOnPortOnesAddressIsSwitchedOff) {
    // Each case gives port 1's address index, port 2's address index and whether port 2 should
    // stay on. Equal indices switch port 2 off, while port 1 stays on and takes the address at its
    // index.
    const struct {
        int32_t port1, port2;
        bool port2On;
    } cases[] = {{1, 1, false}, {0, 1, true}, {2, 2, false}};
    for (const auto& c : cases) {
        // Each round starts from the settings left by the previous round's apply.
        TColourFields f = ColourFieldsFromSettings();
        f.Port1 = f.Port2 = true;
        f.Port1Address = c.port1;
        f.Port2Address = c.port2;
        ApplyColourSettings(f, nullptr);
        EXPECT_TRUE(Settings().outputcollpt);
        EXPECT_EQ(bool(Settings().outputxyblpt), c.port2On) << c.port1 << " " << c.port2;
        // Port 1's address is stored as the PortAddresses entry its index selects.
        EXPECT_EQ(Settings().lptadr, PortAddresses[c.port1]);
    }
    // An address that is not in the list survives OK.
    Settings().lptadr = 0x3F8;
    TColourFields f = ColourFieldsFromSettings();
    // An address that is not in the list reads back as index -1.
    EXPECT_EQ(f.Port1Address, -1);
    // Applying index -1 leaves the stored address untouched.
    ApplyColourSettings(f, nullptr);
    EXPECT_EQ(Settings().lptadr, 0x3F8);
    // PortDevice maps a port address to the parallel-port device file the test expects.
    EXPECT_EQ(PortDevice(0x378), "/dev/parport0");
    EXPECT_EQ(PortDevice(0x278), "/dev/parport1");
}

TEST_F(SettingsEditing, GeneralSettingsRecentListsRedrawAndTrackColours) {
    TGeneralFields f = GeneralFieldsFromSettings();
    f.NumShows = 2;
    // 99 frames is out of range, and the stored value ends up at 20.
    f.NumFrames = 99;
    f.RedrawDelay = 0;
    ApplyGeneralSettings(f);
    EXPECT_EQ(Settings().numshows, 2);
    EXPECT_EQ(Settings().numframes, 20);
    // A redraw delay entered as 0 yields an interval of 100, and a delay of 7 yields 700.
    EXPECT_EQ(RedrawInterval(Settings().redrawdelay), 100);
    EXPECT_EQ(RedrawInterval(7), 700);
    const std::vector<std::string> shows{"a.shw", "b.shw", "c.shw"};
    // The visible count is the smaller of the limit and the number of entries, and it stops early
    // at an empty entry.
    EXPECT_EQ(VisibleRecentEntries(shows, 2), 2);
    EXPECT_EQ(VisibleRecentEntries(shows, 5), 3);
    EXPECT_EQ(VisibleRecentEntries({"a.shw", "", "c.shw"}, 5), 1) << "stops at the first empty entry";

    Settings().trackcol = 0x123456;
    // The track colour edit applies each change at once. Close without Ok puts back the colour
    // seen at Open, and the test expects two change notifications in between.
    TTrackColourEdit colours;
    int repaints = 0;
    colours.OnChanged = [&] { ++repaints; };
    colours.Open();
    colours.SetTrackColour(0xFF);
    EXPECT_EQ(Settings().trackcol, 0xFF) << "applied at once";
    colours.Close();
    EXPECT_EQ(Settings().trackcol, 0x123456);
    EXPECT_EQ(repaints, 2);
    colours.Open();
    colours.SetEffectTrackColour(0xFF00);
    // Ok makes the value taken since Open the one Close keeps.
    colours.Ok();
    colours.Close();
    EXPECT_EQ(Settings().efftrackcol, 0xFF00) << "kept after OK";
}

} // namespace
} // namespace corva
