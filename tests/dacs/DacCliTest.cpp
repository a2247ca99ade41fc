// corva-cli against the fake DACs: the status of each channel, and the exit status of a playback
// whose DAC plays slower than asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/TestSupport.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeEtherDream.h"

namespace corva::test {
namespace {

// Runs the built corva-cli in a shell against fake Ether Dream DACs, with a plugin folder that
// holds only the Ether Dream plugin.
class DacCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips instead of failing when the binary was not built.
        if (!std::filesystem::exists(cli)) GTEST_SKIP() << "corva-cli is not built";
        env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
        env.Set("CORVA_DACS_QUIET", "1");
        // The scratch folder is fresh for each test, so after the copy this plugin folder holds
        // just etherdream.kvd.
        std::filesystem::create_directories(dir.Path() / "plugins");
        std::filesystem::copy_file(std::string(CORVA_DAC_PLUGIN_DIR) + "/etherdream.kvd",
                                   dir.Path() / "plugins" / "etherdream.kvd");
    }
    std::string Plugins() const { return (dir.Path() / "plugins").string(); }
    const std::string cli = std::string(CORVA_TEST_BINARY_DIR) + "/corva-cli";
    TEnv env;
    ScratchDir dir;
};

TEST_F(DacCli, DevicesStatusTellsConnectedAndEmergencyStopWithTheReason) {
    TFakeEtherDream ready, stopped;
    // Only the second fake is put into emergency stop, so the two channels report different
    // states.
    stopped.EStop(1000, 0x0002);
    // Listed in this order, the fakes show up as channels 0 and 1 in the expected output.
    env.Set("CORVA_ETHERDREAM_ADDRESSES", ready.Address() + "," + stopped.Address());
    const std::string text = Shell(cli + " devices --status --folder '" + Plugins() + "'");
    EXPECT_NE(
        text.find(
            "\"Ether Dream\" frame, 2 channels\n  channel 0: connected, buffer 0/1800, not playing, "
            "0 refused\n  channel 1: emergency stop (emergency-stop input), buffer 0/1800, not playing, "
            "0 refused\n"),
        std::string::npos)
        << text;
    // The same status in JSON must carry the state and its reason as separate keys.
    const std::string json = Shell(cli + " devices --status --json --folder '" + Plugins() + "'");
    EXPECT_NE(
        json.find("{\"device\": \"Ether Dream\", \"channel\": 1, \"state\": \"emergency stop\", \"reason\": "
                  "\"emergency-stop input\", \"bufferFill\": 0, \"bufferSize\": 1800"),
        std::string::npos)
        << json;
}

// The DAC is limited to 20 000 points per second and 30 000 are asked: the run says which output
// played slower and ends with its own exit status.
TEST_F(DacCli, PlayFailsWithItsOwnStatusWhenTheDacPlaysSlowerThanAsked) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_ETHERDREAM_MAX_RATE", "20000");
    WriteTestFramelist(dir / "show.ild", 5);
    const std::string out =
        Shell(cli + " play '" + (dir / "show.ild") + "' --device 'Ether Dream' --plugins '" + Plugins() +
              "' --seconds 1.5 --scan-speed 30000 2>/dev/null; echo \"exit $?\"");
    EXPECT_NE(out.find("slower than asked: \"Ether Dream\" channel 0 plays "), std::string::npos) << out;
    // 20000 of 30000 points per second is about 0.67, which is why the ratio starts with "0.6".
    EXPECT_NE(out.find(" of 30000 points per second (0.6"), std::string::npos) << out;
    EXPECT_NE(out.find("the DAC was set to a lower rate (its limit)"), std::string::npos) << out;
    // The run ends with exit status 3 when an output played slower than asked.
    EXPECT_NE(out.find("exit 3\n"), std::string::npos) << out;
    // More than 10000 points reaching the fake shows that playback really ran for the 1.5 seconds,
    // only at the lower rate.
    EXPECT_GT(dac.Played().size(), 10000u);
}

} // namespace
} // namespace corva::test
