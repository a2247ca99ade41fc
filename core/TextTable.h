// Text-table files: one file holds named tables, each a header line of field names and any number
// of record lines of ";"-separated fields. The live player keeps its sessions and key assignments
// in them, the parallel-port output its DAC configurations.
//
//   ** Keys            // a table named "Keys"; "//" starts a comment anywhere in a line
//   name ; key ; page  // the header: three fields
//   12 ; F1 ;          // a record: "12", "F1" and ""
//
// Records keep their raw text and are split into fields only when a field is first asked for.
// Numbers use "." as the decimal separator; a decimal comma in a field is read as a point.
//
// Not thread-safe: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace corva {

class CTextTable;

class CField {
public:
    std::string Value;
};

class CRecord {
public:
    explicit CRecord(CTextTable* table) : Table(table) {}
    CRecord(const CRecord&) = delete;
    CRecord& operator=(const CRecord&) = delete;

    void SetText(std::string text);
    // Field i as text; a field outside 0..field count - 1 reads as empty and is not set.
    std::string GetString(int32_t i);
    void SetString(int32_t i, std::string s);
    // The field as an integer (decimal or "$" hexadecimal); an empty or unreadable field gives 0.
    int32_t GetInt(int32_t i);
    void SetInt(int32_t i, int32_t v);
    // The field as a number, its first comma read as a decimal point; an empty or unreadable
    // field gives 0.
    double GetFloat(int32_t i);
    void SetFloat(int32_t i, double x);
    int32_t GetFieldCount() const;
    // Splits Text into the fields (done by every Get and Set when not yet parsed).
    void Parse();

    std::string Text; // the raw line as read or last set
    // The parsed values. Only fields up to the last one set are held; the rest of the table's
    // FieldCount read as empty (a header of thousands of fields costs nothing per record).
    std::vector<CField> Fields;
    CTextTable* Table; // the owner
    bool Parsed = false;
    bool Created = false;

private:
    CField* Slot(int32_t i); // grows Fields; none outside the field count
};

class CTextTable {
public:
    CTextTable(std::string name, int32_t fieldCount);
    CTextTable(const CTextTable&) = delete;
    CTextTable& operator=(const CTextTable&) = delete;

    // Appends a record holding the raw text; the cursor moves onto it when it is the first
    // record, and otherwise stays on the end position when it stood there.
    void AddLine(std::string text);
    // Appends an empty record and moves the cursor to it.
    void Append();
    void SetFieldName(int32_t i, std::string name);
    // Moves the cursor: index is limited to 0..record count; at record count Current is none.
    void Go(int64_t index);
    void Next() { Go(static_cast<int64_t>(CurrentIndex) + 1); }
    void First() { Go(0); }
    int32_t GetFieldCount() const { return FieldCount; }
    int32_t GetRecordCount() const { return static_cast<int32_t>(Records.size()); }

    std::vector<std::unique_ptr<CRecord>> Records;
    std::string Name;
    CRecord Header;
    CRecord* Current = nullptr;
    int32_t FieldCount = 0;
    int32_t CurrentIndex = 0;
};

class CTextDB {
public:
    // Largest file and largest field count LoadFromFile accepts.
    // Sessions and DAC configurations are kilobytes; a record costs about 100 bytes of memory, so
    // the file limit also bounds what a file of tiny lines can take.
    static constexpr int64_t kMaxFileSize = 8 * 1024 * 1024;
    static constexpr int32_t kMaxFieldCount = 10000;

    // Reads the file and appends its tables. A missing, unreadable or oversized file, or a header
    // of more than kMaxFieldCount fields, fails with the file, offset and reason, and leaves the
    // tables as they were.
    TResult LoadFromFile(const std::string& name);
    // Parses text as a file's content (LoadFromFile without the file); name is for messages.
    TResult LoadFromText(std::string_view text, const std::string& name = {});
    // Writes every table; the file is replaced atomically. Refuses (and leaves the old file) a
    // table name, field name or value that would not read back as written: one holding a line
    // break, "//", or (values and field names) ";", or a record whose first field begins with "**".
    TResult SaveToFile(const std::string& name);
    // The file's text as SaveToFile writes it, or the reason it cannot be written.
    TResult SaveToText(std::string& out);

    // The first table whose name equals name exactly (case-sensitive); none when there is none.
    CTextTable* FindTable(std::string_view name);
    // Removes a table of the same name if there is one, then appends a new empty table with
    // fieldCount (at least 0) empty header fields.
    CTextTable* CreateTable(std::string name, int32_t fieldCount);

    std::vector<std::unique_ptr<CTextTable>> Tables;
};

} // namespace corva
