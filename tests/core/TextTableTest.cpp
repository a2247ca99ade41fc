/*
 * Exercises CTextDB and CTextTable: reading text into named tables of semicolon-separated records,
 * the typed getters and setters on each record, the table cursor, replacing a table by name,
 * saving and loading back, and the results for files that cannot be read or would not read back.
 * As the tests use it, a table begins at a line starting with "**" followed by its name, the next
 * line is the header that fixes the field count, the lines after it are records, and "//" starts a
 * comment. Each test builds its own CTextDB, and the file tests work in a fresh ScratchDir.
 */
#include <filesystem>

#include "core/TextTable.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;

// Writes the characters of text as raw bytes, replacing any earlier file, so tests control every
// byte, line ends included.
void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Reads the whole file back byte for byte, so saved line ends and the final newline can be checked
// exactly.
std::string ReadText(const std::string& path) {
    auto bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The input mixes CRLF and LF line ends, a tab after "**", blank lines, comment-only lines and
// blanks around items, so that each of these rules is checked in a single load.
TEST(TextTable, LoadsTablesHeadersRecordsAndComments) {
    CTextDB db;
    ASSERT_TRUE(db.LoadFromText("text before any table is ignored\r\n"
                                "**\tShows\r\n"
                                "num;file   // two fields\r\n"
                                "\r\n"
                                "   // only a comment\r\n"
                                "0;/a.flc\r\n"
                                "  1 ; /b c.flc\r\n"
                                "** Keys  //comment right after the name\n"
                                " name ; key ; page\n"
                                " 12 ; F1 ;\n"
                                "3;F2;1;ignored\n"
                                "4;F3")); // the last line has no line end and is read all the same
    // The text before the first "**" gives no table, so only Shows and Keys count.
    ASSERT_EQ(db.Tables.size(), 2u);
    CTextTable* shows = db.FindTable("Shows");
    ASSERT_NE(shows, nullptr);
    EXPECT_EQ(shows->GetFieldCount(), 2);
    EXPECT_EQ(shows->GetRecordCount(), 2);
    // The trailing blanks and comment are dropped from the header item, leaving "file".
    EXPECT_EQ(shows->Header.GetString(1), "file");
    // Blanks around an item are trimmed but a blank inside it is kept.
    EXPECT_EQ(shows->Records[1]->GetString(1), "/b c.flc");

    // The name keeps the blanks before the comment, so the plain word does not find it.
    EXPECT_EQ(db.FindTable("Keys"), nullptr);
    CTextTable* keys = db.FindTable("Keys  ");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetFieldCount(), 3);
    ASSERT_EQ(keys->GetRecordCount(), 3);
    CRecord& r = *keys->Records[0];
    EXPECT_EQ(r.GetString(0), "12");
    EXPECT_EQ(r.GetString(1), "F1");
    EXPECT_EQ(r.GetString(2), "");
    EXPECT_EQ(keys->Records[1]->GetString(2), "1"); // items beyond the field count are ignored
    EXPECT_EQ(keys->Records[1]->GetString(3), "");
    EXPECT_EQ(keys->Records[2]->GetString(1), "F3");
    EXPECT_EQ(keys->Records[2]->GetString(2), ""); // fewer items: the rest stay empty
}

// The field count is the number of semicolons plus one, so a trailing semicolon adds an empty
// field: "a;b;" gives 3 and ";;;" gives 4.
TEST(TextTable, HeaderFieldCountCountsSemicolons) {
    for (auto [header, count] :
         {std::pair{"a;b;c", 3}, std::pair{"a;b;", 3}, std::pair{"a", 1}, std::pair{";;;", 4}}) {
        CTextDB db;
        ASSERT_TRUE(db.LoadFromText(std::string("** T\n") + header + "\n"));
        EXPECT_EQ(db.Tables.at(0)->GetFieldCount(), count) << header;
    }
}

// A decimal comma is read as a point, an empty item reads as 0, an out-of-range or non-numeric
// item reads as 0, and "$10" reads as 16, so "$" marks a hexadecimal number.
TEST(TextTable, NumbersDecimalCommasAndBadValues) {
    CTextTable t("T", 6);
    t.AddLine("0,5 ; ; 12 ; 1000000000000000000000000000000 ; $10 ; x1");
    CRecord& r = *t.Records[0];
    EXPECT_DOUBLE_EQ(r.GetFloat(0), 0.5);
    EXPECT_EQ(r.GetInt(1), 0);
    EXPECT_DOUBLE_EQ(r.GetFloat(1), 0.0);
    EXPECT_EQ(r.GetInt(2), 12);
    EXPECT_EQ(r.GetInt(3), 0); // no 32-bit number
    EXPECT_EQ(r.GetInt(4), 16);
    EXPECT_EQ(r.GetInt(5), 0);
    EXPECT_DOUBLE_EQ(r.GetFloat(5), 0.0);
    // Outside the field count: empty, and nothing is set.
    EXPECT_EQ(r.GetString(-1), "");
    EXPECT_EQ(r.GetString(6), "");
    r.SetString(6, "x");
    r.SetString(-1, "x");
    // The out-of-range SetString calls left the record at its 6 fields rather than growing it.
    EXPECT_EQ(r.Fields.size(), 6u);

    r.SetFloat(0, 0.25);
    r.SetInt(1, -7);
    EXPECT_EQ(r.GetString(0), "0.25");
    EXPECT_EQ(r.GetString(1), "-7");
    // A new text replaces the items it has; the others keep their values.
    r.SetText("a;b");
    EXPECT_EQ(r.GetString(0), "a");
    EXPECT_EQ(r.GetString(2), "12");
}

// AddLine moves the cursor only when it is the first record; Go clamps to the range 0 to the
// record count, where the count is the end position with a null Current; Append makes the new
// empty record current.
TEST(TextTable, CursorFollowsAddLineGoAndAppend) {
    CTextTable t("T", 2);
    EXPECT_EQ(t.Current, nullptr);
    t.AddLine("a");
    EXPECT_EQ(t.Current, t.Records[0].get());
    t.AddLine("b");
    t.AddLine("c");
    EXPECT_EQ(t.CurrentIndex, 0);
    EXPECT_EQ(t.Current, t.Records[0].get());

    t.Go(-3);
    EXPECT_EQ(t.CurrentIndex, 0);
    EXPECT_EQ(t.Current, t.Records[0].get());
    t.Next();
    EXPECT_EQ(t.Current, t.Records[1].get());
    // Go(8) on 3 records clamps to 3, one past the last record.
    t.Go(3 + 5);
    EXPECT_EQ(t.Current, nullptr);
    EXPECT_EQ(t.CurrentIndex, 3);
    // On the end position a new line keeps the cursor at the end.
    t.AddLine("d");
    // The new record at index 3 pushes the end position to 4.
    EXPECT_EQ(t.CurrentIndex, 4);
    EXPECT_EQ(t.Current, nullptr);
    t.First();
    EXPECT_EQ(t.Current, t.Records[0].get());
    t.Append();
    EXPECT_EQ(t.CurrentIndex, 4);
    EXPECT_EQ(t.Current, t.Records[4].get());
    EXPECT_EQ(t.Current->GetString(0), "");
}

// Creating a name that already exists drops the old table with its records and adds the new one
// after the others, so the new Shows is Tables[1], behind Effects.
TEST(TextTable, CreateTableReplacesOneOfTheSameName) {
    CTextDB db;
    CTextTable* old = db.CreateTable("Shows", 2);
    old->Append();
    db.CreateTable("Effects", 21);
    CTextTable* fresh = db.CreateTable("Shows", 3);
    ASSERT_EQ(db.Tables.size(), 2u);
    EXPECT_EQ(db.FindTable("Shows"), fresh);
    EXPECT_EQ(fresh->GetFieldCount(), 3);
    EXPECT_EQ(fresh->GetRecordCount(), 0);
    EXPECT_EQ(db.Tables[1].get(), fresh);
    EXPECT_EQ(db.FindTable("shows"), nullptr); // names are case-sensitive
}

// Round-trips integers, floats, an empty string and a 128-field table whose header names are all
// empty, through a file.
TEST(TextTable, SavedFileLoadsBackTheSame) {
    ScratchDir dir;
    CTextDB db;
    CTextTable* t = db.CreateTable("Effects", 3);
    t->SetFieldName(0, "num");
    t->SetFieldName(1, "speedx");
    t->SetFieldName(2, "file");
    for (int i = 0; i < 3; ++i) {
        t->Append();
        t->Current->SetInt(0, i);
        t->Current->SetFloat(1, i * 0.1);
        t->Current->SetString(2, i == 1 ? "" : "/f/" + std::to_string(i) + ".flc");
    }
    CTextTable* keys = db.CreateTable("Keys", 128); // header names empty
    keys->Append();
    keys->Current->SetInt(127, -1);
    // This record's text is only parsed on load, where the decimal comma gives 1.5 for record 3.
    t->AddLine(" 7 ; 1,5 "); // never parsed before saving
    ASSERT_TRUE(db.SaveToFile(dir / "s.kvs"));
    const std::string text = ReadText(dir / "s.kvs");
    // rfind with position 0 checks a prefix: each item is followed by a tab, items are joined by
    // ";", and SetFloat(1, 0.0) is written as "0".
    EXPECT_EQ(text.rfind("** Effects\nnum\t;speedx\t;file\t\n0\t;0\t;/f/0.flc\t\n", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');

    CTextDB back;
    ASSERT_TRUE(back.LoadFromFile(dir / "s.kvs"));
    ASSERT_EQ(back.Tables.size(), 2u);
    CTextTable* e = back.FindTable("Effects");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetRecordCount(), 4);
    EXPECT_EQ(e->Header.GetString(2), "file");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e->Records[i]->GetInt(0), i);
        EXPECT_DOUBLE_EQ(e->Records[i]->GetFloat(1), i * 0.1);
        EXPECT_EQ(e->Records[i]->GetString(2), i == 1 ? "" : "/f/" + std::to_string(i) + ".flc");
    }
    EXPECT_DOUBLE_EQ(e->Records[3]->GetFloat(1), 1.5);
    CTextTable* k = back.FindTable("Keys");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetFieldCount(), 128);
    EXPECT_EQ(k->Records.at(0)->GetInt(127), -1);
}

// Each case spoils one part of a valid database in a way that could not be read back as written,
// such as a ";" or "//" inside an item, a line break, an item starting with "**", a name
// containing a CR, or a record of one empty field, which would be an empty line. Each save must
// fail, name the file, give a message and leave the old contents unchanged.
TEST(TextTable, RefusesToSaveWhatWouldNotReadBackAndKeepsTheOldFile) {
    ScratchDir dir;
    WriteText(dir / "t.pds", "old\n");
    struct Case {
        const char* why;
        void (*spoil)(CTextDB&);
    };
    const Case cases[] = {
        {"semicolon", [](CTextDB& db) { db.Tables[0]->Current->SetString(1, "a;b"); }},
        {"comment", [](CTextDB& db) { db.Tables[0]->Current->SetString(1, "http://x"); }},
        {"line break", [](CTextDB& db) { db.Tables[0]->Current->SetString(0, "a\nb"); }},
        {"table mark", [](CTextDB& db) { db.Tables[0]->Current->SetString(0, "**x"); }},
        {"name", [](CTextDB& db) { db.Tables[0]->Name = "a\rb"; }},
        {"empty one-field record", [](CTextDB& db) { db.CreateTable("One", 1)->Append(); }},
    };
    for (const auto& c : cases) {
        CTextDB db;
        CTextTable* t = db.CreateTable("T", 2);
        t->SetFieldName(0, "a");
        t->Append();
        t->Current->SetString(0, "x");
        c.spoil(db);
        TResult r = db.SaveToFile(dir / "t.pds");
        EXPECT_FALSE(r) << c.why;
        EXPECT_EQ(r.File, dir / "t.pds");
        EXPECT_FALSE(r.Message.empty());
        EXPECT_EQ(ReadText(dir / "t.pds"), "old\n") << c.why;
    }
}

TEST(TextTable, BadFilesGiveAClearResult) {
    ScratchDir dir;
    CTextDB db;
    db.CreateTable("Kept", 1);

    TResult r = db.LoadFromFile(dir / "missing.kvs");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.File, dir / "missing.kvs");

    std::filesystem::create_directory(dir / "folder.kvs");
    EXPECT_FALSE(db.LoadFromFile(dir / "folder.kvs"));

    WriteText(dir / "big.kvs", "** T\na\n");
    // Resizing pads the file with zero bytes up to one byte past the limit, so the size check is
    // what refuses it.
    std::filesystem::resize_file(dir / "big.kvs", CTextDB::kMaxFileSize + 1);
    r = db.LoadFromFile(dir / "big.kvs");
    EXPECT_FALSE(r);
    EXPECT_NE(r.Message.find("too large"), std::string::npos);

    // A header of more fields than any table has is refused where it stands; nothing is appended.
    std::string huge = "** A\na\n1\n** Wide\n" + std::string(20000, ';') + "\n";
    WriteText(dir / "wide.kvs", huge);
    r = db.LoadFromFile(dir / "wide.kvs");
    EXPECT_FALSE(r);
    // "** A\n", "a\n" and "1\n" take 9 bytes and "** Wide\n" 8, so the header line starts at byte
    // 17.
    EXPECT_EQ(r.Offset, 17); // the header line
    EXPECT_NE(r.Message.find("Wide"), std::string::npos);
    // The refused load leaves the database as it was, so only "Kept" is left.
    ASSERT_EQ(db.Tables.size(), 1u);

    // Thousands of fields and a line of megabytes are fine.
    std::string wide = "** W\n" + std::string(5000, ';') + "\n" + std::string(4 << 20, 'x') + ";y\n";
    ASSERT_TRUE(db.LoadFromText(wide));
    CTextTable* w = db.FindTable("W");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetFieldCount(), 5001);
    EXPECT_EQ(w->Records.at(0)->GetString(1), "y");
    EXPECT_EQ(w->Records.at(0)->GetString(5000), "");

    // Binary junk: no crash, whatever tables it happens to hold.
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    // The length 7 is needed because the literal holds a NUL byte, which the char-pointer
    // constructor alone would stop at.
    junk += std::string("\n**\n\0;\xFF\n", 7);
    EXPECT_TRUE(db.LoadFromText(junk));
}

} // namespace
} // namespace corva
