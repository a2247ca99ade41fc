/*
 * Loads the shipped recorder plugins through TLaserDevices and checks the text log each one writes
 * to the file named by its environment variable. The variable is set before ScanDrivers and unset
 * only after the device is halted and closed, and the log is read after that. The frame variant
 * logs one line per call and one P line per point. The realtime variant logs one time-stamped line
 * per point.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

namespace corva {
namespace {

using test::CopyPlugin;
using test::Lines;
using test::ScratchDir;
using test::ShippedPlugin;

// Returns the whole file as one string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// G, B and Z are fixed at 2, 3 and 2048, so the P lines show every field passing through in the
// order x y z r g b intensity repeat.
TDriverPoint Point(uint16_t x, uint16_t y, uint8_t r, uint8_t intensity, uint8_t repeat) {
    TDriverPoint p{};
    p.X = x;
    p.Y = y;
    p.Z = 2048;
    p.R = r;
    p.G = 2;
    p.B = 3;
    p.Intensity = intensity;
    p.Repeat = repeat;
    return p;
}

TEST(Recorder, WritesEveryFrameWithChannelAndScanSpeed) {
    ScratchDir dir;
    CopyPlugin(ShippedPlugin("recorder"), dir.Path() / "plugins", "recorder");
    const std::string file = dir / "out.txt";
    ::setenv("CORVA_RECORDER_FILE", file.c_str(), 1);

    TLaserDevices reg;
    ASSERT_EQ(reg.ScanDrivers((dir.Path() / "plugins").string()), 1);
    ASSERT_EQ(reg.Devices[0].Name, "Corva recorder");
    TLaserDevice* d = reg.Devices[0].Device;
    EXPECT_TRUE(d->FrameDevice);
    EXPECT_EQ(d->ChannelCount(), 4);
    // Selecting with 1 as the second argument is what makes the params, show and frame lines carry
    // 1.
    reg.SelectDevice(0, 1);
    d->SetScanSpeed(1, 20000);
    d->StartShow(1);
    const TDriverPoint frame[3] = {Point(0, 0, 0, 0, 0), Point(4095, 100, 255, 200, 2),
                                   Point(10, 4095, 7, 1, 0)};
    d->DrawFrame(1, frame, 3);
    d->FlipFrame();
    d->DrawPoints(1, frame + 1, 0);
    reg.SelectDevice(-1, -1); // deselecting halts the show and closes the device
    ::unsetenv("CORVA_RECORDER_FILE");

    EXPECT_EQ(Lines(ReadText(file)), (std::vector<std::string>{
                                         "corva-recorder 1 frame",
                                         "open",
                                         "params 1 20000 0",
                                         "show 1",
                                         "frame 1 20000 3",
                                         "P 0 0 2048 0 2 3 0 0",
                                         "P 4095 100 2048 255 2 3 200 2",
                                         "P 10 4095 2048 7 2 3 1 0",
                                         "change",
                                         "frame 1 20000 1",
                                         "P 4095 100 2048 255 2 3 200 2",
                                         "haltshow 1",
                                         "halt",
                                     }));
}

TEST(Recorder, RealTimeVariantTimestampsEveryPoint) {
    ScratchDir dir;
    CopyPlugin(ShippedPlugin("rtrecorder"), dir.Path() / "plugins", "rtrecorder");
    const std::string file = dir / "rt.txt";
    ::setenv("CORVA_RTRECORDER_FILE", file.c_str(), 1);
    {
        // The registry lives in this block so that the log is complete before it is read.
        TLaserDevices reg;
        ASSERT_EQ(reg.ScanDrivers((dir.Path() / "plugins").string()), 1);
        TLaserDevice* d = reg.Devices[0].Device;
        EXPECT_TRUE(d->RealTimeDevice);
        EXPECT_FALSE(d->FrameDevice);
        reg.SelectDevice(0, 0);
        d->StartShow(0);
        for (uint16_t i = 0; i < 3; ++i) {
            const TDriverPoint p = Point(i, 5, 9, 255, 0);
            d->DrawPoints(0, &p, 0);
        }
    } // the registry's end halts and closes the device
    ::unsetenv("CORVA_RTRECORDER_FILE");

    // Eight lines: the header, two lines left unchecked, three point lines, haltshow and halt.
    const auto lines = Lines(ReadText(file));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "corva-recorder 1 realtime");
    EXPECT_EQ(lines[6], "haltshow 0");
    EXPECT_EQ(lines[7], "halt");
    // Starting at -1 lets a first time of 0 pass. Each later time may equal the one before but not
    // precede it. The logged speed is 10000 although the test never sets one.
    long long previous = -1;
    for (int i = 0; i < 3; ++i) {
        std::istringstream in(lines[size_t(3 + i)]);
        std::string tag;
        int ch, speed;
        long long t;
        unsigned x, y;
        in >> tag >> ch >> speed >> t >> x >> y;
        EXPECT_EQ(tag, "point");
        EXPECT_EQ(ch, 0);
        EXPECT_EQ(speed, 10000);
        EXPECT_EQ(x, unsigned(i));
        EXPECT_GE(t, previous);
        previous = t;
    }
}

} // namespace
} // namespace corva
