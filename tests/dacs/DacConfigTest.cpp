// DACs set up in corva.ini alone, section "DACs", with none of the plug-ins' environment
// variables: corva-cli hands the settings to the plug-ins and plays the demo show into the fakes;
// a command that plays elsewhere does not wait for the search for DACs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

#include "tests/core/TestSupport.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeEtherDream.h"
#include "tests/dacs/FakeIdnUnit.h"

namespace corva::test {
namespace {

struct TRun {
    int Status;
    std::string Out;
};

// Built beside the tests; the builds without the command line (the sanitizer runs) skip these.
std::string CliPath() { return std::string(CORVA_TEST_BINARY_DIR) + "/corva-cli"; }

struct DacConfig : ::testing::Test {
    void SetUp() override {
        if (!std::filesystem::exists(CliPath())) GTEST_SKIP() << "corva-cli is not built";
    }
};

// corva-cli with a config folder holding only the given [DACs] lines and none of the variables
// that would win over them.
struct TConfiguredCli {
    explicit TConfiguredCli(const std::string& dacs) {
        std::filesystem::create_directories(Dir.Path() / "config");
        const std::string ini = "[DACs]\n" + dacs;
        WriteBytes(Dir / "config/corva.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    }
    TRun Run(const std::string& args) const {
        std::string cmd = "env";
        for (const char* v :
             {"CORVA_IDN_ADDRESSES", "CORVA_IDN_BROADCAST", "CORVA_IDN_MODES", "CORVA_IDN_MODE",
              "CORVA_ETHERDREAM_ADDRESSES", "CORVA_ETHERDREAM_MAX_RATE", "CORVA_ETHERDREAM_BUFFER"})
            cmd += std::string(" -u ") + v;
        cmd += " CORVA_DACS_QUIET=1 CORVA_CONFIG_DIR=" + (Dir / "config") +
               " CORVA_RECORDER_FILE=" + (Dir / "recorder.txt") + " " + CliPath() + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        const int status = pclose(p);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }
    ScratchDir Dir;
};

const std::string Demo = std::string("'") + CORVA_SOURCE_DATA_DIR "/demo.shw'";

TEST_F(DacConfig, TheDemoShowPlaysIntoAnIdnUnitSetUpInCorvaIni) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    const TConfiguredCli cli("idnaddresses=" + unit.Address() + "\nidnbroadcast=0\nidnmodes=Laser A=frame\n");
    const TRun r = cli.Run("play " + Demo + " --device 'IDN laser network' --seconds 1 --scan-speed 20000");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_GT(unit.Scans, 0);
    EXPECT_TRUE(unit.WaitForCloses(1));
    const TStream s = DecodeChannel(unit.Packets(), 0);
    EXPECT_TRUE(s.Faults.empty()) << s.Faults.front();
    // The mode the file sets for the service: whole frames, no wave chunks.
    EXPECT_TRUE(s.Waves.empty());
    ASSERT_GE(s.Frames.size(), 5u);
    const size_t lit =
        std::count_if(s.Samples.begin(), s.Samples.end(), [](const auto& x) { return x[7] != 0; });
    EXPECT_GT(lit, 1000u) << "the show's lines reach the unit";
}

TEST_F(DacConfig, TheDemoShowPlaysIntoAnEtherDreamSetUpInCorvaIniAtItsConfiguredRate) {
    TFakeEtherDream dac;
    const TConfiguredCli cli("etherdreamaddresses=" + dac.Address() + "\netherdreammaxrate=25000\n");
    const TRun r = cli.Run("play " + Demo + " --device 'Ether Dream' --seconds 1 --scan-speed 30000");
    // Known only by its address, the DAC plays at the highest rate the file allows it, and the
    // summary says it plays slower than asked.
    ASSERT_EQ(r.Status, 3) << r.Out;
    EXPECT_NE(r.Out.find("slower than asked"), std::string::npos) << r.Out;
    EXPECT_EQ(dac.Rate(), 25000u);
    const auto played = dac.Played();
    EXPECT_GT(played.size(), 10000u);
    EXPECT_GT(std::count_if(played.begin(), played.end(), [](const auto& p) { return p.I != 0; }), 1000);
    EXPECT_NE(dac.Playback(), 2) << "stopping leaves the DAC stopped";
}

// Output to another device starts without asking the DAC plug-ins for their DACs; listing the
// devices asks them.
TEST_F(DacConfig, OnlyCommandsThatNeedTheDacsLookForThem) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    const TConfiguredCli cli("idnaddresses=" + unit.Address() + "\nidnbroadcast=0\n");
    const TRun play = cli.Run("play " + Demo + " --device 'Corva recorder' --seconds 0.2");
    ASSERT_EQ(play.Status, 0) << play.Out;
    EXPECT_EQ(unit.Scans, 0) << "playing to the recorder searched for IDN units";

    const TRun list = cli.Run("devices");
    ASSERT_EQ(list.Status, 0) << list.Out;
    EXPECT_GT(unit.Scans, 0);
    EXPECT_NE(list.Out.find("\"IDN laser network\" frame, 1 channel"), std::string::npos) << list.Out;
}

} // namespace
} // namespace corva::test
