/*
 * Tests the parallel port output through a recording backend that keeps every register write, plus
 * the real ppdev backend, the DAC configuration file format and the rules of the DAC dialog. The
 * fixture builds a TParallelOutput that owns the backend, enables port 0 through the settings and
 * starts it, so each test only applies a TDacConfig and compares the writes of one call. Control
 * register values are given as bit sets XORed with 0x0B, the form the tests compare against. The
 * file tests write, read and parse configurations and check that bad input is refused without
 * changing the target.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "../core/TestSupport.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/TextTable.h"
#include "output/devices/ParallelPort.h"

namespace corva {
namespace {

using W = TRecordingBackend::TWrite;
using test::ScratchDir;

// Pins by their list position.
constexpr int32_t Strobe = 1, Autofeed = 2, Init = 3, SelectIn = 4;
// The first four list positions are the control pins, so data bit n sits at position 5 + n.
constexpr int32_t D(int bit) {
    return 5 + bit;
}

// Sets the high level of signals 1 to 8 to 255, so a full-scale input gives byte 255.
TDacConfig FullRange() {
    TDacConfig c;
    for (size_t s = 1; s <= 8; ++s)
        c.Hi[s] = 255;
    return c;
}

// Every fixture test starts with the recording backend opened on port 0 and the output switched
// on.
class ParallelPortTest : public ::testing::Test {
protected:
    // The global settings are saved whole here and restored in the destructor, after the output is
    // destroyed, so changes made by a test never reach the next test.
    ParallelPortTest() : saved(Settings()) {
        auto backend = std::make_unique<TRecordingBackend>();
        // rec stays usable after the move because the output owns the backend and lives until the
        // destructor.
        rec = backend.get();
        out = std::make_unique<TParallelOutput>(std::move(backend));
        // outputcollpt enables port 0 and outputxyblpt enables port 1, as the port test below
        // shows; only port 0 is on at first.
        Settings().outputcollpt = true;
        Settings().outputxyblpt = false;
        Settings().invertblanking = false;
        out->Start();
        out->SetOutputOn(true);
    }
    ~ParallelPortTest() override {
        out.reset();
        Settings() = saved;
    }
    // The writes of one call.
    std::vector<W> Writes(const std::function<void()>& call) {
        // The writes made by Start in the constructor are dropped, so the result holds only the
        // given call's writes.
        rec->Writes.clear();
        call();
        return rec->Writes;
    }
    TSettingsValues saved;
    TRecordingBackend* rec;
    std::unique_ptr<TParallelOutput> out;
};

// Each DAC channel puts its address on the address pin, its level on the data register, then drops
// and raises the write pin. Strobe is control bit 0 and Autofeed bit 1, so channel 1 carries 2 in
// every control byte. X 4095 gives 255 and Y 160 gives 10.
TEST_F(ParallelPortTest, TwoChannelDacWritesStrobedAddressedBytes) {
    TDacConfig c = FullRange();
    c.ChannelCount[0] = 2;
    c.DacSignal[0][0] = SignalX;
    c.DacSignal[0][1] = SignalY;
    c.WritePin[0] = Strobe;
    c.AddressPin[0] = Autofeed;
    out->ApplyDacConfig(0, c);
    const auto writes = Writes([&] { out->ParallelPortPoint(4095, 160, 2048, 255, 0, 0, 0); });
    EXPECT_EQ(writes, (std::vector<W>{{0, 'C', 1 ^ 0x0B},
                                      {0, 'C', 1 ^ 0x0B},
                                      {0, 'D', 255},
                                      {0, 'C', 0 ^ 0x0B},
                                      {0, 'C', 1 ^ 0x0B},
                                      {0, 'C', 3 ^ 0x0B},
                                      {0, 'D', 10},
                                      {0, 'C', 2 ^ 0x0B},
                                      {0, 'C', 3 ^ 0x0B}}));
}

// With one channel, each point gives five writes and the data byte is the third; the level is
// scaled into Lo to Hi, here 10 to 20, and inputs outside the input range are limited.
TEST_F(ParallelPortTest, LevelsAreScaledIntoTheRangeAndLimited) {
    TDacConfig c = FullRange();
    c.ChannelCount[0] = 1;
    c.DacSignal[0][0] = SignalX;
    c.WritePin[0] = Strobe;
    c.Lo[SignalX] = 10;
    c.Hi[SignalX] = 20;
    out->ApplyDacConfig(0, c);
    // 4095 and 0 give the ends of the range, 2048 gives the middle 15, and 99999 and -100 are
    // limited to 20 and 10.
    const struct { int32_t x, level; } cases[] = {{4095, 20}, {0, 10}, {2048, 15}, {99999, 20}, {-100, 10}};
    for (const auto& k : cases) {
        const auto writes = Writes([&] { out->ParallelPortPoint(k.x, 0, 2048, 1, 0, 0, 0); });
        // ASSERT before indexing writes[2], which would otherwise read past a shorter vector.
        ASSERT_EQ(writes.size(), 5u);
        EXPECT_EQ(writes[2], (W{0, 'D', uint8_t(k.level)})) << k.x;
    }
}

// With output off, X and Z rest at 127 and blanking rests at its low level 10 whatever the point
// asks; shutter gives 0.
TEST_F(ParallelPortTest, OutputOffRestsInTheMiddleWithTheBeamOff) {
    TDacConfig c = FullRange();
    c.ChannelCount[0] = 4;
    c.DacSignal[0] = {SignalX, SignalZ, SignalBlanking, SignalShutter};
    c.WritePin[0] = Strobe;
    c.AddressPin = {Autofeed, Init, 0};
    // Only blanking gets its own range, so the resting and inverted levels 10 and 200 can be told
    // apart from the full range.
    c.Lo[SignalBlanking] = 10;
    c.Hi[SignalBlanking] = 200;
    out->ApplyDacConfig(0, c);
    out->SetOutputOn(false);
    auto data = [&] {
        std::vector<int> d;
        for (const auto& w : Writes([&] { out->ParallelPortPoint(4095, 4095, 4095, 255, 255, 255, 255); }))
            if (w.Register == 'D') d.push_back(w.Value);
        return d;
    };
    EXPECT_EQ(data(), (std::vector<int>{127, 127, 10, 0}));
    // Inverted blanking mirrors the level inside its range.
    Settings().invertblanking = true;
    // Inverting mirrors the blanking level inside its range, Lo + Hi - level: 10 + 200 - 10 gives
    // 200.
    EXPECT_EQ(data(), (std::vector<int>{127, 127, 200, 0}));
    EXPECT_EQ(data(), (std::vector<int>{127, 127, 200, 0})); // the state itself is not inverted
    // Repeated calls give the same bytes because the stored blanking level stays 10; only the
    // output is inverted.
    EXPECT_EQ(out->SignalLevel(SignalBlanking), 10);
}

// One-bit outputs need no DAC, so a point costs one control write and one data write and no write
// pulses.
TEST_F(ParallelPortTest, OneBitOutputsOnDataAndControlPins) {
    TDacConfig c = FullRange();
    c.OneBitPin = {D(3), 0, 0, SelectIn, Init}; // red on D3, blanking on select input, shutter on init
    out->ApplyDacConfig(0, c);
    EXPECT_FALSE(out->PortConfig(0).HasDacs);
    EXPECT_TRUE(out->PortConfig(0).HasDataBits);
    // With no DAC in use, the dialog turns off the channel count lists.
    EXPECT_FALSE(DacDialog::ChannelCountEnabled(c));
    // Control pins: blanking on pin 4 (bit 3), shutter on pin 3 (bit 2), then converted by XOR 0B.
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(0, 0, 0, 9, 1, 0, 0); }),
              (std::vector<W>{{0, 'C', (8 + 4) ^ 0x0B}, {0, 'D', 8}}));
    // Here only the shutter bit on Init is set in the control byte and no data bit is set.
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(0, 0, 0, 0, 0, 5, 5); }),
              (std::vector<W>{{0, 'C', 4 ^ 0x0B}, {0, 'D', 0}}));
    // A position call sets none of the one-bit outputs.
    EXPECT_EQ(Writes([&] { out->ParallelPortPosition(0, 0); }),
              (std::vector<W>{{0, 'C', 0 ^ 0x0B}, {0, 'D', 0}}));
}

// Popelscan writes its own fixed pattern: the DAC signal mapping and the one-bit pins in the
// configuration do not change the bytes. X 160 and Y 320 appear as data 10 and 20.
TEST_F(ParallelPortTest, PopelscanIgnoresTheMapping) {
    TDacConfig c = FullRange();
    c.ChannelCount[0] = 2;
    c.DacSignal[0][0] = SignalZ;
    c.WritePin[0] = Strobe;
    c.OneBitPin = {D(0), 0, 0, 0, 0};
    c.Popelscan = true;
    out->ApplyDacConfig(0, c);
    EXPECT_EQ(
        Writes([&] { out->ParallelPortPoint(160, 320, 0, 1, 0, 0, 0); }),
        (std::vector<W>{{0, 'C', 5}, {0, 'D', 10}, {0, 'C', 7}, {0, 'C', 5}, {0, 'D', 20}, {0, 'C', 1}}));
    // Version 2 puts an extra data byte before the two levels and uses other control values.
    c.PopelscanV2 = true;
    out->ApplyDacConfig(0, c);
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(160, 320, 0, 1, 0, 1, 1); }),
              (std::vector<W>{{0, 'C', 13},
                              {0, 'D', 1 + 4 + 8},
                              {0, 'C', 5},
                              {0, 'C', 13},
                              {0, 'D', 10},
                              {0, 'C', 15},
                              {0, 'C', 13},
                              {0, 'D', 20},
                              {0, 'C', 9}}));
}

// Only ports enabled in the settings and opened by the backend receive writes; Stop writes the
// resting control byte to each open port and closes it.
TEST_F(ParallelPortTest, OnlyEnabledOpenPortsAreWrittenAndStopRestsThem) {
    TDacConfig c = FullRange();
    c.OneBitPin = {0, 0, 0, Strobe, 0}; // blanking on strobe
    out->ApplyDacConfig(0, c);
    out->ApplyDacConfig(1, c);
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(0, 0, 0, 1, 0, 0, 0); }),
              (std::vector<W>{{0, 'C', 1 ^ 0x0B}}));

    Settings().outputxyblpt = true;
    rec->FailOpen[1] = true;
    // Port 1 fails to open, so Start returns false, the status text reports it and port 0 keeps
    // working alone.
    EXPECT_FALSE(out->Start());
    EXPECT_EQ(out->StatusText(), "Parallel driver not started");
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(0, 0, 0, 1, 0, 0, 0); }).size(), 1u);
    rec->FailOpen[1] = false;
    EXPECT_TRUE(out->Start());
    EXPECT_EQ(out->StatusText(), "");
    // Port 0 was opened once by the fixture; port 1 was tried twice, once failing and once
    // succeeding.
    EXPECT_EQ(rec->Opened, (std::vector<std::string>{"/dev/parport0", "/dev/parport1", "/dev/parport1"}));
    EXPECT_EQ(Writes([&] { out->ParallelPortPoint(0, 0, 0, 1, 0, 0, 0); }),
              (std::vector<W>{{0, 'C', 1 ^ 0x0B}, {1, 'C', 1 ^ 0x0B}}));
    // Resting means control value 0 before the XOR, so 0x0B is written to both ports.
    EXPECT_EQ(Writes([&] { out->Stop(); }), (std::vector<W>{{0, 'C', 0x0B}, {1, 'C', 0x0B}}));
    EXPECT_FALSE(rec->IsOpen(0));
    EXPECT_EQ(out->KitHandle(), -1);

    // A port switched off, or moved to another device, rests before it is let go.
    ASSERT_TRUE(out->Start());
    out->ParallelPortPoint(0, 0, 0, 1, 0, 0, 0);
    Settings().outputxyblpt = false;
    out->DevicePath[0] = "/dev/parport2";
    rec->Opened.clear();
    // Start rests port 1, now switched off, and port 0, now moved to another path, before
    // releasing them, then opens only the new path.
    EXPECT_EQ(Writes([&] { EXPECT_TRUE(out->Start()); }), (std::vector<W>{{0, 'C', 0x0B}, {1, 'C', 0x0B}}));
    EXPECT_EQ(rec->Opened, std::vector<std::string>{"/dev/parport2"});
    EXPECT_FALSE(rec->IsOpen(1));
}

// The real backend must refuse a path that does not exist and a plain file that is not a parallel
// port, and a point written afterwards must not touch the file.
TEST(PpdevBackend, PortsThatAreNotParallelPortsDoNotOpen) {
    ScratchDir dir;
    test::WriteBytes(dir / "plain", {0});
    const TSettingsValues saved = Settings();
    Settings().outputcollpt = true;
    Settings().outputxyblpt = true;
    {
        TParallelOutput out;
        out.DevicePath = {dir / "missing", dir / "plain"};
        EXPECT_FALSE(out.Start());
        EXPECT_EQ(out.StatusText(), "Parallel driver not started");
        EXPECT_EQ(out.KitHandle(), -1);
        out.ParallelPortPoint(0, 0, 0, 1, 1, 1, 1); // dropped
    }
    // The plain file still holds its single zero byte, so the dropped point wrote nothing to it.
    EXPECT_EQ(test::ReadBytes(dir / "plain"), (std::vector<uint8_t>{0}));
    Settings() = saved;
}

// A saved configuration must load back equal, and the text holds one tab and semicolon separated
// table per section.
TEST(DacConfigFile, SaveAndLoadRoundTrip) {
    ScratchDir dir;
    TDacConfig c;
    c.ChannelCount = {3, 2, 1, 1};
    c.DacSignal[0] = {1, 2, 3, 4, 0, 0, 0, 0};
    c.DacSignal[1] = {5, 6, 0, 0, 0, 0, 0, 0};
    c.DacSignal[2] = {7, 0, 0, 0, 0, 0, 0, 0};
    c.DacSignal[3] = {8, 0, 0, 0, 0, 0, 0, 0};
    c.WritePin = {1, 2, 3, 4};
    c.AddressPin = {1, 2, 0};
    c.OneBitPin = {0, 0, 0, 12, 0};
    for (size_t s = 1; s <= 8; ++s) {
        c.Lo[s] = int32_t(s);
        c.Hi[s] = int32_t(250 - s);
    }
    c.Popelscan = true;
    ASSERT_TRUE(SaveDacConfig(dir / "a.pds", c));
    const std::string text = FormatDacConfig(c);
    // The number of slots written for each DAC falls from 8 to 4, 2 and 1, so unused slots of
    // smaller DACs are left empty.
    EXPECT_EQ(text.substr(0, text.find("** Adr")),
              "** DacChannels\n"
              "num\t;channels\t;ch1\t;ch2\t;ch3\t;ch4\t;ch5\t;ch6\t;ch7\t;ch8\t;write\t;12bit\t\n"
              "0\t;3\t;1\t;2\t;3\t;4\t;0\t;0\t;0\t;0\t;1\t;0\t\n"
              "0\t;2\t;5\t;6\t;0\t;0\t;\t;\t;\t;\t;2\t;0\t\n"
              "0\t;1\t;7\t;0\t;\t;\t;\t;\t;\t;\t;3\t;0\t\n"
              "0\t;1\t;8\t;\t;\t;\t;\t;\t;\t;\t;4\t;0\t\n");
    EXPECT_NE(text.find("** Range\nnum\t;lo8\t;hi8\t;lo12\t;hi12\t\n1\t;1\t;249\t;0\t;4095\t\n"),
              std::string::npos);
    // The comparison uses the equality of TDacConfig, so every field must survive the round trip.
    TDacConfig back;
    ASSERT_TRUE(LoadDacConfig(dir / "a.pds", back));
    EXPECT_EQ(back, c);
}

// Parsing is all or nothing: without a DacChannels table nothing changes, a missing required table
// fails, and values outside their lists read as none.
TEST(DacConfigFile, ReadingEdgeCases) {
    const std::string tables = "** Adr\nA0;A1;A2\n2;9;-1\n"
                               "** 1bit\nred;green;blue;blank;shutter\n 5 ; 13 ;x; 3 // comment\n"
                               "** Range\nnum;lo8;hi8;lo12;hi12\n1;10;300\n2;-5;20\n";
    TDacConfig before = FullRange();
    before.Popelscan = before.PopelscanV2 = true;

    TDacConfig c = before;
    // Returns true but leaves the configuration exactly as it was.
    EXPECT_TRUE(ParseDacConfig(tables, "t", c)); // no "DacChannels": nothing is loaded
    EXPECT_EQ(c, before);

    c = before;
    // The 1bit table is missing, so the result is false, its message names the table, and nothing
    // is changed.
    const TResult r = ParseDacConfig("** DacChannels\nnum;channels\n0;1\n** Adr\nA0\n0\n", "t.pds", c);
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("1bit"), std::string::npos);
    EXPECT_EQ(c, before);

    // Values outside their lists read as none, ranges are limited, DAC 4 has one slot, and the
    // missing "General" table switches Popelscan off. The last line needs no line end.
    c = before;
    ASSERT_TRUE(ParseDacConfig(
        "// made by hand\n** DacChannels\nnum;channels;ch1;ch2;ch3;ch4;ch5;ch6;ch7;ch8;write;12bit\n"
        "0;9;1;2;3;4;5;6;7;9;5;0\n0;1;1;1;1;1;1;1;1;1;1\n0;2;3\n0;4;4;4;4;4;4;4;4;4;4;0\n" +
            tables.substr(0, tables.size() - 1),
        "t", c));
    // The channel count 9 is not in the list and reads as 0.
    EXPECT_EQ(c.ChannelCount, (std::array<int32_t, 4>{0, 1, 2, 4}));
    EXPECT_EQ(c.DacSignal[0], (std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(c.DacSignal[1], (std::array<int32_t, 8>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(c.DacSignal[3], (std::array<int32_t, 8>{4, 0, 0, 0, 0, 0, 0, 0}));
    // The write pin 5 in the first row is out of the list, and the third row has no write field,
    // so both read 0.
    EXPECT_EQ(c.WritePin, (std::array<int32_t, 4>{0, 1, 0, 4}));
    EXPECT_EQ(c.AddressPin, (std::array<int32_t, 3>{2, 0, 0}));
    // The fields are trimmed and the comment after "3" is dropped; 13 and "x" are not in the list
    // and read as none.
    EXPECT_EQ(c.OneBitPin, (std::array<int32_t, 5>{5, 0, 0, 3, 0}));
    EXPECT_EQ(c.Lo[1], 10);
    // Range 1 asks for 300 as its high byte, limited to 255; range 2 asks for -5 as its low byte,
    // limited to 0.
    EXPECT_EQ(c.Hi[1], 255);
    EXPECT_EQ(c.Lo[2], 0);
    EXPECT_EQ(c.Hi[2], 20); // the last line, without a line end, is read
    // Range 3 is absent from the file and reads as 0, not the 255 it had before, so the whole
    // range table is replaced.
    EXPECT_EQ(c.Hi[3], 0);
    EXPECT_FALSE(c.Popelscan);
    EXPECT_FALSE(c.PopelscanV2);

    // "popelscanV2" only when the table has a second field; "set" means 1.
    ASSERT_TRUE(ParseDacConfig("** DacChannels\nnum\n0\n" + tables + "** General\npopelscan\n1;1\n", "t", c));
    EXPECT_TRUE(c.Popelscan);
    EXPECT_FALSE(c.PopelscanV2);
    // The value 2 is not 1, so Popelscan is off, while the second field 1 sets PopelscanV2.
    ASSERT_TRUE(ParseDacConfig(
        "** DacChannels\nnum\n0\n" + tables + "** General\npopelscan;popelscanV2\n2;1\n", "t", c));
    EXPECT_FALSE(c.Popelscan);
    EXPECT_TRUE(c.PopelscanV2);
}

// A missing file fails, and so does a file one byte over the text database's size limit.
TEST(DacConfigFile, MissingOrHugeFilesAreRefused) {
    ScratchDir dir;
    TDacConfig c;
    EXPECT_FALSE(LoadDacConfig(dir / "none.pds", c));
    {
        std::ofstream big(dir / "big.pds");
        big << std::string(size_t(CTextDB::kMaxFileSize) + 1, 'x');
    }
    EXPECT_FALSE(LoadDacConfig(dir / "big.pds", c));
}

// The dialog's rules clear every signal slot, write pin and address pin that the channel counts
// leave unused.
TEST(DacDialogRules, ListsFollowTheChannelCounts) {
    TDacConfig c;
    // Count index 3 keeps four signal slots and index 1 keeps one, as the rules below show.
    c.ChannelCount = {3, 1, 0, 0}; // "4" and "1"
    c.DacSignal[0] = {1, 2, 3, 4, 5, 0, 0, 0};
    c.DacSignal[1] = {6, 7, 0, 0, 0, 0, 0, 0};
    c.WritePin = {1, 2, 3, 0};
    c.AddressPin = {4, 0, 1};
    EXPECT_TRUE(DacDialog::AddressEnabled(c, 0));
    EXPECT_TRUE(DacDialog::AddressEnabled(c, 1));
    EXPECT_FALSE(DacDialog::AddressEnabled(c, 2));
    DacDialog::ApplyRules(c);
    EXPECT_EQ(c.DacSignal[0], (std::array<int32_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(c.DacSignal[1], (std::array<int32_t, 8>{6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.WritePin, (std::array<int32_t, 4>{1, 2, 0, 0}));
    EXPECT_EQ(c.AddressPin, (std::array<int32_t, 3>{4, 0, 0}));
}

// A pin already used by another list is refused and the slot is left unchanged.
TEST(DacDialogRules, APinInUseIsRefused) {
    TDacConfig c;
    c.ChannelCount = {1, 1, 0, 0};
    c.WritePin = {Strobe, Init, 0, 0};
    // Blanking on "Init (Pin 16)" while DAC 2 writes on it: "Signal in use".
    EXPECT_FALSE(DacDialog::ChoosePin(c, DacDialog::OneBitList, 3, Init));
    EXPECT_EQ(c.OneBitPin[3], 0);
    // Data pins are taken by the DACs.
    EXPECT_FALSE(DacDialog::ChoosePin(c, DacDialog::OneBitList, 0, D(2)));
    // SelectIn is free, so blanking may take it.
    EXPECT_TRUE(DacDialog::ChoosePin(c, DacDialog::OneBitList, 3, SelectIn));
    // A list may keep or change its own pin.
    EXPECT_TRUE(DacDialog::ChoosePin(c, DacDialog::WriteList, 1, Init));
    // A list may keep its own pin or move to a free one, and 0 for no pin is always accepted.
    EXPECT_TRUE(DacDialog::ChoosePin(c, DacDialog::WriteList, 1, Autofeed));
    EXPECT_TRUE(DacDialog::ChoosePin(c, DacDialog::WriteList, 0, 0));
    // D(0) is not a choice in the write list, so it is refused whether or not it is in use.
    EXPECT_FALSE(DacDialog::ChoosePin(c, DacDialog::WriteList, 0, D(0))); // not in the write list
}

// At startup the configured files are loaded into their ports; a broken file sets an error and
// leaves its port inactive.
TEST_F(ParallelPortTest, StartupLoadsTheConfiguredFiles) {
    ScratchDir dir;
    TDacConfig c = FullRange();
    c.OneBitPin = {0, 0, 0, Strobe, 0};
    ASSERT_TRUE(SaveDacConfig(dir / "good.pds", c));
    // The file holds only the DacChannels heading, so parsing it must fail.
    test::WriteBytes(dir / "bad.pds",
                     {'*', '*', ' ', 'D', 'a', 'c', 'C', 'h', 'a', 'n', 'n', 'e', 'l', 's', '\n'});
    Settings().pardacconfigfile0 = dir / "good.pds";
    Settings().pardacconfigfile1 = dir / "bad.pds";
    Errors().Clear();
    out->LoadStartupConfigs();
    EXPECT_EQ(out->ShowDacConfig(0), c);
    // The failed file leaves error 55 in Errors while port 0 keeps the configuration from the good
    // file.
    EXPECT_EQ(Errors().Code(), 55);
    EXPECT_FALSE(out->PortConfig(1).Active);
}

} // namespace
} // namespace corva
