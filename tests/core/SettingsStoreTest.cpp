/*
 * Tests the settings layer from the bottom up: number parsing and formatting, the TIniFile editor
 * that keeps a file's own text, and TSettingsStore, which maps TSettingsValues fields onto a main
 * INI file and a separate pardac file. The store fixture writes the main file, builds a store on
 * both paths and calls Load before any Read or Write. Warnings gathered by those calls are read
 * back afterwards. Write changes only the in-memory text and Save puts it on disk. Several tests
 * write what was read a second time and demand identical text, which proves that every key
 * survives a round trip.
 */
#include <climits>
#include <filesystem>
#include <optional>

#include "core/Error.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/NumberText.h"
#include "core/SettingsStore.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;

// Copies the raw bytes into a string with no conversion, so CR, NUL and high bytes stay intact for
// exact comparison.
std::string ReadText(const std::string& path) {
    auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Writes the string's bytes exactly as given, which lets each test choose its own CR/LF style and
// embedded bytes.
void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Covers decimal, '$' and '0x' hex, padding and a leading minus. Hex is taken as a 32-bit pattern,
// so "$FFFFFFFF" gives -1, but decimal 2147483648 overflows and fails. "$378" is 3*256+7*16+8 =
// 888. "$123456789" has nine hex digits, which is more than 32 bits.
TEST(NumberText, IntegersAsTheSettingsStoreThem) {
    struct Case {
        const char* text;
        // nullopt means the text must be refused.
        std::optional<int32_t> want;
    };
    const Case cases[] = {
        {"15000", 15000},
        {"$378", 888},
        {"$278", 632},
        {"-3", -3},
        {" 12 ", 12},
        {"0x10", 16},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"1000000000000000000000000000000", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"$", std::nullopt},
        {"$123456789", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
    };
    // The quotes in the message make padded and empty inputs visible when a case fails.
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt32(c.text), c.want) << '"' << c.text << '"';
}

TEST(NumberText, FloatsUseThePointAndRoundTrip) {
    EXPECT_EQ(ParseFloat("0.5"), 0.5);
    EXPECT_EQ(ParseFloat("-1.25E2"), -125.0);
    // A comma is not accepted as the decimal mark, and infinities, NaN and values beyond the
    // double range give no value either.
    EXPECT_FALSE(ParseFloat("0,5"));
    EXPECT_FALSE(ParseFloat("inf"));
    EXPECT_FALSE(ParseFloat("nan"));
    EXPECT_FALSE(ParseFloat("1e400"));
    // The exponent is written with an upper-case E, with no plus sign and no leading zeros, as the
    // three cases show.
    EXPECT_EQ(FormatFloat(0.5), "0.5");
    EXPECT_EQ(FormatFloat(1e20), "1E20");
    EXPECT_EQ(FormatFloat(1.5e-5), "1.5E-5");
    // The tolerance is relative, |x|*1e-14. For 2/3 it is about 6.7e-15, so FormatFloat must keep
    // nearly full double precision.
    for (double x : {0.1, -3.75, 123456.789, 1e-7, 2.0 / 3.0})
        EXPECT_NEAR(*ParseFloat(FormatFloat(x)), x, std::abs(x) * 1e-14) << x;
}

TEST(IniFile, LooksUpWithoutRegardToCaseAndKeepsUntouchedTextExactly) {
    const std::string text = "\xEF\xBB\xBF; written by hand\r\n"
                             "[Settings]\r\n"
                             "  MaxDist = 120  \r\n"
                             "maxdist=999\r\n"
                             "path=\"  spaced  \"\r\n"
                             "junk line without equals\r\n"
                             "\r\n"
                             "[settings]\r\n"
                             "shift=7\r\n"
                             "[Other]\r\n"
                             "x=1"; // no line end at the very end
    TIniFile ini;
    ini.Parse(text);
    // Parse keeps everything: the leading bytes, CRLF ends, padding, the junk line, the blank line
    // and the missing final line end. Text must give all of it back byte for byte.
    EXPECT_EQ(ini.Text(), text);
    EXPECT_EQ(ini.Find("SETTINGS", "maxdist"), "120"); // first key of the first section counts
    // The double quotes are stripped and the spaces inside them kept, while unquoted padding such
    // as that around 120 is trimmed.
    EXPECT_EQ(ini.Find("Settings", "path"), "  spaced  ");
    EXPECT_FALSE(ini.Find("Settings", "shift")); // the second [settings] is not looked at
    EXPECT_FALSE(ini.Find("Missing", "x"));
    // The section exists but the key does not, so the default is returned.
    EXPECT_EQ(ini.ReadString("Other", "y", "def"), "def");
    // Each section is listed once, in the spelling of its first header. The lower-case repeat adds
    // nothing.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Settings", "Other"}));

    // A key written in place keeps the file's spelling and line end and loses its padding.
    EXPECT_TRUE(ini.WriteString("settings", "MAXDIST", "5"));
    // The rewritten line loses its indentation and the spaces around '=' and keeps CRLF. The
    // duplicate "maxdist=999" below it is not touched.
    EXPECT_NE(ini.Text().find("[Settings]\r\nMaxDist=5\r\nmaxdist=999\r\n"), std::string::npos);
    // The lookup index follows the in-place write.
    EXPECT_EQ(ini.Find("Settings", "maxdist"), "5");
}

TEST(IniFile, WritesInPlaceAppendsAfterTheLastKeyAndRefusesWhatCannotBeReadBack) {
    TIniFile ini;
    // Section A ends with a comment and a blank line, which a new key must not be placed after.
    ini.Parse("[A]\nOne=1\n; note\n\n[B]\nz=0\n");
    EXPECT_TRUE(ini.WriteString("a", "ONE", "11"));     // keeps the file's spelling of the key
    EXPECT_TRUE(ini.WriteString("A", "two", "2"));      // after the last key, before the comment
    EXPECT_TRUE(ini.WriteString("C", "k", " padded ")); // a new section at the end
    EXPECT_TRUE(ini.WriteString("C", "q", "'quoted'"));
    // "two" goes straight after One, ahead of the comment, and section C is appended after B's
    // last line. A value with padding, or one wrapped in single quotes, is written inside double
    // quotes, so that reading strips only those quotes.
    EXPECT_EQ(ini.Text(), "[A]\nOne=11\ntwo=2\n; note\n\n[B]\nz=0\n[C]\nk=\" padded \"\nq=\"'quoted'\"\n");
    EXPECT_EQ(ini.Find("C", "k"), " padded ");
    EXPECT_EQ(ini.Find("C", "q"), "'quoted'");

    struct Refused {
        std::string section, key, value;
    };
    // Each refused write would make a line that parses differently. The bad inputs are a line
    // break, CR or NUL in the value; a key holding '=' or starting with '[' or ';'; an empty key;
    // and a section name holding ']'.
    const Refused refused[] = {
        {"A", "k", "two\nlines"}, {"A", "k", "cr\r"}, {"A", "k=v", "x"}, {"A", "[k", "x"},
        {"A", ";k", "x"},         {"A", "", "x"},     {"A]", "k", "x"},  {"A", "k", std::string("n\0l", 3)}};
    for (const auto& r : refused)
        EXPECT_FALSE(ini.WriteString(r.section, r.key, r.value)) << r.key << r.value;
    // None of the refused writes left a 'k' key behind in A.
    EXPECT_FALSE(ini.HasKey("A", "k"));

    // Erasing matches the section name without regard to case, and removing B leaves C, which
    // follows it, intact.
    EXPECT_TRUE(ini.EraseSection("b"));
    EXPECT_FALSE(ini.HasSection("B"));
    EXPECT_TRUE(ini.HasKey("C", "k"));
}

TEST(IniFile, LookUpsFollowEditsOfRepeatedSectionsAndKeys) {
    TIniFile ini;
    // "k=0" sits before any header. S holds k twice in different case, and "[s]" repeats the S
    // section with its own k and j.
    ini.Parse("k=0\n[S]\nk=1\nK=2\n; c\n[s]\nk=3\nj=9\n");
    EXPECT_EQ(ini.Find("S", "k"), "1"); // a key before any section belongs to none
    // Keys comes only from the first S block and lists k once, since k and K are the same key.
    EXPECT_EQ(ini.Keys("s"), (std::vector<std::string>{"k"}));
    // j exists only in the second block, which lookups ignore while the first one exists.
    EXPECT_FALSE(ini.Find("S", "j"));

    EXPECT_TRUE(ini.WriteString("s", "K", "5")); // the first of the repeated keys
    EXPECT_TRUE(ini.EraseKey("S", "k"));         // every line of it, in the first section only
    EXPECT_FALSE(ini.Find("S", "k"));
    EXPECT_TRUE(ini.WriteString("S", "new", "x")); // no key left: right after the header
    // Both k lines are gone, including the K that was just rewritten to 5. The comment, the
    // sectionless k=0 and the second block are unchanged.
    EXPECT_EQ(ini.Text(), "k=0\n[S]\nnew=x\n; c\n[s]\nk=3\nj=9\n");

    // A copy keeps its own index.
    TIniFile copy = ini;
    EXPECT_TRUE(copy.WriteString("S", "new", "y"));
    // The original still reports x, so the copy holds its own index and does not share it.
    EXPECT_EQ(ini.Find("S", "new"), "x");
    EXPECT_EQ(copy.Find("S", "new"), "y");

    // With the first section gone the second one counts.
    EXPECT_TRUE(ini.EraseSection("S"));
    // The whole first S block goes, header to comment, so the remaining [s] block now answers
    // lookups.
    EXPECT_EQ(ini.Find("S", "k"), "3");
    // The new key follows j, the last key of that block.
    EXPECT_TRUE(ini.WriteString("S", "z", "1"));
    EXPECT_EQ(ini.Text(), "k=0\n[s]\nk=3\nj=9\nz=1\n");

    // Many keys written one by one stay in the order written.
    std::vector<std::string> keys;
    // 7919 and 3000 share no factor, so (i*7919)%3000 takes every value from 0 to 2999 once, in
    // scrambled order. For example i=1 gives key1919. That makes 3000 distinct keys.
    for (int i = 0; i < 3000; ++i) {
        keys.push_back("key" + std::to_string((i * 7919) % 3000));
        // ASSERT stops at the first failure instead of reporting thousands.
        ASSERT_TRUE(ini.WriteInt("Big", keys.back(), i));
    }
    // Keys returns them in the order written, not sorted. "BIG" finds section "Big" without regard
    // to case.
    EXPECT_EQ(ini.Keys("BIG"), keys);
    EXPECT_EQ(ini.Find("big", "KEY0"), "0");
    TIniFile back;
    // A fresh parse of the built text must agree with the incremental index. The last key written
    // was given i=2999.
    back.Parse(ini.Text());
    EXPECT_EQ(back.Find("Big", keys.back()), "2999");
}

TEST(IniFile, RewritingAKeyGivesTheTextOfAFreshWrite) {
    // A key that already reads as it would be written is left alone; any other difference (padding,
    // quotes, the file's CR, the spelling of the value) rewrites the line.
    struct Case {
        // text is the file before the write, value is what is written to Key, and expected is the
        // text that must result.
        std::string text, value, expected;
    };
    // Noteworthy cases: a bare-LF key line in a file whose header ends in CRLF is rewritten with
    // CRLF; single quotes become double quotes; an empty quoted value becomes bare; and a file
    // with no final line end gains one.
    const Case cases[] = {
        {"[S]\nKey=1\n", "1", "[S]\nKey=1\n"},
        {"[S]\r\nKey=1\r\n", "1", "[S]\r\nKey=1\r\n"},
        {"[S]\r\nKey=1\n", "1", "[S]\r\nKey=1\r\n"},
        {"[S]\n  Key = 1\n", "1", "[S]\nKey=1\n"},
        {"[S]\nKey=\"1\"\n", "1", "[S]\nKey=1\n"},
        {"[S]\nKey=\" 1\"\n", " 1", "[S]\nKey=\" 1\"\n"},
        {"[S]\nKey=' 1'\n", " 1", "[S]\nKey=\" 1\"\n"},
        {"[S]\nKey=\"\"\n", "", "[S]\nKey=\n"},
        {"[S]\nKey=12\n", "21", "[S]\nKey=21\n"},
        {"[S]\nKey=123\n; c\n", "1", "[S]\nKey=1\n; c\n"},
        {"[S]\nKey=1\n; c\n", "123456", "[S]\nKey=123456\n; c\n"},
        {"[S]\nKey=1", "1", "[S]\nKey=1\n"},
    };
    for (const auto& c : cases) {
        TIniFile ini;
        ini.Parse(c.text);
        // Section and key are given in other cases, so the write must find the existing Key and
        // keep its spelling.
        ASSERT_TRUE(ini.WriteString("s", "KEY", c.value)) << c.text;
        EXPECT_EQ(ini.Text(), c.expected) << c.text;
        // Find must give back exactly the written value, without the quotes the write may have
        // added.
        EXPECT_EQ(ini.Find("S", "key"), c.value) << c.text;
    }
}

TEST(IniFile, LineBreaksAndNulsAreFoundAnywhereInNamesAndValues) {
    // Names and values are checked eight bytes at a time: a bad byte at any place and in the short
    // tail is found, and bytes that only look alike in their low bits are not.
    TIniFile ini;
    // Sizes 1 to 20 cover strings shorter than one eight-byte block, exactly one or two blocks,
    // and short tails, with the bad byte tried at every position.
    for (size_t size = 1; size <= 20; ++size)
        for (size_t at = 0; at < size; ++at)
            for (char bad : {'\n', '\r', '\0'}) {
                std::string text(size, 'x');
                text[at] = bad;
                // The same bad byte is refused in the value, in the section name and inside the
                // key.
                EXPECT_FALSE(ini.WriteString("S", "k", text)) << size << " " << at;
                EXPECT_FALSE(ini.WriteString(text, "k", "v")) << size << " " << at;
                EXPECT_FALSE(ini.WriteString("S", "k" + text, "v")) << size << " " << at;
                // Setting the high bit gives 0x8A, 0x8D and 0x80, which share their low seven bits
                // with LF, CR and NUL. These must be accepted.
                text[at] = char(bad | 0x80);
                // ASSERT, because the Find below relies on the write having happened.
                ASSERT_TRUE(ini.WriteString("S", "k", text)) << size << " " << at;
                EXPECT_EQ(ini.Find("S", "k"), text);
            }
    // Only S was ever created, so no refused section name got into the file.
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
}

TEST(IniFile, KeysRewrittenManyTimesReadAsTheLastWrite) {
    // Values that grow and shrink move lines and leave text behind that is given back from time
    // to time; every look-up and the text must follow the last write.
    TIniFile ini;
    // A comment comes before A, k0 is padded, the ends are CRLF, and "; tail" has no line end.
    ini.Parse("; head\r\n[A]\r\n  k0 = x\r\n[B]\r\nk1=y\r\n; tail");
    std::string values[2];
    for (int i = 0; i < 3000; ++i) {
        const int key = i % 2;
        // The length (i*37)%200 jumps around: i=5 gives 185 and i=6 gives 22, so every rewrite
        // grows or shrinks the line.
        values[key] = std::string(size_t((i * 37) % 200), char('a' + i % 26));
        // Section and key names switch case between writing and reading, to test case-insensitive
        // matching on both paths.
        ASSERT_TRUE(ini.WriteString(key ? "b" : "a", key ? "K1" : "k0", values[key]));
        ASSERT_EQ(ini.Find(key ? "B" : "A", key ? "k1" : "K0"), values[key]) << i;
        // At i = 0, 500, ..., 2500 a key is appended to C, which gives six keys added at the end
        // while A and B keep moving.
        if (i % 500 == 0) {
            ASSERT_TRUE(ini.WriteString("C", "n" + std::to_string(i), "1"));
        }
    }
    const std::string added = "[C]\r\nn0=1\r\nn500=1\r\nn1000=1\r\nn1500=1\r\nn2000=1\r\nn2500=1\r\n";
    // k0 has lost its padding. The unterminated "; tail" is closed with a bare LF, while C's own
    // lines use the file's CRLF.
    EXPECT_EQ(ini.Text(),
              "; head\r\n[A]\r\nk0=" + values[0] + "\r\n[B]\r\nk1=" + values[1] + "\r\n; tail\n" + added);
    // Erasing k0 leaves A's header with no keys under it.
    EXPECT_TRUE(ini.EraseKey("a", "K0"));
    // k2 goes after k1, ahead of the tail comment.
    EXPECT_TRUE(ini.WriteString("B", "k2", "z"));
    EXPECT_EQ(ini.Text(), "; head\r\n[A]\r\n[B]\r\nk1=" + values[1] + "\r\nk2=z\r\n; tail\n" + added);
    EXPECT_EQ(ini.Keys("c").size(), 6u);
}

TEST(IniFile, MissingFileIsEmptyAndSavingIsAtomic) {
    ScratchDir dir;
    TIniFile ini;
    bool missing = false;
    // A missing file is not an error: Load succeeds, sets the flag and leaves the text empty.
    ASSERT_TRUE(ini.Load(dir / "none.ini", &missing));
    EXPECT_TRUE(missing);
    EXPECT_EQ(ini.Text(), "");

    std::filesystem::create_directory(dir / "folder.ini");
    // A directory that carries the file's name cannot be loaded.
    EXPECT_FALSE(ini.Load(dir / "folder.ini"));
    WriteText(dir / "big.ini", "[S]\n");
    // resize_file pads with zero bytes to one byte over kMaxFileSize, and Load refuses the file.
    std::filesystem::resize_file(dir / "big.ini", TIniFile::kMaxFileSize + 1);
    EXPECT_FALSE(ini.Load(dir / "big.ini"));

    // After the two failed loads the text is still empty, as the saved content below shows.
    ini.WriteInt("S", "k", 5);
    // Saving into folders that do not exist fails.
    EXPECT_FALSE(ini.Save(dir / "no/such/folder/x.ini"));
    ASSERT_TRUE(ini.Save(dir / "x.ini"));
    EXPECT_EQ(ReadText(dir / "x.ini"), "[S]\nk=5\n");
    // No temporary file with ".corva-" in its name may be left in the folder after a successful
    // save.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".corva-"), std::string::npos) << "temporary file left";

    // A settings file behind a symbolic link (dotfiles kept elsewhere) is replaced where it lies.
    std::filesystem::create_directory(dir / "dotfiles");
    // The link points at a file that does not exist yet. Save must create it through the link and
    // leave the link itself in place.
    std::filesystem::create_symlink(dir / "dotfiles/real.ini", dir / "link.ini");
    ASSERT_TRUE(ini.Save(dir / "link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadText(dir / "dotfiles/real.ini"), "[S]\nk=5\n");
}

// ---- the settings store

class SettingsStoreTest : public ::testing::Test {
protected:
    std::string ini() const { return dir / "corva.ini"; }
    std::string pardac() const { return dir / "pardac.ini"; }
    // Builds a store on both paths and loads it. A failed load is recorded without ending the
    // test. The store is returned by value.
    TSettingsStore Load() {
        TSettingsStore store(ini(), pardac());
        EXPECT_TRUE(store.Load());
        return store;
    }
    // Replaces the main file with the given text, loads a new store and reads into
    // default-constructed values. Warnings are copied out before the store is destroyed.
    TSettingsValues ReadFrom(const std::string& text, std::vector<std::string>* warnings = nullptr) {
        WriteText(ini(), text);
        TSettingsStore store = Load();
        TSettingsValues s;
        store.Read(s);
        if (warnings) *warnings = store.Warnings();
        return s;
    }
    ScratchDir dir;
};

TEST_F(SettingsStoreTest, FreshStartGivesTheDefaultsAndWritesThem) {
    TSettingsStore store = Load();
    TSettingsValues s;
    s.scanspeed = 1; // every key is set by reading, also when the file is missing
    s.Device = "old";
    store.Read(s);
    EXPECT_TRUE(store.Warnings().empty());
    EXPECT_EQ(s.scanspeed, 15000);
    EXPECT_EQ(s.scanmax, 50000);
    EXPECT_EQ(s.shift, 2);
    EXPECT_TRUE(s.noreturn);
    EXPECT_EQ(s.Device, "");
    EXPECT_EQ(s.lptadr, 888);
    EXPECT_EQ(s.maxdist, 100);
    EXPECT_EQ(s.cornerfactor, 8.0);
    EXPECT_EQ(s.width, 875);
    EXPECT_EQ(s.numshows, 5);
    EXPECT_TRUE(s.shows.empty());
    // The pardac high values default to 255 and the low values to 0, as the pardac file below
    // shows.
    EXPECT_EQ(s.pardachix, 255);
    // The Winamp folder reads as the platform default when the file has no value.
    EXPECT_EQ(s.WinampProgdir, DefaultWinampFolder());

    store.Write(s);
    ASSERT_TRUE(store.Save());
    const std::string text = ReadText(ini());
    EXPECT_NE(text.find("[Scansettings]\nscanspeed=15000\n"), std::string::npos);
    EXPECT_NE(text.find("lptadr=888\n"), std::string::npos);
    EXPECT_NE(text.find("WinampProgdir=\n"), std::string::npos); // the default folder does not exist
    // The pardac file holds only the eight pardac keys under [Settings], in lo-then-hi order.
    EXPECT_EQ(ReadText(pardac()), "[Settings]\npardaclox=0\npardacloy=0\npardaclob=0\npardacloz=0\n"
                                  "pardachix=255\npardachiy=255\npardachib=255\npardachiz=255\n");
}

TEST_F(SettingsStoreTest, ConvertsHexNegativeChannelAndBooleansAsStored) {
    TSettingsValues s = ReadFrom("[Settings]\nlptadr=$278\nChannel=-3\nnoreturn=true\noutputcollpt=1\n"
                                 "Device=Laser DAC \n[Color]\nkeepcolor= 1\n[MIDI]\ncontrolnote3=$7F\n");
    EXPECT_EQ(s.lptadr, 632);
    // -3 lies below Channel's range and is raised to 0.
    EXPECT_EQ(s.Channel, 0);
    EXPECT_FALSE(s.noreturn); // only "1" is true
    EXPECT_TRUE(s.outputcollpt);
    EXPECT_TRUE(s.keepcolor);
    // The trailing space of "Laser DAC " is trimmed.
    EXPECT_EQ(s.Device, "Laser DAC");
    // "$7F" is hex 127, and controlnote3 fills index 3 of the array.
    EXPECT_EQ(s.controlnote[3], 127);

    // The store reloads the file just read, so Write edits those lines in place.
    TSettingsStore store = Load();
    store.Write(s);
    ASSERT_TRUE(store.Save());
    TIniFile back;
    ASSERT_TRUE(back.Load(ini()));
    // Values are written back in decimal: "$278" becomes 632, and noreturn, which "true" read as
    // false, becomes 0.
    EXPECT_EQ(back.Find("Settings", "lptadr"), "632");
    EXPECT_EQ(back.Find("Settings", "Channel"), "0");
    EXPECT_EQ(back.Find("Settings", "noreturn"), "0");
    EXPECT_EQ(back.Find("MIDI", "controlnote3"), "127");
}

// One bad number used to end the reading, so every later key fell back to its default and was then
// written over the user's value at exit.
TEST_F(SettingsStoreTest, ABadNumberGivesThatKeyItsDefaultAndReadingGoesOn) {
    // scanspeed, maxdist and numshows hold bad values, and the keys after each of them are valid.
    // numframes is 2 while frame3 is also present.
    const std::string text = "[Scansettings]\nscanspeed=fast\n"
                             "[Settings]\nmaxdist=1e30\nshift=5\nmaxrep=7\nnoreturn=0\nscanmax=100000\n"
                             "[MRU]\nnumshows=many\nshow1=/shows/a.shw\nnumframes=2\nframe1=/f/x.flc\n"
                             "frame2=\nframe3=/f/ignored.flc\n";
    // The global error record is cleared so the check below sees only this read's error. It is
    // cleared again at the end so later tests start clean.
    Errors().Clear();
    std::vector<std::string> warnings;
    TSettingsValues s = ReadFrom(text, &warnings);
    EXPECT_EQ(s.scanspeed, 15000);
    EXPECT_EQ(s.maxdist, 100);
    EXPECT_EQ(s.shift, 5);
    EXPECT_EQ(s.maxrep, 7);
    EXPECT_EQ(s.cornerfactor, 11.0);
    EXPECT_FALSE(s.noreturn);
    EXPECT_EQ(s.scanmax, 100000);
    // "many" is not a number, so numshows keeps its default of 5.
    EXPECT_EQ(s.numshows, 5);
    // The bad values leave error code 51 in the global record.
    EXPECT_EQ(Errors().Code(), 51);
    // Only show1 is present, so the list holds one entry and not five.
    EXPECT_EQ(s.shows, std::vector<std::string>{"/shows/a.shw"});
    // frame2 is empty and is left out. frame3 lies beyond numframes=2.
    EXPECT_EQ(s.frames, std::vector<std::string>{"/f/x.flc"});
    // There are exactly three warnings, in reading order. The empty frame2 and the ignored frame3
    // raise none.
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("scanspeed"), std::string::npos);
    // The warning quotes the bad text as it stood in the file.
    EXPECT_NE(warnings[0].find("\"fast\""), std::string::npos);
    EXPECT_NE(warnings[1].find("maxdist"), std::string::npos);
    EXPECT_NE(warnings[2].find("numshows"), std::string::npos);
    Errors().Clear();
}

TEST_F(SettingsStoreTest, ValuesOutsideTheDialogsRangesAreLimited) {
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        // Each case fills exactly one of these two member pointers: plain for int32_t fields,
        // shared for TShared<int32_t> fields. The other stays null.
        int32_t TSettingsValues::*plain;
        TShared<int32_t> TSettingsValues::*shared;
        int32_t want;
    };
    const Case cases[] = {
        {"Settings", "maxdist", "1000", nullptr, &TSettingsValues::maxdist, 300},
        {"Settings", "blankmaxdist", "20", nullptr, &TSettingsValues::blankmaxdist, 50},
        {"Settings", "maxrep", "-1", nullptr, &TSettingsValues::maxrep, 0},
        {"Settings", "shift", "99", nullptr, &TSettingsValues::shift, 25},
        {"Settings", "scanmax", "1", &TSettingsValues::scanmax, nullptr, 5000},
        {"Settings", "importfps", "0", &TSettingsValues::importfps, nullptr, 1},
        {"Settings", "Channel", "5000", &TSettingsValues::Channel, nullptr, 1000},
        {"General", "redrawdelay", "0", &TSettingsValues::redrawdelay, nullptr, 1},
        {"MRU", "numframes", "99", &TSettingsValues::numframes, nullptr, 20},
        {"MIDI", "pitchaction", "40", &TSettingsValues::pitchaction, nullptr, 16},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        TSettingsValues s =
            ReadFrom("[" + std::string(c.section) + "]\n" + c.key + "=" + c.stored + "\n", &warnings);
        // A TShared member is converted to int32_t for the comparison.
        EXPECT_EQ(c.plain ? s.*c.plain : int32_t(s.*c.shared), c.want) << c.key;
        ASSERT_FALSE(warnings.empty()) << c.key;
        // The first warning must follow the form "key: stored is outside".
        EXPECT_NE(warnings[0].find(std::string(c.key) + ": " + c.stored + " is outside"), std::string::npos)
            << warnings[0];
    }
    // The slider's maximum applies before its position: a high stored speed survives a raised maximum.
    TSettingsValues s = ReadFrom("[Scansettings]\nscanspeed=80000\n[Settings]\nscanmax=100000\n");
    EXPECT_EQ(s.scanspeed, 80000);
    s = ReadFrom("[Scansettings]\nscanspeed=80000\n");
    EXPECT_EQ(s.scanspeed, 50000);
}

TEST_F(SettingsStoreTest, DacSettingsRoundTripAndBadValuesGiveDefaultsWithAWarning) {
    TSettingsValues s;
    // An empty file gives the default DAC settings.
    EXPECT_EQ(ReadFrom("").Dacs, TDacSettings{});
    EXPECT_TRUE(s.Dacs.idnbroadcast);
    // Positional initialisation. The text check below shows that the first two fields are the IDN
    // address list and the broadcast flag.
    s.Dacs = {
        "10.0.5.20, laser-b.local:7255", false, "Laser A=frame,#3=wave", "192.168.1.9:7765", 60000, 3600};
    {
        TSettingsStore store = Load();
        store.Write(s);
        ASSERT_TRUE(store.Save());
    }
    EXPECT_NE(ReadText(ini()).find("[DACs]\nidnaddresses=10.0.5.20, laser-b.local:7255\nidnbroadcast=0\n"),
              std::string::npos)
        << ReadText(ini());
    TSettingsStore back = Load();
    // ReadDacs gives back the exact struct that was written.
    EXPECT_EQ(back.ReadDacs(), s.Dacs);

    // Each bad item of a list is left out; a number outside its range is limited; 0 stays "not set".
    struct Case {
        const char* line;
        TDacSettings want;
        size_t warnings;
    };
    // with applies one change to default settings, so each case states only how it differs from
    // the defaults.
    auto with = [](auto set) {
        TDacSettings d;
        set(d);
        return d;
    };
    // Refused items are a host containing a space, ports 0 and 65536, the unknown mode "slow" and
    // a nameless mode. Only "1" counts as true, so "yes" gives false with no warning. The rate is
    // limited to 1000..100000. The buffer is raised to 256, while 0 stays unset without a warning.
    const Case cases[] = {
        {"idnaddresses=10.0.0.1,bad host,h:0,h:65536,h:7255",
         with([](auto& d) { d.idnaddresses = "10.0.0.1,h:7255"; }), 3},
        {"etherdreamaddresses=;", with([](auto&) {}), 1},
        {"idnmodes=Laser A=frame,Laser B=slow,=wave,#2=wave",
         with([](auto& d) { d.idnmodes = "Laser A=frame,#2=wave"; }), 2},
        {"idnbroadcast=yes", with([](auto& d) { d.idnbroadcast = false; }), 0},
        {"etherdreammaxrate=fast", with([](auto&) {}), 1},
        {"etherdreammaxrate=500", with([](auto& d) { d.etherdreammaxrate = 1000; }), 1},
        {"etherdreammaxrate=900000", with([](auto& d) { d.etherdreammaxrate = 100000; }), 1},
        {"etherdreambuffer=-5", with([](auto&) {}), 1},
        {"etherdreambuffer=100", with([](auto& d) { d.etherdreambuffer = 256; }), 1},
        {"etherdreambuffer=0", with([](auto&) {}), 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const TSettingsValues read = ReadFrom(std::string("[DACs]\n") + c.line + "\n", &warnings);
        EXPECT_EQ(read.Dacs, c.want) << c.line;
        EXPECT_EQ(warnings.size(), c.warnings) << c.line << ": " << ::testing::PrintToString(warnings);
        // Every warning names the [DACs] section.
        for (const auto& w : warnings)
            EXPECT_NE(w.find("[DACs]"), std::string::npos) << w;
    }
}

TEST(AutoAdjust, DerivesThePointSettingsFromTheScanSpeed) {
    struct Case {
        int32_t speed, maxrep, startrep, endrep, maxdist;
    };
    // Halves go to the even neighbour: 50000 gives endrep Nearest(2.5) + 1 = 3.
    for (const Case& c : {Case{15000, 3, 1, 2, 149}, Case{1000, 2, 0, 1, 197}, Case{50000, 6, 2, 3, 30},
                          Case{150000, 14, 4, 9, 30}}) {
        TSettingsValues s;
        s.scanspeed = c.speed;
        // Only scanspeed is set, and AutoAdjust derives everything else from it.
        AutoAdjust(s);
        EXPECT_EQ(s.maxrep, c.maxrep) << c.speed;
        EXPECT_EQ(s.startrep, c.startrep) << c.speed;
        EXPECT_EQ(s.endrep, c.endrep) << c.speed;
        EXPECT_EQ(s.maxdist, c.maxdist) << c.speed;
        EXPECT_EQ(s.blankmaxdist, 2 * c.maxdist) << c.speed;
        // For example, 15000/12500 + 4 gives a cornerfactor of 5.2.
        EXPECT_DOUBLE_EQ(s.cornerfactor, c.speed / 12500.0 + 4) << c.speed;
    }
}

TEST_F(SettingsStoreTest, WithAutoadjustTheStoredPointSettingsAreDerivedAndWrittenBack) {
    // With autoadjust=1, the stored maxdist 250 and maxrep 20 are replaced by values derived from
    // the default speed of 15000, matching the AutoAdjust case 149, 3 and 2*149 = 298.
    TSettingsValues s = ReadFrom("[Settings]\nautoadjust=1\nmaxdist=250\nmaxrep=20\n");
    EXPECT_EQ(s.maxdist, 149);
    EXPECT_EQ(s.maxrep, 3);
    EXPECT_EQ(s.blankmaxdist, 298);
    TSettingsStore store = Load();
    store.Write(s);
    ASSERT_TRUE(store.Save());
    TIniFile back;
    ASSERT_TRUE(back.Load(ini()));
    // The derived values replace the user's values in the file.
    EXPECT_EQ(back.Find("Settings", "maxdist"), "149");
    EXPECT_EQ(back.Find("Settings", "maxrep"), "3");
}

TEST(FilterIndexes, FollowTheDialogsLists) {
    // Positions 4 and 5 swap in the save list. Export position 3 maps to 1, and the others shift
    // up by one.
    const int save[] = {1, 2, 3, 4, 6, 5};
    const int exportTo[] = {2, 3, 4, 1, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SaveFilterIndex(i), save[i]);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ExportFilterIndex(i), exportTo[i]);
    // Any position outside a list falls back to filter index 1.
    for (int bad : {-1, 6, 99})
        EXPECT_EQ(SaveFilterIndex(bad), 1);
    for (int bad : {-1, 5, 99})
        EXPECT_EQ(ExportFilterIndex(bad), 1);
}

TEST_F(SettingsStoreTest, EveryKeyRoundTripsAndNothingOfTheUsersFileIsLost) {
    // The file holds a comment, an unknown key, projector sections and an unknown section, none of
    // which the store manages.
    const std::string userText = "; my settings\n"
                                 "[Interface]\nmaximized=0\nfuturekey=keep me\n\n"
                                 "[Standard projector]\nKeyX=12\nIntGam=-1\n\n"
                                 "[Laser ch: 2]\nPosX=5\n"
                                 "[SomethingNew]\na=b\n";
    WriteText(ini(), userText);

    // Every field gets a value that differs from its default, so a key that is not written or not
    // read would show up.
    TSettingsValues s;
    s.top = 11, s.left = 12, s.width = 1000, s.height = 700, s.horsplit = 200, s.versplit = 300;
    s.loop = true, s.testframe = true, s.trackcol = 255, s.efftrackcol = 0xFF00;
    s.scanspeed = 22000;
    s.invertblanking = true, s.keepcolor = true, s.analogblanking = true, s.mapintensity = true;
    s.outputcollpt = true, s.outputcollptmode = 1, s.lptadr = 632, s.outputxyblpt = true;
    s.outputxyblptmode = 2, s.lptadrxyb = 956, s.scanmax = 60000, s.importfps = 25;
    s.startblank = 3, s.endblank = 3, s.shift = -4, s.Device = "Recorder", s.Channel = 2;
    s.maxdist = 150, s.maxrep = 6, s.blankmaxdist = 250, s.startrep = 1, s.endrep = 2, s.noreturn = false;
    s.cornerfactor = 10.0;
    s.pardacconfigfile0 = "/dacs/port1.pds", s.pardacconfigfile1 = "/dacs/port 2.pds";
    s.visualisemusic = s.breakupnative = s.usesizemovesliders = s.autoscroll = s.localselecttrack = true;
    s.interpolatenative = true;
    s.autolockzoom = false;
    s.backups = s.autolocktools = s.useUGCOnExport = s.relativecopy = s.sceneoverlap = true;
    s.switchtoframelist = s.closeframelists = s.usewinamp = true;
    // WinampProgdir points at an existing folder, since a folder that does not exist is written
    // empty.
    s.defformatSave = 4, s.defformatExport = 1, s.WinampProgdir = dir.Path().string();
    s.playselection = 3, s.redrawdelay = 12;
    s.midioffset = -12, s.midichannel = 9, s.midihold = true, s.mididevice = "USB MIDI";
    s.usemidi = s.anychannel = true;
    s.pitchaction = 1, s.controlaction = 2, s.control2action = 3, s.control4action = 4;
    s.control5action = 5, s.control6action = 6, s.control7action = 7;
    for (size_t i = 0; i < 16; ++i)
        s.controlnote[i] = static_cast<uint8_t>(i * 7);
    s.videosizex = 1, s.videosizey = 2, s.videoposx = 3, s.videoposy = 4, s.videosplit = 5, s.videoshift = 0;
    s.numshows = 3, s.shows = {"/a.shw", "/b c.shw"};
    s.numframes = 2, s.frames = {"/x.flc", "/y.ild"};
    s.pardaclox = 1, s.pardacloy = 2, s.pardaclob = 3, s.pardacloz = 4;
    s.pardachix = 200, s.pardachiy = 201, s.pardachib = 202, s.pardachiz = 203;

    {
        TSettingsStore store = Load();
        store.Write(s);
        ASSERT_TRUE(store.Save());
        // Writing produced no warnings.
        EXPECT_TRUE(store.Warnings().empty());
    }
    TSettingsValues back;
    TSettingsStore store = Load();
    store.Read(back);
    EXPECT_TRUE(store.Warnings().empty()) << ::testing::PrintToString(store.Warnings());

    // Writing what was read gives the same text: every key came back with its value.
    TIniFile a, b;
    // Two stores on unused paths are never loaded, so the text they write depends only on the
    // values given.
    TSettingsStore first(dir / "a.ini", dir / "pa.ini"), second(dir / "b.ini", dir / "pb.ini");
    first.Write(s);
    second.Write(back);
    // Identical text from the original and the read-back values means every key came back
    // unchanged.
    EXPECT_EQ(first.File().Text(), second.File().Text());
    EXPECT_EQ(first.PardacFile().Text(), second.PardacFile().Text());
    EXPECT_EQ(back.shows, s.shows);
    EXPECT_EQ(back.controlnote, s.controlnote);
    EXPECT_EQ(back.cornerfactor, 10.0);

    // Projector sections read with the settings' conversions.
    EXPECT_EQ(store.ReadInt("Standard projector", "KeyX", 0), 12);
    EXPECT_EQ(store.ReadInt("Standard projector", "IntGam", 0), -1);
    EXPECT_EQ(store.ReadInt("Standard projector", "IntMax", 255), 255);
    EXPECT_TRUE(store.Warnings().empty());

    // The user's own lines, the projector sections and unknown keys are all still there.
    const std::string text = ReadText(ini());
    for (const char* kept :
         {"; my settings\n", "futurekey=keep me\n", "[Standard projector]\nKeyX=12\nIntGam=-1\n",
          "[Laser ch: 2]\nPosX=5\n", "[SomethingNew]\na=b\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // rfind at position 0 checks a prefix: the file still begins with the user's comment and
    // Interface block in their original order.
    EXPECT_EQ(text.rfind("; my settings\n[Interface]\nmaximized=0\nfuturekey=keep me\n", 0), 0u);
}

TEST_F(SettingsStoreTest, MaximisedWindowWritesOnlyItsSplitters) {
    WriteText(ini(), "[Interface]\nmaximized=0\nwidth=1234\nheight=800\nhorsplit=9\n");
    // The file says maximized=1, which makes reading skip the window size.
    TSettingsValues s = ReadFrom("[Interface]\nmaximized=1\nwidth=1234\nheight=800\nhorsplit=9\n");
    EXPECT_TRUE(s.maximized);
    EXPECT_EQ(s.width, 875); // skipped while maximised
    s.horsplit = 100, s.versplit = 200, s.width = 1;
    TSettingsStore store = Load();
    store.Write(s);
    ASSERT_TRUE(store.Save());
    TIniFile back;
    ASSERT_TRUE(back.Load(ini()));
    // While maximised, Write stores the splitters under horsplitmax and versplitmax and leaves the
    // file's width and horsplit as they were.
    EXPECT_EQ(back.Find("Interface", "maximized"), "1");
    EXPECT_EQ(back.Find("Interface", "horsplitmax"), "100");
    EXPECT_EQ(back.Find("Interface", "versplitmax"), "200");
    EXPECT_EQ(back.Find("Interface", "width"), "1234");
    EXPECT_EQ(back.Find("Interface", "horsplit"), "9");
}

TEST_F(SettingsStoreTest, TheWindowLayoutIsRememberedAndOlderFilesStillLoad) {
    // No file, or a file without a window size: the first start.
    EXPECT_TRUE(ReadFrom("").firststart);
    // A width without a height still counts as a first start.
    EXPECT_TRUE(ReadFrom("[Interface]\nwidth=1000\n").firststart);
    // A file of an older version: its size is kept, the splitters it lacks are left to the window.
    std::vector<std::string> warnings;
    TSettingsValues s = ReadFrom("[Interface]\nmaximized=0\nwidth=1000\nheight=700\nhorsplit=300\n", &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(s.firststart);
    EXPECT_EQ(s.width, 1000);
    // -1 marks a splitter the file does not have.
    EXPECT_EQ(s.effsplit, -1);
    EXPECT_EQ(s.framesplit, -1);
    // A maximised window comes back with the splitters it wrote, and with both inner splitters.
    s = ReadFrom("[Interface]\nmaximized=1\nhorsplitmax=420\nversplitmax=1300\neffsplit=250\nframesplit=600\n");
    EXPECT_FALSE(s.firststart);
    EXPECT_EQ(s.horsplit, 420);
    EXPECT_EQ(s.versplit, 1300);
    EXPECT_EQ(s.effsplit, 250);
    EXPECT_EQ(s.framesplit, 600);
    // Leaving the maximised state makes the next write store the size and the normal splitters.
    s.maximized = false, s.width = 1700, s.height = 990;
    TSettingsStore store = Load();
    store.Write(s);
    ASSERT_TRUE(store.Save());
    // Reading back through ReadFrom first rewrites the saved text unchanged.
    const TSettingsValues back = ReadFrom(ReadText(ini()));
    EXPECT_EQ(back.width, 1700);
    EXPECT_EQ(back.horsplit, 420);
    EXPECT_EQ(back.effsplit, 250);
    EXPECT_EQ(back.framesplit, 600);
}

TEST_F(SettingsStoreTest, AnUnreadableFileIsSetAsideNotOverwritten) {
    std::filesystem::create_directory(ini()); // exists, but is no file
    // A file inside lets the test check later that the folder was moved aside, not deleted.
    test::WriteBytes(ini() + "/inside", {1, 2, 3});
    TSettingsStore store(ini(), pardac());
    EXPECT_TRUE(store.Load()); // pardac.ini (missing) still reads
    // The one warning is for the main path. The missing pardac file raises none.
    ASSERT_EQ(store.Warnings().size(), 1u);
    TSettingsValues s;
    store.Read(s);
    EXPECT_EQ(s.scanspeed, 15000);
    store.Write(s);
    ASSERT_TRUE(store.Save());
    // Save keeps the unreadable entry with its contents under a ".unreadable" suffix and writes a
    // new file in its place.
    EXPECT_TRUE(std::filesystem::exists(ini() + ".unreadable/inside"));
    EXPECT_NE(ReadText(ini()).find("scanspeed=15000"), std::string::npos);
}

TEST_F(SettingsStoreTest, AValueWithALineBreakIsNotWrittenAndTheOldOneStays) {
    WriteText(ini(), "[Settings]\nDevice=Good\n");
    TSettingsStore store = Load();
    TSettingsValues s;
    store.Read(s);
    // A line break cannot be stored in an INI value.
    s.Device = "bad\nname";
    store.Write(s);
    // Write refuses the value and warns, naming the key, even before any Save.
    ASSERT_EQ(store.Warnings().size(), 1u);
    EXPECT_NE(store.Warnings()[0].find("Device"), std::string::npos);
    // The earlier value stays in the in-memory text.
    EXPECT_EQ(store.File().Find("Settings", "Device"), "Good");
}

TEST_F(SettingsStoreTest, ARecentFileNameTheFileCannotHoldIsLeftOutAndWritingTwiceChangesNothing) {
    // The list is renumbered when written: "show3" would become "show1", be refused there, and
    // leave a file that the next write changes again.
    std::vector<std::string> warnings;
    // The explicit length of 27 keeps the embedded NUL. Without it the text would end at "x".
    TSettingsValues s = ReadFrom(std::string("[MRU]\nnumshows=3\nshow3=x\0y\n", 27), &warnings);
    // show3 holds a NUL, so it is dropped, and show1 and show2 do not exist.
    EXPECT_TRUE(s.shows.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("show3"), std::string::npos);

    TSettingsStore store = Load();
    store.Read(s);
    store.Write(s);
    // A second store parses the first one's output and repeats Read and Write. Identical text
    // shows that the result does not change on the next write.
    TSettingsStore again(dir / "a.ini", dir / "b.ini");
    again.File().Parse(store.File().Text());
    TSettingsValues t;
    again.Read(t);
    again.Write(t);
    EXPECT_EQ(again.File().Text(), store.File().Text());
    // show1 and show3 both read as present but empty, so the refused name reached neither key.
    EXPECT_EQ(store.File().Find("MRU", "show1"), "");
    EXPECT_EQ(store.File().Find("MRU", "show3"), "");
}

TEST_F(SettingsStoreTest, ProcessWideReadAndWriteUseTheProgramsFolders) {
    ::setenv("CORVA_CONFIG_DIR", (dir / "config").c_str(), 1);
    ::setenv("CORVA_HOME", (dir / "home").c_str(), 1);
    // Settings() holds the process-wide values. It is reset before and after the test so other
    // tests see defaults.
    Settings() = TSettingsValues();
    ASSERT_TRUE(ReadSettings());
    Settings().shift = 9;
    ASSERT_TRUE(WriteSettings());
    ::unsetenv("CORVA_CONFIG_DIR");
    ::unsetenv("CORVA_HOME");
    // The main file is placed under the config folder and the pardac file under the home folder.
    EXPECT_NE(ReadText(dir / "config/corva.ini").find("shift=9\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "home/pardac.ini"));
    Settings() = TSettingsValues();
}

TEST(IniFile, FileEndingInALoneCarriageReturnKeepsOneLineStyle) {
    // The line end a write adds after "\r" makes a CRLF line; the new keys must take the same style,
    // or the next reading sees another style and rewrites every key.
    TIniFile first;
    // The text ends with a CR that has no LF after it.
    first.Parse("; comment\r");
    ASSERT_TRUE(first.WriteString("Settings", "shift", "2"));
    TIniFile second;
    second.Parse(first.Text());
    ASSERT_TRUE(second.WriteString("Settings", "shift", "2"));
    EXPECT_EQ(second.Text(), first.Text());
    // The lone CR is completed to CRLF, and the new header and key use CRLF too.
    EXPECT_EQ(first.Text(), "; comment\r\n[Settings]\r\nshift=2\r\n");
}

} // namespace
} // namespace corva
