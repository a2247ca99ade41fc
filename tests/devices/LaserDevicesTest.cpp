/*
 * Tests the laser device registry against small test plug-ins: scanning a folder, the reasons
 * given for skipped files, channel limits, the calls passed to a plug-in in each device state,
 * faults kept inside a plug-in, rescans, scans in the background, device selection, physical
 * devices and output channels. Each fixture test copies fresh plug-ins into its own scratch
 * folder, so the plug-ins start with empty state. Most checks read back the plug-in's own call log
 * through Events and compare the exact calls that reached it. A last test, built only with the
 * command line tool, runs that tool and checks its text and JSON output.
 */
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "core/Error.h"

namespace corva {
namespace {

using test::ClearEvents;
using test::CopyPlugin;
using test::Events;
using test::ScratchDir;
using test::TestPlugin;

// Each test gets a fresh scratch folder in dir, so plug-ins copied by one test never appear in
// another test's scan.
class LaserDevicesTest : public ::testing::Test {
protected:
    // A plug-in folder holding copies of the named test plug-ins.
    std::string Folder(const std::vector<std::string>& variants) {
        // Each copy keeps its variant name, so the alphabetical order of the variants is the order
        // in which the scan takes the files and fills Devices.
        for (const auto& v : variants)
            CopyPlugin(TestPlugin(v), dir.Path() / "plugins", v);
        return (dir.Path() / "plugins").string();
    }
    // Matches on file name only and returns nullptr for a file the scan never reported, such as a
    // file without ".kvd" or a folder.
    const TDriverScanEntry* Report(const TLaserDevices& reg, const std::string& file) {
        for (const auto& e : reg.ScanReport())
            if (std::filesystem::path(e.File).filename() == file) return &e;
        return nullptr;
    }
    ScratchDir dir;
};

// Of the nine plug-ins only basic, longname and transfer are listed; each of the others must be
// reported with a reason that tells why.
TEST_F(LaserDevicesTest, ScanListsGoodPluginsAndSaysWhyOthersWereSkipped) {
    const std::string folder = Folder({"basic", "noregister", "wrongtype", "refuse", "throwregister",
                                       "nodraw", "notpresent", "transfer", "longname"});
    // A file with the right extension but no loadable content must be reported as "cannot be
    // loaded", not stop the scan.
    test::WriteBytes(folder + "/garbage.kvd", {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    test::WriteBytes(folder + "/readme.txt", {'x'});
    // A folder whose name ends in ".kvd" must be ignored rather than loaded or reported.
    std::filesystem::create_directory(folder + "/folder.kvd");

    TLaserDevices reg;
    // The return value is the number of listed devices, not the number of files tried.
    EXPECT_EQ(reg.ScanDrivers(folder), 3);
    ASSERT_EQ(reg.Devices.size(), 3u);
    // Files are taken in name order.
    EXPECT_EQ(reg.Devices[0].Name, "Test device");             // basic
    // The plug-in reports a longer name; the registry keeps only its first 20 characters.
    EXPECT_EQ(reg.Devices[1].Name, std::string(20, 'N'));      // longname: cut at 20
    EXPECT_EQ(reg.Devices[2].Name, "Test device");             // transfer
    // basic and transfer share the name "Test device"; Find returns the first match in list order,
    // which is basic.
    EXPECT_EQ(reg.Find("Test device"), reg.Devices[0].Device); // the first of two names

    // Each value is only a part of the reason text, matched with find, so the rest of the wording
    // may change.
    const std::map<std::string, std::string> skipped = {
        {"garbage.kvd", "cannot be loaded"},
        {"noregister.kvd", "no KVRegisterDriver"},
        {"wrongtype.kvd", "wrong type string"},
        {"refuse.kvd", "0xFFFF"},
        {"throwregister.kvd", "KVRegisterDriver failed"},
        {"nodraw.kvd", "not present"},
        {"notpresent.kvd", "not present"},
    };
    // ASSERT inside the loop ends the whole test on the first file missing from the report, since
    // dereferencing e would fail.
    for (const auto& [file, why] : skipped) {
        const TDriverScanEntry* e = Report(reg, file);
        ASSERT_NE(e, nullptr) << file;
        EXPECT_FALSE(e->Listed) << file;
        EXPECT_NE(e->Reason.find(why), std::string::npos) << file << ": " << e->Reason;
    }
    // Files without ".kvd" never reach the report at all, unlike skipped plug-ins.
    EXPECT_EQ(Report(reg, "readme.txt"), nullptr);
    EXPECT_EQ(Report(reg, "folder.kvd"), nullptr);

    // Plug-ins that offer no laser device are still probed for output channels.
    ASSERT_EQ(reg.OutputDevices.size(), 2u);
    // nodraw is skipped as a laser device but still gives an output device, and it sorts first
    // among the files that do.
    EXPECT_EQ(reg.OutputDevices[0].Name, "No draw");
    EXPECT_TRUE(Report(reg, "nodraw.kvd")->OutputChannels);

    // The device kind reported by the plug-in decides FrameDevice; basic reports kind 0.
    EXPECT_TRUE(reg.Devices[0].Device->FrameDevice); // kind 0 is a frame device
    EXPECT_TRUE(reg.Devices[2].Device->TransferDevice);
    EXPECT_FALSE(reg.Devices[2].Device->FrameDevice);
    // The JSON from ScanReportJson must carry the transfer flag, the channel count and the skip
    // reason in these exact spellings.
    const std::string json = ScanReportJson(reg.ScanReport());
    EXPECT_NE(json.find("\"transfer\": true, \"channels\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"skipped\": \"wrong type string\""), std::string::npos) << json;
    // The port handle is handed over once when the wrapper is made.
    EXPECT_NE(Events(reg.Devices[0].Device).find("porthandle -1"), std::string::npos);
}

// An empty folder and a folder that does not exist both give zero devices without an error;
// selecting index 0 then must leave no current device.
TEST_F(LaserDevicesTest, EmptyOrMissingFolderGivesEmptyLists) {
    TLaserDevices reg;
    EXPECT_EQ(reg.ScanDrivers(dir.Path().string()), 0);
    EXPECT_EQ(reg.ScanDrivers((dir.Path() / "missing").string()), 0);
    EXPECT_TRUE(reg.Devices.empty());
    EXPECT_TRUE(reg.OutputDevices.empty());
    // Index 0 is past the end of an empty list, so the selection ends with no device.
    reg.SelectDevice(0, 0);
    EXPECT_EQ(reg.CurrentDevice(), nullptr);
}

// For each variant a valid channel runs from 0 to MaxValidChannel, and channel calls outside that
// range must never reach the plug-in.
TEST_F(LaserDevicesTest, ChannelCountsAndValidChannels) {
    struct Case {
        const char* variant;
        uint16_t count;
        int32_t maxChannel;
    };
    const Case cases[] = {
        {"basic", 1, 0},
        {"multichannel", 8, 7},
        {"hugechannels", 5000, 1000}, // beyond the per-channel arrays
        {"kestavel", 4, 3},           // no KVNumDevices, by name
        {"longname", 1, 0},
    };
    for (const auto& c : cases) {
        TLaserDevices reg;
        ScratchDir sub;
        // Each case gets its own registry and folder, so the scan sees exactly one plug-in and
        // Devices[0] is that plug-in.
        CopyPlugin(TestPlugin(c.variant), sub.Path(), c.variant);
        ASSERT_EQ(reg.ScanDrivers(sub.Path().string()), 1) << c.variant;
        TLaserDevice* d = reg.Devices[0].Device;
        EXPECT_EQ(d->ChannelCount(), c.count) << c.variant;
        EXPECT_EQ(d->MaxValidChannel(), c.maxChannel) << c.variant;
        EXPECT_TRUE(d->ValidChannel(c.maxChannel));
        EXPECT_FALSE(d->ValidChannel(c.maxChannel + 1));
        EXPECT_FALSE(d->ValidChannel(-1));
        // Calls on channels outside the range never reach the plug-in.
        d->Open();
        // The log is cleared after Open, so any line left at the end can only come from the
        // out-of-range calls below.
        ClearEvents(d);
        // 1001 and 65535 lie beyond even hugechannels' last valid channel 1000; -1 is below every
        // range.
        for (int32_t ch : {-1, c.maxChannel + 1, 1001, 65535}) {
            d->StartShow(ch);
            d->SetScanSpeed(ch, 1);
            d->DrawFrame(ch, nullptr, 0);
            d->StopShow(ch);
        }
        EXPECT_EQ(Events(d), "") << c.variant;
    }
}

// Checks the exact log for one sequence: repeated calls, calls in the wrong state and oversized
// frames must not reach the plug-in.
TEST_F(LaserDevicesTest, CallsFollowTheDeviceState) {
    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers(Folder({"multichannel"})), 1);
    TLaserDevice* d = reg.Devices[0].Device;
    ClearEvents(d);
    std::vector<TDriverPoint> buffer(BufferPoints);
    buffer[0].X = 11;
    buffer[1].X = 22;

    EXPECT_TRUE(d->Open());
    // A second Open on an open device returns false and sends no second initdevice.
    EXPECT_FALSE(d->Open());
    d->StartShow(2);
    // The repeated StartShow sends no second initshow; the log shows one.
    d->StartShow(2);
    d->SetScanSpeed(2, 30000);
    // SetScanSpeed and SetInvertBlanking each send the whole parameter set, so the second params
    // line repeats speed 30000 with the invert flag now 1.
    d->SetInvertBlanking(2, true);
    // Before any draw there is nothing to flip, so no change line is logged here.
    d->FlipFrame();                     // nothing drawn yet: no flip
    // DrawPoints takes the last index, so 0 means one point, while DrawFrame takes a count; the
    // log lines show 1 and 2 points.
    d->DrawPoints(2, buffer.data(), 0); // last index 0: one point
    d->DrawFrame(2, buffer.data(), 2);
    // A count one larger than BufferPoints is refused before the plug-in is called, so no third
    // draw line appears.
    d->DrawFrame(2, buffer.data(), BufferPoints + 1); // refused
    d->FlipFrame();
    // The second flip follows no new draw, so the log has only one change line.
    d->FlipFrame();
    d->StartShow(5);
    // Close halts the started shows in the order they were started, channel 2 then 5, before the
    // device halt.
    d->Close(); // stops both shows first
    // Closing a closed device sends nothing more.
    d->Close();
    EXPECT_EQ(Events(d), "initdevice 7\n"
                         "initshow 7 2\n"
                         "params 2 7 30000 0\n"
                         "params 2 7 30000 1\n"
                         "draw 2 1 11,11\n"
                         "draw 2 2 11,22\n"
                         "change\n"
                         "initshow 7 5\n"
                         "haltshow 2\n"
                         "haltshow 5\n"
                         "halt\n");
    EXPECT_FALSE(d->IsShowStarted(2));
    // Speeds survive Close; a channel never set keeps the default of 10000.
    EXPECT_EQ(d->ChannelSpeed(2), 30000);
    EXPECT_EQ(d->ChannelSpeed(3), 10000);
}

// The thrower plug-in throws from its calls and failhalt fails its halts; the wrappers must count
// these as faults and keep their own state as if each call had worked.
TEST_F(LaserDevicesTest, ExceptionsInsideThePluginStayThere) {
    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers(Folder({"thrower", "failhalt"})), 2);
    // failhalt sorts before thrower, so it is Devices[0].
    TLaserDevice* failhalt = reg.Devices[0].Device;
    TLaserDevice* thrower = reg.Devices[1].Device;
    TDriverPoint p{};
    for (TLaserDevice* d : {thrower, failhalt}) {
        EXPECT_EQ(d->ChannelCount(), 1);
        d->Open();
        d->StartShow(0);
        d->SetScanSpeed(0, 12345);
        d->DrawFrame(0, &p, 1);
        d->FlipFrame();
        d->StopShow(0);
        // Even when the plug-in's halt fails, the wrapper marks the show stopped, so a later
        // StartShow starts it again.
        EXPECT_FALSE(d->IsShowStarted(0)); // a failing halt still counts as stopped
        d->StartShow(0);
        EXPECT_TRUE(d->IsShowStarted(0));
        d->Close();
        EXPECT_FALSE(d->IsOpened());
        EXPECT_FALSE(d->IsShowStarted(0));
        // The speed set before the faults is still stored after Close.
        EXPECT_EQ(d->ChannelSpeed(0), 12345);
    }
    // thrower throws on most calls in this sequence, so at least eight faults are counted;
    // failhalt fails exactly twice.
    EXPECT_GE(thrower->Faults(), 8);
    EXPECT_EQ(failhalt->Faults(), 2);
    // The log shows that failhalt still received the restart and the halts after its first
    // failure.
    EXPECT_NE(Events(failhalt).find("haltshow 0\ninitshow 7 0\nhaltshow 0\nhalt"), std::string::npos);
}

// A second scan of the same folder must reuse the existing TLaserDevice objects, so the selection
// and started shows stay attached to them.
TEST_F(LaserDevicesTest, ARescanListsTheDeviceObjectsItHasAlready) {
    TLaserDevices reg;
    const std::string folder = Folder({"basic", "multichannel"});
    ASSERT_EQ(reg.ScanDrivers(folder), 2);
    TLaserDevice* multi = reg.Devices[1].Device;
    reg.SelectDevice(1, 3);
    multi->StartShow(3);
    // The rescan reports two devices again, and the report does not double to four entries.
    ASSERT_EQ(reg.ScanDrivers(folder), 2);
    // One object per plug-in: the started show is known to the object the list now holds.
    EXPECT_EQ(reg.Devices[1].Device, multi);
    EXPECT_EQ(reg.CurrentDevice(), multi);
    EXPECT_TRUE(reg.Devices[1].Device->IsShowStarted(3));
    EXPECT_EQ(reg.ScanReport().size(), 2u);
}

// Loading asks no plug-in whether its device is present; waiting for one device asks only its
// plug-in; the scan in the background ends with the lists a scan in one step makes.
TEST_F(LaserDevicesTest, PluginsAreAskedForTheirDevicesOnlyWhenWaitedFor) {
    // notpresent loads but says its device is absent, so a full wait lists only basic and
    // multichannel.
    const std::string folder = Folder({"basic", "multichannel", "notpresent"});
    TLaserDevices reg;
    std::atomic<int> answered{0};
    // The counter is atomic because each plug-in's answer comes on its own thread.
    reg.SetOnScanAnswered([&] { ++answered; });
    // Loading only loads the files; Devices stays empty until the presence answers are waited for.
    reg.LoadDrivers({folder});
    EXPECT_TRUE(reg.Devices.empty());
    EXPECT_TRUE(reg.ScanPending());
    ASSERT_EQ(reg.ScanReport().size(), 3u);
    // The report already carries the device names before any plug-in is asked whether its device
    // is present.
    EXPECT_EQ(reg.ScanReport()[1].DeviceName, "Multi");

    // Waiting for the name "Multi" lists only that plug-in's device; basic is reported as not
    // answered yet and the scan stays pending.
    EXPECT_TRUE(reg.WaitForScan(-1, "Multi"));
    ASSERT_EQ(reg.Devices.size(), 1u);
    EXPECT_EQ(reg.Devices[0].Name, "Multi");
    EXPECT_FALSE(Report(reg, "basic.kvd")->Listed);
    EXPECT_NE(Report(reg, "basic.kvd")->Reason.find("not answered"), std::string::npos);
    EXPECT_TRUE(reg.ScanPending());
    // A name that no loaded plug-in offers leaves nothing to wait for, so the wait returns true at
    // once.
    EXPECT_TRUE(reg.WaitForScan(-1, "No such device")) << "nothing to wait for";

    // A wait without a name takes every answer and ends the pending scan.
    EXPECT_TRUE(reg.WaitForScan());
    EXPECT_FALSE(reg.ScanPending());
    // Each plug-in answered once, on its own thread, just after the wait saw its answer.
    for (int i = 0; i < 200 && answered < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The callback runs after the wait has seen each answer, so the test polls up to two seconds
    // for the third call.
    EXPECT_EQ(answered, 3);
    // A one-step scan of the same folder must give the same device names and the same JSON report
    // as the background path.
    TLaserDevices once;
    once.ScanDrivers(folder);
    ASSERT_EQ(reg.Devices.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(reg.Devices[i].Name, once.Devices[i].Name);
    EXPECT_EQ(ScanReportJson(reg.ScanReport()), ScanReportJson(once.ScanReport()));

    // A scan started in the background lists nothing until it is waited for.
    reg.StartScan({folder});
    // StartScan empties Devices at once; the new list appears only after WaitForScan.
    EXPECT_TRUE(reg.Devices.empty());
    EXPECT_TRUE(reg.WaitForScan(5000));
    EXPECT_EQ(reg.Devices.size(), 2u);
}

// Changing the selection must stop the show it leaves and close the device it leaves, unless that
// device is still in use.
TEST_F(LaserDevicesTest, SelectDeviceStopsWhatItLeaves) {
    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers(Folder({"basic", "multichannel"})), 2);
    TLaserDevice* basic = reg.Devices[0].Device;
    TLaserDevice* multi = reg.Devices[1].Device;

    reg.SelectDevice(1, 3);
    EXPECT_EQ(reg.CurrentDevice(), multi);
    EXPECT_EQ(reg.CurrentChannel(), 3);
    multi->StartShow(3);
    // The same device on another channel: the old channel stops, the device stays open.
    reg.SelectDevice(1, 4);
    EXPECT_FALSE(multi->IsShowStarted(3));
    EXPECT_TRUE(multi->IsOpened());
    // A stored channel beyond the device's channels is limited.
    reg.SelectDevice(1, 99);
    // Channel 99 is limited to the last channel of multichannel's eight, which is 7.
    EXPECT_EQ(reg.CurrentChannel(), 7);

    multi->StartShow(7);
    // Moving to another device stops and closes multichannel and opens basic.
    reg.SelectDevice(0, 0);
    EXPECT_FALSE(multi->IsShowStarted(7));
    EXPECT_FALSE(multi->IsOpened());
    EXPECT_TRUE(basic->IsOpened());

    // An index past the end deselects, stopping and closing the previous device.
    basic->StartShow(0);
    // Index 2 is past the end of the two-entry list, so it deselects.
    reg.SelectDevice(2, 0);
    EXPECT_EQ(reg.CurrentDevice(), nullptr);
    EXPECT_FALSE(basic->IsShowStarted(0));
    EXPECT_FALSE(basic->IsOpened());

    // A device that a physical projector still uses stays open when deselected.
    reg.SelectDevice(1, 0);
    // Creating a physical device on channel 1 marks multichannel as in use, so deselecting below
    // halts only the selected channel 0.
    ASSERT_NE(reg.FindPhysicalDevice("Multi", 1, true), nullptr);
    multi->StartShow(0);
    multi->StartShow(1);
    // After deselection the stored current channel is -1, as set here.
    reg.SelectDevice(-1, -1);
    EXPECT_FALSE(multi->IsShowStarted(0));
    EXPECT_TRUE(multi->IsShowStarted(1));
    EXPECT_TRUE(multi->IsOpened());
    EXPECT_EQ(reg.CurrentChannel(), -1);

    // Selecting from settings finds the device by name and applies the stored speed and invert
    // flag to that channel.
    reg.SelectFromSettings("Test device", 0, 22000, true);
    EXPECT_EQ(reg.CurrentDevice(), basic);
    EXPECT_EQ(basic->ChannelSpeed(0), 22000);
    EXPECT_TRUE(basic->ChannelInvert(0));
    // An unknown stored name leaves the current selection as it was.
    reg.SelectFromSettings("Gone", 0, 1, false); // a stored name that no longer exists changes nothing
    EXPECT_EQ(reg.CurrentDevice(), basic);

    std::string name;
    int32_t channel = 9;
    // StoreSelection writes the current device name and channel into the arguments, replacing the
    // 9 set above.
    reg.StoreSelection(name, channel);
    EXPECT_EQ(name, "Test device");
    EXPECT_EQ(channel, 0);
    reg.SelectDevice(-1, -1);
    reg.StoreSelection(name, channel);
    // With no selection the name is empty and the channel is written as 0, not -1.
    EXPECT_EQ(name, "");
    EXPECT_EQ(channel, 0);
}

// Stops a channel from the main thread while another thread keeps starting, drawing and flipping
// on it; the plug-in must never see two starts without a halt between them.
TEST_F(LaserDevicesTest, StoppingFromAnotherThreadWhileDrawing) {
    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers(Folder({"multichannel"})), 1);
    TLaserDevice* d = reg.Devices[0].Device;
    reg.SelectDevice(0, 1);
    std::atomic<bool> stop{false};
    // Each round restarts the show, so every StopShow on the main thread races with a fresh
    // StartShow.
    std::thread play([&] {
        std::vector<TDriverPoint> buffer(100);
        while (!stop) {
            d->StartShow(1);
            d->SetScanSpeed(1, 20000);
            d->DrawFrame(1, buffer.data(), 100);
            d->FlipFrame();
        }
    });
    for (int i = 0; i < 200; ++i)
        d->StopShow(1);
    stop = true;
    play.join();
    // After join no other thread draws, so this last stop must leave the channel stopped.
    d->StopShow(1);
    EXPECT_FALSE(d->IsShowStarted(1));
    // Every start is matched by one halt: the plug-in never saw two starts in a row.
    const auto lines = test::Lines(Events(d));
    // The counter goes 0 to 1 on every initshow and back to 0 on every haltshow; any other value
    // means two starts or two halts in a row.
    int open = 0;
    for (const auto& l : lines) {
        if (l.rfind("initshow", 0) == 0) {
            EXPECT_EQ(++open, 1);
        }
        if (l.rfind("haltshow", 0) == 0) {
            EXPECT_EQ(--open, 0);
        }
    }
}

// Physical devices are made on demand for a device name and channel, take their projector values
// from the profile section named after them, and are stopped by Shutdown.
TEST_F(LaserDevicesTest, PhysicalDevicesAreFoundCreatedAndLoaded) {
    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers(Folder({"multichannel"})), 1);
    reg.SelectDevice(0, 0);
    TMemoryProfile profile;
    // The section name joins the device name and channel in the form "Multi ch: 2", which is how
    // the physical device finds its values.
    profile.WriteValue("Multi ch: 2", "KeyX", "10");
    profile.WriteValue("Multi ch: 2", "IntMax", "300");
    reg.Profile = &profile;
    reg.MapFolder = dir.Path().string();
    int changes = 0;
    reg.OnPhysicalDevicesChanged = [&] { ++changes; };

    // Channel 0 of multichannel is the current selection, so the standard output serves it and no
    // physical device is made.
    EXPECT_EQ(reg.FindPhysicalDevice("Multi", 0, true), nullptr); // the standard output serves it
    EXPECT_EQ(reg.FindPhysicalDevice("Standard device", 1, true), nullptr);
    EXPECT_EQ(reg.FindPhysicalDevice("Nobody", 1, true), nullptr);
    // multichannel has channels 0 to 7, so channel 8 gives nothing.
    EXPECT_EQ(reg.FindPhysicalDevice("Multi", 8, true), nullptr); // beyond its channels
    // With create set to false an absent device is only looked up, not made, and
    // OnPhysicalDevicesChanged is not called.
    EXPECT_EQ(reg.FindPhysicalDevice("Multi", 2, false), nullptr);
    EXPECT_EQ(changes, 0);

    Errors().Clear();
    // With create set the device is made once; the lookup that follows returns the same object and
    // the change callback has run once.
    TPhysicalDevice* p = reg.FindPhysicalDevice("Multi", 2, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reg.FindPhysicalDevice("Multi", 2, false), p);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->Device, reg.Devices[0].Device);
    EXPECT_EQ(p->Projector.KeyX, 10);
    // The profile says 300, but IntMax is limited to 255.
    EXPECT_EQ(p->Projector.IntMax, 255); // limited to its range
    EXPECT_EQ(p->Projector.Tables[TableIntensity][255], 255);
    // Loading the map file fails because none exists in MapFolder, and that error is left in
    // Errors without stopping the creation.
    EXPECT_EQ(Errors().Code(), 83); // no map file yet
    EXPECT_EQ(p->LastX, 2048);
    // The selector lists the standard output first, then each physical device by its section name.
    EXPECT_EQ(reg.DeviceSelectorItems(), (std::vector<std::string>{"Standard device", "Multi ch: 2"}));

    p->Device->StartShow(2);
    // Shutdown halts the physical device's show and closes the device it uses.
    reg.Shutdown();
    EXPECT_FALSE(p->Device->IsShowStarted(2));
    EXPECT_FALSE(p->Device->IsOpened());
}

// Output channels check their device, channel and value ranges before calling the plug-in, and the
// registry's destructor sets every channel back to zeros.
TEST_F(LaserDevicesTest, OutputChannelsAreBoundedAndResetOnDestruction) {
    auto reg = std::make_unique<TLaserDevices>();
    ASSERT_EQ(reg->ScanDrivers(Folder({"outputs"})), 1);
    ASSERT_EQ(reg->OutputDevices.size(), 1u);
    TOutputDevice* out = reg->OutputDevices[0].Device;
    // Handle, device count and channel counts come from the outputs plug-in; device 2 does not
    // exist, so it has no channels.
    EXPECT_EQ(out->Handle(), 3);
    EXPECT_EQ(out->DeviceCount(), 2);
    EXPECT_EQ(out->ChannelCount(1), 3);
    EXPECT_EQ(out->ChannelCount(2), 0);
    EXPECT_EQ(out->ValueCount(0, 3), 0);
    const int32_t values[4] = {5, 6, 7, 8};
    // First and last value indexes are inclusive: 1 to 3 sends three values, 5, 6 and 7, as the
    // log line shows.
    EXPECT_TRUE(out->SetValues(1, 2, 1, 3, values));
    // Value index 4 is past the last value of the channel, so the call is refused without reaching
    // the plug-in.
    EXPECT_FALSE(out->SetValues(1, 2, 2, 4, values)); // past the last value
    EXPECT_FALSE(out->SetValues(2, 0, 0, 0, values)); // no such device
    // A first index after the last is refused.
    EXPECT_FALSE(out->SetValues(0, 0, 2, 1, values)); // backwards
    // The same plug-in file serves both lists, so the laser device's library holds the output
    // calls' log.
    void* library = reg->Devices[0].Device->Library();
    EXPECT_NE(test::EventsOf(library).find("ocset 3 1 2 1 3 5 6 7\n"), std::string::npos);
    ClearEvents(reg->Devices[0].Device);

    // Destroying the registry resets each channel: for devices 0 and 1 and channels 0 to 2, values
    // 0 to 3 are all set to 0.
    reg.reset();
    std::string expected;
    for (int d = 0; d < 2; ++d)
        for (int c = 0; c < 3; ++c)
            expected += "ocset 3 " + std::to_string(d) + " " + std::to_string(c) + " 0 3 0 0 0 0\n";
    EXPECT_EQ(test::EventsOf(library), expected);
}

} // namespace
} // namespace corva

#ifdef CORVA_TEST_HAVE_CLI
namespace corva {
namespace {

// Returns everything the command writes to standard output; if popen fails the result is empty.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Runs the command line tool on a folder with one good and one refused plug-in and checks one line
// for each in both text and JSON form.
TEST(CliDevices, ListsPluginsAndSkippedFiles) {
    test::ScratchDir dir;
    test::CopyPlugin(test::TestPlugin("multichannel"), dir.Path(), "multichannel");
    test::CopyPlugin(test::TestPlugin("refuse"), dir.Path(), "refuse");
    const std::string cli =
        test::BinaryDir() + "/corva-cli devices --folder '" + dir.Path().string() + "'";
    const std::string text = RunCommand(cli);
    EXPECT_NE(text.find("multichannel.kvd: \"Multi\" frame, 8 channels\n"), std::string::npos) << text;
    EXPECT_NE(text.find("refuse.kvd: skipped (KVRegisterDriver refused (0xFFFF))\n"), std::string::npos)
        << text;
    const std::string json = RunCommand(cli + " --json");
    EXPECT_NE(json.find("\"name\": \"Multi\", \"kind\": 0, \"frame\": true"), std::string::npos) << json;
}

} // namespace
} // namespace corva
#endif
