// An INI file held in memory: "[section]" lines and "key=value" lines, everything else kept as
// it stands. Reading and writing keep the file's order, its comments, blank lines and every
// section and key this program does not know, so that a read-write cycle loses nothing.
//
// Lookups follow the profile-file rules the settings have always been written under: section
// and key names compare without regard to ASCII case; names and values are trimmed of blanks
// and tabs; a value enclosed in one pair of quotes (" or ') is read without them; the first of
// several equal sections or keys is the one that counts.
//
// Not thread-safe: one thread at a time (the user-interface thread at start-up and shut-down).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace corva {

class TIniFile {
public:
    // Largest file Load accepts; a settings file is a few kilobytes.
    static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;

    // Replaces the content with the file's. A missing file gives an empty content and success
    // with *missing set; any other failure leaves the content unchanged.
    TResult Load(const std::string& path, bool* missing = nullptr);
    // Replaces the content with text.
    void Parse(std::string_view text);
    // The whole file as text: untouched lines exactly as read.
    std::string Text() const;
    // Replaces the file atomically (the old file stays intact on failure); through a symbolic
    // link, the file it points to is replaced.
    TResult Save(const std::string& path) const;

    bool HasSection(std::string_view section) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    // The value, or none when the section or key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;

    // Sets a value: in place when the key exists, else as the section's last key, creating the
    // section at the end of the file when needed. Refused (false, nothing changed) when a name
    // or the value holds a line break or a NUL, a section name holds "]", or a key is empty,
    // holds "=" or begins with "[" or ";" - such text could not be read back as written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInt(std::string_view section, std::string_view key, int64_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    // Removes every line of the key in the section; true when there was one.
    bool EraseKey(std::string_view section, std::string_view key);
    // Removes the section with its lines; true when there was one.
    bool EraseSection(std::string_view section);

    // Section names in file order (each once) and the keys of one section in order.
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

private:
    enum class TKind : uint8_t { Other, Section, Key, Erased };
    struct TLine {
        size_t At = 0; // the line in text_, without its line end
        uint32_t Size = 0;
        // The section name or key, and a key's value as read (quotes removed): offsets from At.
        uint32_t NameAt = 0, NameSize = 0, ValueAt = 0, ValueSize = 0;
        int32_t Next = -1;    // the following line of the file, -1 after the last
        int32_t Section = -1; // for a key under the first header of a name: that section
        TKind Kind = TKind::Other;
    };
    // The first section of a name: its header line and its last key line (the header while it
    // has none).
    struct TSection {
        int32_t Header = -1, LastKey = -1;
    };
    std::string_view Name(const TLine& l) const { return {text_.data() + l.At + l.NameAt, l.NameSize}; }
    std::string_view Value(const TLine& l) const { return {text_.data() + l.At + l.ValueAt, l.ValueSize}; }
    // Sets the kind, name and value from the line's text.
    void Classify(TLine& line) const;
    // Links a line into the file's order after the line `after` (-1: as the first line).
    void LinkAfter(int32_t after, int32_t line);
    // Drops erased lines and text no line uses (when there are any, or when compact is set),
    // then rebuilds the index (after lines were read or removed).
    void Reindex(bool compact = false);
    // Look-ups by name and its hash (SectionHash, KeyHash): the section, or the first line of the
    // key; -1 when missing.
    int32_t FindSection(std::string_view section) const { return FindSection(section, SectionHash(section)); }
    int32_t FindSection(std::string_view section, uint32_t hash) const;
    int32_t FindKey(int32_t section, std::string_view key) const {
        return FindKey(section, key, KeyHash(section, key));
    }
    int32_t FindKey(int32_t section, std::string_view key, uint32_t hash) const;
    int32_t AddSection(int32_t header, uint32_t hash);
    void AddKey(int32_t line, uint32_t hash);
    static uint32_t SectionHash(std::string_view section);
    static uint32_t KeyHash(int32_t section, std::string_view key);

    // Every look-up and write goes through the hash tables below, so that a file of many keys is
    // not searched line by line for each one. The text of all lines lies in one string, so that
    // reading a file allocates once, and a write allocates only when that string has to grow: a
    // line rewritten no longer than it was stays where it is, a longer one moves to the end, and
    // the text left behind is dropped once it makes up half of the string. Lines are kept in one
    // array linked in file order, so that a key inserted in the middle of the file moves no
    // other line.
    std::string text_;
    size_t unused_ = 0; // bytes of text_ that no line uses any more
    std::vector<TLine> lines_;
    int32_t first_ = -1, last_ = -1;
    std::vector<TSection> sections_;
    // Open addressing, names compared without regard to case. A slot keeps its name's hash, so
    // that a growing table is refilled without hashing again and most other names are told
    // apart without comparing them.
    struct TSlot {
        int32_t Item = -1; // -1 for a free slot
        uint32_t Hash = 0;
    };
    std::vector<TSlot> sectionSlots_; // indexes into sections_
    std::vector<TSlot> keySlots_;     // key lines
    size_t keyCount_ = 0;
    bool crlf_ = false; // lines this program adds end in CR LF
    bool bom_ = false;
    bool finalLineEnd_ = true;
};

} // namespace corva
