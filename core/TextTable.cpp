/*
 * Reads and writes text-table files. LoadFromText runs a line reader over the text and starts a
 * table at each "**" line. The next line is that table's header, and its ";" count sets the field
 * count. Following lines are stored as raw record text until the next mark. Records are split into
 * fields only on first read or write, and each record gets its field count through its owning
 * table. SaveToText writes the tables back and refuses any value that would read back differently,
 * and SaveToFile writes that text only once it is fully built.
 */
#include "core/TextTable.h"

#include <algorithm>

#include "core/FileIO.h"
#include "core/NumberText.h"

namespace corva {
namespace {

// Only spaces and tabs are removed, and only at the start; trailing blanks stay in the line.
std::string_view TrimLeading(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    return s.substr(b);
}

// Yields the lines that hold text: comments ("//" to the end of the line) removed, leading blanks
// and tabs removed, empty lines skipped. A last line without a line end is read too.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : text_(text) {}
    // Each call continues from pos_ where the last one stopped. offset is the byte position in
    // text where the returned line starts, before any trimming, so failure messages can point into
    // the file. Once the text is used up this returns false and leaves line and offset as they
    // were.
    bool Read(std::string_view& line, int64_t& offset) {
        while (pos_ < text_.size()) {
            size_t start = pos_;
            size_t nl = text_.find('\n', pos_);
            size_t end = nl == std::string_view::npos ? text_.size() : nl;
            pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
            std::string_view l = text_.substr(start, end - start);
            // Strips the "\r" of a CRLF line end, so such files read like ones ending lines in
            // "\n" alone.
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            // The comment is cut before leading blanks are trimmed, so a line holding only blanks
            // and a comment becomes empty and is skipped.
            if (auto c = l.find("//"); c != l.npos) l = l.substr(0, c);
            l = TrimLeading(l);
            if (l.empty()) continue;
            line = l;
            offset = static_cast<int64_t>(start);
            return true;
        }
        return false;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The reader has already removed leading blanks, so "  ** Keys" also starts a table.
bool StartsWithTableMark(std::string_view line) {
    return line.size() >= 2 && line[0] == '*' && line[1] == '*';
}

// "name ; key ; page" gives 3, and a line without ";" gives 1. The count is an int64_t so a huge
// header can be compared with kMaxFieldCount before it is narrowed to int32_t.
int64_t CountFields(std::string_view header) {
    return std::count(header.begin(), header.end(), ';') + 1;
}

} // namespace

// ---- CRecord

void CRecord::SetText(std::string text) {
    Text = std::move(text);
    Parsed = false;
}

// A record without a table has no fields, so every Get reads empty and every Set is dropped.
int32_t CRecord::GetFieldCount() const {
    return Table ? Table->FieldCount : 0;
}

void CRecord::Parse() {
    // Both flags are set first, so the Slot calls below and later Gets and Sets do not parse
    // again.
    Created = true;
    Parsed = true;
    const int32_t count = GetFieldCount();
    std::string_view rest = Text;
    // The text with a final ";" appended: every item ends at a ";".
    for (int32_t i = 0; i < count; ++i) {
        // Worked example with three fields: "12 ; F1 ;" yields "12", "F1" and the empty text after
        // the last ";". With two fields, "a;b;c" yields "a" and "b" and drops "c". A line with
        // fewer items than fields leaves the later fields unheld.
        size_t semi = rest.find(';');
        std::string_view item = semi == rest.npos ? rest : rest.substr(0, semi);
        Slot(i)->Value = std::string(TrimBlanks(item));
        if (semi == rest.npos) break;
        rest.remove_prefix(semi + 1);
        // "a;b;" still gives a third, empty item; "a;b" gives two.
    }
}

// The returned pointer is into Fields and stays valid only until Fields is resized again.
CField* CRecord::Slot(int32_t i) {
    if (i < 0 || i >= GetFieldCount()) return nullptr;
    if (static_cast<size_t>(i) >= Fields.size()) Fields.resize(static_cast<size_t>(i) + 1);
    return &Fields[static_cast<size_t>(i)];
}

std::string CRecord::GetString(int32_t i) {
    if (!Parsed) Parse();
    // The Fields.size() test covers fields past the last one held, which read as empty without
    // growing the vector.
    if (i < 0 || static_cast<size_t>(i) >= Fields.size() || i >= GetFieldCount()) return {};
    return Fields[static_cast<size_t>(i)].Value;
}

void CRecord::SetString(int32_t i, std::string s) {
    if (!Parsed) Parse();
    if (CField* f = Slot(i)) f->Value = std::move(s);
}

int32_t CRecord::GetInt(int32_t i) {
    return ParseInt32(GetString(i)).value_or(0);
}

void CRecord::SetInt(int32_t i, int32_t v) {
    SetString(i, FormatInt(v));
}

double CRecord::GetFloat(int32_t i) {
    std::string s = GetString(i);
    // Only the first comma changes, so "1,5" reads as 1.5, while "1,234,5" reaches ParseFloat as
    // "1.234,5".
    if (auto comma = s.find(','); comma != s.npos) s[comma] = '.';
    return ParseFloat(s).value_or(0.0);
}

void CRecord::SetFloat(int32_t i, double x) {
    SetString(i, FormatFloat(x));
}

// ---- CTextTable

CTextTable::CTextTable(std::string name, int32_t fieldCount)
    : Name(std::move(name)), Header(this), FieldCount(std::max(0, fieldCount)) {
    // The header starts with no text, so it is marked parsed and its first access skips splitting
    // the empty Text.
    Header.Parsed = true;
    Header.Created = true;
}

void CTextTable::AddLine(std::string text) {
    Records.push_back(std::make_unique<CRecord>(this));
    Records.back()->SetText(std::move(text));
    // An empty table has CurrentIndex 0 and no Current, so its first line puts the cursor on
    // record 0. If the cursor stood at the end position (CurrentIndex equal to the old count), it
    // moves up with the count: with records 0..1 and the cursor at 2, the add makes the count 3
    // and the cursor 3. Otherwise the cursor stays where it was.
    if (Records.size() == 1 && CurrentIndex == 0)
        Go(0);
    else if (static_cast<int64_t>(Records.size()) == static_cast<int64_t>(CurrentIndex) + 1)
        ++CurrentIndex;
}

void CTextTable::Append() {
    Records.push_back(std::make_unique<CRecord>(this));
    // Marked parsed so its empty Text is never split; every field reads empty until set.
    Records.back()->Parsed = true;
    Records.back()->Created = true;
    Go(static_cast<int64_t>(Records.size()) - 1);
}

void CTextTable::SetFieldName(int32_t i, std::string name) {
    Header.SetString(i, std::move(name));
}

void CTextTable::Go(int64_t index) {
    // A null Current never returns early, so Go on the end position recomputes Current against the
    // present record count.
    if (Current && index == CurrentIndex) return;
    const int64_t count = static_cast<int64_t>(Records.size());
    // With 3 records, Go(-5) lands on 0 and Go(9) on 3, the end position where Current is none.
    // Current points at a record owned by its unique_ptr, so it stays valid when Records grows.
    index = std::clamp<int64_t>(index, 0, count);
    CurrentIndex = static_cast<int32_t>(index);
    Current = index < count ? Records[static_cast<size_t>(index)].get() : nullptr;
}

// ---- CTextDB

CTextTable* CTextDB::FindTable(std::string_view name) {
    for (auto& t : Tables)
        if (t->Name == name) return t.get();
    return nullptr;
}

CTextTable* CTextDB::CreateTable(std::string name, int32_t fieldCount) {
    // Every table of that name is destroyed, so pointers to it obtained earlier, including from
    // FindTable, no longer refer to a live table.
    std::erase_if(Tables, [&](const std::unique_ptr<CTextTable>& t) { return t->Name == name; });
    Tables.push_back(std::make_unique<CTextTable>(std::move(name), fieldCount));
    return Tables.back().get();
}

TResult CTextDB::LoadFromText(std::string_view text, const std::string& name) {
    // Tables collect here and join Tables only after the whole text is read, so a failure returns
    // with Tables unchanged.
    std::vector<std::unique_ptr<CTextTable>> loaded;
    TLineReader reader(text);
    std::string_view line;
    int64_t offset = 0;
    bool have = reader.Read(line, offset);
    while (have) {
        if (!StartsWithTableMark(line)) { // text outside tables is ignored
            have = reader.Read(line, offset);
            continue;
        }
        // The name is the mark line after "**" with leading blanks removed; a bare "**" gives an
        // empty name.
        loaded.push_back(std::make_unique<CTextTable>(std::string(TrimLeading(line.substr(2))), 0));
        CTextTable& table = *loaded.back();
        if (!reader.Read(line, offset)) break; // a table without a header holds nothing
        const int64_t fields = CountFields(line);
        if (fields > kMaxFieldCount)
            return TResult::Fail(name, offset,
                                 "table \"" + table.Name + "\": header of " + std::to_string(fields) +
                                     " fields, more than " + std::to_string(kMaxFieldCount));
        table.FieldCount = static_cast<int32_t>(fields);
        // SetText leaves the header unparsed, so field names are split from this line on first
        // access, like a record's.
        table.Header.SetText(std::string(line));
        // have keeps the result of the read that ended the loop. When the loop stops at a "**"
        // line, the outer loop starts the next table from that line without reading again.
        while ((have = reader.Read(line, offset)) && !StartsWithTableMark(line)) {
            // The record count is kept within int32_t because GetRecordCount and CurrentIndex are
            // int32_t. The failure offset is that of the line that was not stored.
            if (table.Records.size() >= static_cast<size_t>(INT32_MAX))
                return TResult::Fail(name, offset, "too many records");
            table.AddLine(std::string(line));
        }
    }
    // Loaded tables go after the existing ones even when names repeat, and FindTable then returns
    // the earlier one.
    for (auto& t : loaded)
        Tables.push_back(std::move(t));
    return TResult::Success();
}

TResult CTextDB::LoadFromFile(const std::string& name) {
    TReadFile file;
    TResult r = file.Open(name);
    if (!r) return r;
    // The size is checked before any memory is taken for the text, and the failure reports
    // kMaxFileSize as its offset.
    if (file.Size() > kMaxFileSize)
        return TResult::Fail(name, kMaxFileSize,
                             "file too large for a text table (" + std::to_string(file.Size()) + " bytes)");
    std::string text(static_cast<size_t>(file.Size()), '\0');
    // An empty file skips the read and loads as no tables.
    if (!text.empty() && !file.ReadAt(0, text.data(), text.size(), &r)) return r;
    return LoadFromText(text, name);
}

TResult CTextDB::SaveToText(std::string& out) {
    out.clear();
    // A value fails when it holds a line end or "//", which the reader would split or cut. For
    // fields, a ";" also fails, since it would split the value into two fields. Table names may
    // hold ";" because the mark line is never split.
    auto bad = [](std::string_view v, bool semicolon) {
        return v.find_first_of("\r\n") != v.npos || v.find("//") != v.npos ||
               (semicolon && v.find(';') != v.npos);
    };
    auto refuse = [](const CTextTable& t, const std::string& what) {
        return TResult::Fail({}, -1, "table \"" + t.Name + "\": " + what + " cannot be stored");
    };
    auto writeRecord = [&](const CTextTable& t, CRecord& rec, const char* kind, size_t index) -> TResult {
        // At least one field is written per line, so a zero-field table writes each line as one
        // empty field, which the blank check below then refuses.
        const int32_t count = std::max(1, t.FieldCount);
        std::string line;
        for (int32_t i = 0; i < count; ++i) {
            // GetString splits records not yet parsed, which is why SaveToText works on non-const
            // tables.
            std::string v = rec.GetString(i);
            if (bad(v, true))
                return refuse(t, std::string(kind) + " " + std::to_string(index) + " field " +
                                     std::to_string(i) + " holding a line break, \"//\" or \";\"");
            if (i > 0) line += ';';
            line += v;
            // Each value is followed by a tab: the values "12", "F1" and "" give the line
            // "12\t;F1\t;\t".
            line += '\t';
        }
        std::string_view content = TrimLeading(line);
        // Only a one-field line can be blank here, since any second field adds a ";". The reader
        // would skip a blank line and the record would vanish.
        if (content.empty())
            return refuse(t, std::string("the empty ") + kind + " " + std::to_string(index) +
                                 " of a one-field table");
        // Leading blanks are removed before the test because the reader removes them too and would
        // then take the line as a new table.
        if (StartsWithTableMark(content))
            return refuse(t, std::string(kind) + " " + std::to_string(index) + " beginning with \"**\"");
        out += line;
        out += '\n';
        return TResult::Success();
    };
    for (auto& t : Tables) {
        // The reader drops leading blanks after "**", so a name starting with one would read back
        // without it.
        if (bad(t->Name, false) || TrimLeading(t->Name).size() != t->Name.size())
            return refuse(*t, "a name with a line break, \"//\" or leading blanks");
        out += "** " + t->Name + "\n";
        if (TResult r = writeRecord(*t, t->Header, "header", 0); !r) return r;
        for (size_t i = 0; i < t->Records.size(); ++i)
            if (TResult r = writeRecord(*t, *t->Records[i], "record", i); !r) return r;
    }
    // The closing empty line reads back as nothing.
    out += '\n';
    return TResult::Success();
}

TResult CTextDB::SaveToFile(const std::string& name) {
    std::string text;
    TResult r = SaveToText(text);
    // Failures from SaveToText carry no file name, so the target name is put into the result here.
    if (!r) {
        r.File = name;
        return r;
    }
    // The text is fully built before the file is opened, so a refused table never touches the
    // file.
    TAtomicFile file;
    r = file.Open(name);
    if (!r) return r;
    file.Write(text.data(), text.size());
    return file.Commit();
}

} // namespace corva
