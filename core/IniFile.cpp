#include "core/IniFile.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "core/FileIO.h"
#include "core/NumberText.h"

namespace corva {
namespace {

// Bytes with ASCII letters lower-cased; a table, since names are compared and hashed a byte at
// a time for every look-up.
constexpr std::array<unsigned char, 256> kLower = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

unsigned char LowerAscii(char c) {
    return kLower[static_cast<unsigned char>(c)];
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true; // names are mostly spelled alike
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// FNV-1a of the lower-cased name, mixed with a seed (the section of a key).
uint64_t HashName(std::string_view s, uint64_t seed) {
    uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
    for (char c : s) {
        h ^= LowerAscii(c);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// Makes room for one more entry in an open-addressing table kept at most half full; refills it
// through insert when it has to grow.
template <class Insert>
void GrowSlots(std::vector<int32_t>& slots, size_t count, Insert insert) {
    if ((count + 1) * 2 <= slots.size()) return;
    std::vector<int32_t> old;
    old.swap(slots);
    slots.assign(std::max<size_t>(16, old.size() * 2), -1);
    for (int32_t v : old)
        if (v >= 0) insert(v);
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Whether a value must be quoted to be read back unchanged.
bool NeedsQuotes(std::string_view v) {
    return !v.empty() &&
           (TrimBlanks(v).size() != v.size() || (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
}

// Appends the value as it must stand in the file to be read back unchanged.
void AppendValue(std::string& out, std::string_view v) {
    const bool quote = NeedsQuotes(v);
    if (quote) out += '"';
    out += v;
    if (quote) out += '"';
}

} // namespace

void TIniFile::Classify(TLine& line) {
    line.Kind = TKind::Other;
    line.NameAt = line.NameSize = line.ValueAt = line.ValueSize = 0;
    const std::string_view raw = line.Raw;
    std::string_view t = raw;
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    std::string_view s = TrimBlanks(t);
    auto place = [&](std::string_view part, uint32_t& at, uint32_t& size) {
        at = static_cast<uint32_t>(part.data() - raw.data());
        size = static_cast<uint32_t>(part.size());
    };
    if (!s.empty() && s.front() == '[') {
        auto close = s.find(']');
        if (close != s.npos) {
            line.Kind = TKind::Section;
            place(TrimBlanks(s.substr(1, close - 1)), line.NameAt, line.NameSize);
        }
    } else if (!s.empty() && s.front() != ';') {
        auto eq = s.find('=');
        if (eq != s.npos && !TrimBlanks(s.substr(0, eq)).empty()) {
            line.Kind = TKind::Key;
            place(TrimBlanks(s.substr(0, eq)), line.NameAt, line.NameSize);
            std::string_view v = TrimBlanks(s.substr(eq + 1));
            if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) v = v.substr(1, v.size() - 2);
            place(v, line.ValueAt, line.ValueSize);
        }
    }
}

int32_t TIniFile::NewLine(std::string raw) {
    TLine& line = lines_.emplace_back();
    line.Raw = std::move(raw);
    Classify(line);
    return static_cast<int32_t>(lines_.size() - 1);
}

void TIniFile::Parse(std::string_view text) {
    lines_.clear();
    first_ = last_ = -1;
    bom_ = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom_) text.remove_prefix(3);
    finalLineEnd_ = text.empty() || text.back() == '\n';
    lineEnd_ = "\n";
    size_t count = 1;
    for (size_t nl = text.find('\n'); nl != text.npos; nl = text.find('\n', nl + 1))
        ++count;
    lines_.reserve(count);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == text.npos ? text.size() : nl;
        const int32_t line = NewLine(std::string(text.substr(pos, end - pos)));
        // A first line ending in CR takes CRLF even when the file ends there, so that the line end
        // a later write adds to it makes the same style the next reading sees.
        if (line == 0 && !lines_[0].Raw.empty() && lines_[0].Raw.back() == '\r') lineEnd_ = "\r\n";
        if (last_ >= 0) lines_[size_t(last_)].Next = line;
        else first_ = line;
        last_ = line;
        pos = nl == text.npos ? text.size() : nl + 1;
    }
    Reindex();
}

void TIniFile::Reindex() {
    // Erased lines go; the others are renumbered in file order.
    bool erased = false;
    for (const TLine& l : lines_)
        erased = erased || l.Kind == TKind::Erased;
    if (erased) {
        std::vector<TLine> kept;
        for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next)
            if (lines_[size_t(i)].Kind != TKind::Erased) kept.push_back(std::move(lines_[size_t(i)]));
        lines_.swap(kept);
        for (size_t i = 0; i < lines_.size(); ++i)
            lines_[i].Next = i + 1 < lines_.size() ? static_cast<int32_t>(i + 1) : -1;
        first_ = lines_.empty() ? -1 : 0;
        last_ = static_cast<int32_t>(lines_.size()) - 1;
    }
    sections_.clear();
    sectionSlots_.clear();
    keySlots_.clear();
    keyCount_ = 0;
    int32_t current = -1; // none before the first header, and in a repeated section
    for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
        TLine& l = lines_[size_t(i)];
        l.Section = -1;
        if (l.Kind == TKind::Section) {
            current = FindSection(l.Name()) < 0 ? AddSection(i) : -1;
        } else if (l.Kind == TKind::Key && current >= 0) {
            l.Section = current;
            sections_[size_t(current)].LastKey = i;
            if (FindKey(current, l.Name()) < 0) AddKey(i);
        }
    }
}

int32_t TIniFile::AddSection(int32_t header) {
    const int32_t entry = static_cast<int32_t>(sections_.size());
    sections_.push_back(TSection{header, header});
    auto insert = [this](int32_t e) {
        const size_t mask = sectionSlots_.size() - 1;
        size_t at = HashName(lines_[size_t(sections_[size_t(e)].Header)].Name(), 0) & mask;
        while (sectionSlots_[at] >= 0)
            at = (at + 1) & mask;
        sectionSlots_[at] = e;
    };
    GrowSlots(sectionSlots_, sections_.size() - 1, insert);
    insert(entry);
    return entry;
}

void TIniFile::AddKey(int32_t line) {
    auto insert = [this](int32_t k) {
        const TLine& l = lines_[size_t(k)];
        const size_t mask = keySlots_.size() - 1;
        size_t at = HashName(l.Name(), uint64_t(l.Section) + 1) & mask;
        while (keySlots_[at] >= 0)
            at = (at + 1) & mask;
        keySlots_[at] = k;
    };
    GrowSlots(keySlots_, keyCount_, insert);
    insert(line);
    ++keyCount_;
}

int32_t TIniFile::FindSection(std::string_view section) const {
    if (sectionSlots_.empty()) return -1;
    const size_t mask = sectionSlots_.size() - 1;
    for (size_t at = HashName(section, 0) & mask;; at = (at + 1) & mask) {
        const int32_t e = sectionSlots_[at];
        if (e < 0) return -1;
        if (SameName(lines_[size_t(sections_[size_t(e)].Header)].Name(), section)) return e;
    }
}

int32_t TIniFile::FindKey(int32_t section, std::string_view key) const {
    if (keySlots_.empty()) return -1;
    const size_t mask = keySlots_.size() - 1;
    for (size_t at = HashName(key, uint64_t(section) + 1) & mask;; at = (at + 1) & mask) {
        const int32_t k = keySlots_[at];
        if (k < 0) return -1;
        const TLine& l = lines_[size_t(k)];
        if (l.Section == section && SameName(l.Name(), key)) return k;
    }
}

std::string TIniFile::Text() const {
    size_t size = bom_ ? 3 : 0;
    for (const TLine& l : lines_)
        size += l.Raw.size() + 1;
    std::string out;
    out.reserve(size);
    if (bom_) out += "\xEF\xBB\xBF";
    for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
        const TLine& l = lines_[size_t(i)];
        out += l.Raw;
        if (l.Next >= 0 || finalLineEnd_) out += '\n';
    }
    return out;
}

TResult TIniFile::Load(const std::string& path, bool* missing) {
    if (missing) *missing = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (missing) *missing = true;
        Parse({});
        return TResult::Success();
    }
    TReadFile file;
    TResult r = file.Open(path);
    if (!r) return r;
    if (file.Size() > kMaxFileSize)
        return TResult::Fail(path, kMaxFileSize,
                             "file too large for a settings file (" + std::to_string(file.Size()) +
                                 " bytes)");
    std::string text(static_cast<size_t>(file.Size()), '\0');
    if (!text.empty() && !file.ReadAt(0, text.data(), text.size(), &r)) return r;
    Parse(text);
    return TResult::Success();
}

TResult TIniFile::Save(const std::string& path) const {
    // A settings file kept elsewhere behind a symbolic link stays there; the link stays a link.
    std::filesystem::path target = path;
    std::error_code ec;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(target, ec); ++depth) {
        std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    TAtomicFile file;
    TResult r = file.Open(target.string());
    if (!r) return r;
    std::string text = Text();
    file.Write(text.data(), text.size());
    return file.Commit();
}

bool TIniFile::HasSection(std::string_view section) const {
    return FindSection(section) >= 0;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
    const int32_t s = FindSection(section);
    return s >= 0 && FindKey(s, key) >= 0;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    const int32_t s = FindSection(section);
    if (s < 0) return std::nullopt;
    const int32_t k = FindKey(s, key);
    if (k < 0) return std::nullopt;
    return std::string(lines_[size_t(k)].Value());
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = Find(section, key);
    return v ? *v : std::string(def);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
    std::string_view sec = TrimBlanks(section), k = TrimBlanks(key);
    if (sec.find(']') != sec.npos) return false;
    if (k.empty() || k.find('=') != k.npos || k.front() == '[' || k.front() == ';') return false;
    const bool cr = lineEnd_ == "\r\n";
    finalLineEnd_ = true;
    int32_t s = FindSection(sec);
    if (s < 0) {
        std::string raw;
        raw.reserve(sec.size() + 3);
        raw += '[';
        raw += sec;
        raw += ']';
        if (cr) raw += '\r';
        const int32_t header = NewLine(std::move(raw));
        if (last_ >= 0) lines_[size_t(last_)].Next = header;
        else first_ = header;
        last_ = header;
        s = AddSection(header);
    }
    if (const int32_t at = FindKey(s, k); at >= 0) {
        TLine& l = lines_[size_t(at)];
        // The key stays as the file spells it; its text is rebuilt in the line's own storage.
        const size_t nameSize = l.NameSize;
        if (l.NameAt > 0) l.Raw.erase(0, l.NameAt);
        l.Raw.resize(nameSize);
        l.Raw += '=';
        AppendValue(l.Raw, value);
        if (cr) l.Raw += '\r';
        Classify(l);
        return true;
    }
    std::string raw;
    raw.reserve(k.size() + 1 + value.size() + (NeedsQuotes(value) ? 2 : 0) + (cr ? 1 : 0));
    raw += k;
    raw += '=';
    AppendValue(raw, value);
    if (cr) raw += '\r';
    const int32_t line = NewLine(std::move(raw));
    TLine& l = lines_[size_t(line)];
    TSection& owner = sections_[size_t(s)];
    TLine& after = lines_[size_t(owner.LastKey)];
    l.Next = after.Next;
    after.Next = line;
    if (last_ == owner.LastKey) last_ = line;
    owner.LastKey = line;
    l.Section = s;
    AddKey(line);
    return true;
}

bool TIniFile::WriteInt(std::string_view section, std::string_view key, int64_t value) {
    return WriteString(section, key, FormatInt(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::EraseKey(std::string_view section, std::string_view key) {
    const int32_t s = FindSection(section);
    if (s < 0 || FindKey(s, key) < 0) return false;
    for (int32_t i = lines_[size_t(sections_[size_t(s)].Header)].Next;
         i >= 0 && lines_[size_t(i)].Kind != TKind::Section; i = lines_[size_t(i)].Next)
        if (lines_[size_t(i)].Kind == TKind::Key && SameName(lines_[size_t(i)].Name(), key))
            lines_[size_t(i)].Kind = TKind::Erased;
    Reindex();
    return true;
}

bool TIniFile::EraseSection(std::string_view section) {
    const int32_t s = FindSection(section);
    if (s < 0) return false;
    int32_t i = sections_[size_t(s)].Header;
    do {
        lines_[size_t(i)].Kind = TKind::Erased;
        i = lines_[size_t(i)].Next;
    } while (i >= 0 && lines_[size_t(i)].Kind != TKind::Section);
    Reindex();
    return true;
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> out;
    for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
        const TLine& l = lines_[size_t(i)];
        if (l.Kind == TKind::Section && sections_[size_t(FindSection(l.Name()))].Header == i)
            out.emplace_back(l.Name());
    }
    return out;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
    std::vector<std::string> out;
    const int32_t s = FindSection(section);
    if (s < 0) return out;
    for (int32_t i = lines_[size_t(sections_[size_t(s)].Header)].Next;
         i >= 0 && lines_[size_t(i)].Kind != TKind::Section; i = lines_[size_t(i)].Next) {
        const TLine& l = lines_[size_t(i)];
        if (l.Kind == TKind::Key && FindKey(s, l.Name()) == i) out.emplace_back(l.Name());
    }
    return out;
}

} // namespace corva
