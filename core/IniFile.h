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
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Result.h"

namespace corva {

class TIniFile {
public:
    TIniFile() = default;
    TIniFile(const TIniFile& other);
    TIniFile& operator=(const TIniFile& other);
    TIniFile(TIniFile&&) = default;
    TIniFile& operator=(TIniFile&&) = default;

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
    enum class TKind : uint8_t { Other, Section, Key };
    struct TLine {
        TKind Kind = TKind::Other;
        std::string Raw;   // the line as read or written, without its line end
        std::string Name;  // section name, or key
        std::string Value; // key's value as read (quotes removed)
    };
    using TLineIt = std::list<TLine>::iterator;
    using TConstLineIt = std::list<TLine>::const_iterator;
    // Where the first section of a name lies, and its keys: every look-up and write goes
    // through it, so that a file of many keys is not searched line by line for each one.
    struct TSectionIndex {
        TLineIt Header;
        TLineIt LastKey; // the header while the section has no key
        std::unordered_map<std::string, TLineIt> Keys; // lower-cased key: its first line
    };
    static TLine Classify(std::string raw);
    // Rebuilds index_ from lines_ (after lines were read or removed).
    void Reindex();
    const TSectionIndex* FindSection(std::string_view section) const;
    static TConstLineIt FindKey(const TSectionIndex& s, std::string_view key, TConstLineIt none);

    // A list, so that a line inserted or removed leaves the index's other entries valid.
    std::list<TLine> lines_;
    std::unordered_map<std::string, TSectionIndex> index_; // lower-cased section name
    std::string lineEnd_ = "\n";
    bool bom_ = false;
    bool finalLineEnd_ = true;
};

} // namespace corva
