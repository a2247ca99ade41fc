/*
 * Keeps a settings file as one text string plus a line record for each line: offsets into that
 * text, a kind, and the offsets of the name and value. The records are chained in file order
 * through Next, so new lines can sit at the end of the array but in the middle of the file. Two
 * open-addressing tables find sections and keys by ASCII case-insensitive name; the first header
 * of a name and the first key of a name in it are the ones found. Parse builds everything and
 * Reindex rebuilds the tables. WriteString rewrites or appends text and leaves old bytes unused
 * until compaction, and Text joins the live lines back into a file.
 */
#include "core/IniFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "core/FileIO.h"
#include "core/NumberText.h"

namespace corva {
namespace {

// Bytes with ASCII letters lower-cased, for names that differ in spelling.
struct TLowerTable {
    // Indexed by the byte value itself; every byte maps to one entry.
    unsigned char Of[256];
};
// Built at compile time. Only 'A'..'Z' change, so bytes from 128 up, as in UTF-8 names, must match
// exactly.
constexpr TLowerTable kLower = [] {
    TLowerTable t{};
    for (int c = 0; c < 256; ++c)
        t.Of[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

// Unsigned bytes, so chars above 127 index kLower without going negative.
const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Equal length is required first. "Key" and "KEY" fail the memcmp and then match byte by byte
// through kLower.
bool SameName(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    // An empty pair counts as equal before memcmp is reached.
    if (n == 0 || std::memcmp(a.data(), b.data(), n) == 0) return true; // names are mostly spelled alike
    const unsigned char *p = Bytes(a), *q = Bytes(b);
    for (const unsigned char* end = p + n; p != end; ++p, ++q)
        if (kLower.Of[*p] != kLower.Of[*q]) return false;
    return true;
}

// Eight bytes with the ASCII capitals among them lower-cased, all at once: hashing names a byte
// at a time costs more than all the rest of a look-up.
uint64_t LowerWord(uint64_t x) {
    // Clearing each byte's high bit keeps the additions below from carrying into the next byte: at
    // most 0x7F + 0x3F = 0xBE.
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t low7 = x & ~high;
    const uint64_t fromA = low7 + (0x80 - 'A') * ones;     // high bit set where the byte is 'A' or more
    const uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones; // where it is above 'Z'
    // Bytes that had their own high bit set are left out by ~x. Shifting 0x80 right by 2 gives
    // 0x20, the case bit; for 'A' (0x41), fromA is 0x80 and pastZ is 0x66, so 0x41 becomes 0x61.
    return x | ((fromA & ~pastZ & ~x & high) >> 2);
}

// The lower-cased name, eight bytes at a time, mixed with a seed (the section of a key).
uint64_t HashName(std::string_view s, uint64_t seed) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    // The length is mixed in because the tail is zero-padded, so "a" and "a\0" would otherwise
    // feed the same words.
    uint64_t h = (seed + 1) * k ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (std::rotl(h, 5) ^ LowerWord(w)) * k;
    }
    // The zero padding stays zero through LowerWord.
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (std::rotl(h, 5) ^ LowerWord(w)) * k;
    }
    // The final mixing makes the low bits, the only ones a table mask uses, depend on every input
    // bit; callers keep the low 32 bits.
    h ^= h >> 32;
    h *= k;
    return h ^ (h >> 29);
}

// Makes room for more entries (one unless told) in an open-addressing table of count entries
// kept at most half full; refills it from the kept hashes when it has to grow.
template <class Slot> void GrowSlots(std::vector<Slot>& slots, size_t count, size_t more = 1) {
    // The table stays at most half full after adding more entries, so probing always reaches an
    // empty slot.
    if ((count + more) * 2 <= slots.size()) return;
    std::vector<Slot> old;
    old.swap(slots);
    // A power of two of at least 16, so "& mask" wraps. For count 7 and more 1 the size stays 16;
    // for count 8 it becomes bit_ceil(18) = 32.
    slots.resize(std::max<size_t>(16, std::bit_ceil((count + more) * 2)));
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        // A slot with a negative Item is empty.
        if (s.Item < 0) continue;
        // The stored hash is enough to place an entry again, so no names are read.
        size_t at = s.Hash & mask;
        while (slots[at].Item >= 0)
            at = (at + 1) & mask;
        slots[at] = s;
    }
}

// Puts an entry into the first free slot from its hash.
template <class Slot> void InsertSlot(std::vector<Slot>& slots, int32_t item, uint32_t hash) {
    // GrowSlots must run first; the loop ends only because a free slot exists.
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at].Item >= 0)
        at = (at + 1) & mask;
    slots[at].Item = item;
    slots[at].Hash = hash;
}

// An empty view may have null data, which memchr must not get.
bool Contains(std::string_view s, char c) {
    return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Whether one of eight bytes is zero.
bool HasZeroByte(uint64_t x) {
    // Exactly when some byte is zero: a borrow can only start at a zero byte.
    return ((x - kOnes) & ~x & 0x8080808080808080ull) != 0;
}

// Eight bytes at a time, as names and values are checked on every write.
bool HasLineBreakOrNul(std::string_view s) {
    auto any = [](uint64_t w) {
        // XOR with the byte repeated turns each '\n' or '\r' into a zero byte.
        return HasZeroByte(w) || HasZeroByte(w ^ ('\n' * kOnes)) || HasZeroByte(w ^ ('\r' * kOnes));
    };
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (any(w)) return true;
    }
    if (n == 0) return false;
    // The padding is blanks rather than zero, so it does not read as a NUL.
    uint64_t w = ' ' * kOnes; // the bytes past the end are blanks
    std::memcpy(&w, p, n);
    return any(w);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// [b, e) without blanks and tabs at both ends.
void Trim(const char*& b, const char*& e) {
    while (b != e && IsBlank(*b))
        ++b;
    while (e != b && IsBlank(e[-1]))
        --e;
}

std::string_view Trimmed(std::string_view s) {
    const char *b = s.data(), *e = b + s.size();
    Trim(b, e);
    return {b, size_t(e - b)};
}

// Whether a value must be quoted to be read back unchanged.
bool NeedsQuotes(std::string_view v) {
    return !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                          (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
}

// Writes "=value" as the value must stand in the file to be read back unchanged, then the line
// end's CR when there is one; returns the end.
char* PutValue(char* out, std::string_view v, bool quote, bool cr) {
    *out++ = '=';
    // The caller sizes the buffer: 1 + size, plus 2 when quoted, plus 1 for the CR.
    if (quote) *out++ = '"';
    if (!v.empty()) std::memcpy(out, v.data(), v.size());
    out += v.size();
    if (quote) *out++ = '"';
    if (cr) *out++ = '\r';
    return out;
}

// Reused text goes back into the string once this much of it, and half of the string, is unused.
constexpr size_t kMinUnusedToCompact = 4096;

} // namespace

// All offsets are relative to the line's start. The name of "[a] junk" is "a"; a '[' without ']',
// a ';' line, or a line without '=' or with an empty name stays Other.
void TIniFile::Classify(TLine& line) const {
    line.Kind = TKind::Other;
    line.NameAt = line.NameSize = line.ValueAt = line.ValueSize = 0;
    const char* raw = text_.data() + line.At;
    const char *b = raw, *e = raw + line.Size;
    // The CR of a CRLF line goes before trimming, so both line styles classify alike.
    if (b != e && e[-1] == '\r') --e;
    Trim(b, e);
    if (b == e) return;
    auto place = [raw](const char* from, const char* to, uint32_t& at, uint32_t& size) {
        at = static_cast<uint32_t>(from - raw);
        size = static_cast<uint32_t>(to - from);
    };
    if (*b == '[') {
        if (const auto* close = static_cast<const char*>(std::memchr(b, ']', size_t(e - b)))) {
            const char *nb = b + 1, *ne = close;
            Trim(nb, ne);
            line.Kind = TKind::Section;
            place(nb, ne, line.NameAt, line.NameSize);
        }
    } else if (*b != ';') {
        // The first '=' splits the line, so names never hold '=' and values may.
        if (const auto* eq = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)))) {
            const char *nb = b, *ne = eq;
            Trim(nb, ne);
            if (nb != ne) {
                line.Kind = TKind::Key;
                place(nb, ne, line.NameAt, line.NameSize);
                const char *vb = eq + 1, *ve = e;
                Trim(vb, ve);
                // A value of "x" in double quotes reads as x; "x' keeps both marks.
                if (ve - vb >= 2 && IsQuote(*vb) && ve[-1] == *vb) ++vb, --ve;
                place(vb, ve, line.ValueAt, line.ValueSize);
            }
        }
    }
}

// An after of -1 links at the head of the list; last_ follows when the line goes after the current
// last.
void TIniFile::LinkAfter(int32_t after, int32_t line) {
    int32_t& next = after >= 0 ? lines_[size_t(after)].Next : first_;
    lines_[size_t(line)].Next = next;
    next = line;
    if (last_ == after) last_ = line;
}

// Each text line becomes one record, chained in text order; the BOM and whether the text ends in
// '\n' are remembered for Text.
void TIniFile::Parse(std::string_view text) {
    lines_.clear();
    first_ = last_ = -1;
    unused_ = 0;
    bom_ = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom_) text.remove_prefix(3);
    // Empty text counts as ending in a newline.
    finalLineEnd_ = text.empty() || text.back() == '\n';
    text_.assign(text.data(), text.size());
    const char* data = text_.data();
    const size_t size = text_.size();
    auto lineEnd = [&](size_t from) {
        const void* nl = from < size ? std::memchr(data + from, '\n', size - from) : nullptr;
        return nl ? size_t(static_cast<const char*>(nl) - data) : size;
    };
    // The lines are counted first so the array reserves once. "a\nb" gives 2; "a\n" counts 2 but
    // makes 1 record, since no line starts after the final '\n'.
    size_t count = 1;
    for (size_t nl = lineEnd(0); nl < size; nl = lineEnd(nl + 1))
        ++count;
    lines_.reserve(count);
    // A trailing '\n' makes no empty last record; finalLineEnd_ restores it on output.
    for (size_t pos = 0; pos < size;) {
        const size_t end = lineEnd(pos);
        const int32_t line = static_cast<int32_t>(lines_.size());
        TLine& l = lines_.emplace_back();
        l.At = pos;
        l.Size = static_cast<uint32_t>(end - pos);
        Classify(l);
        if (last_ >= 0)
            lines_[size_t(last_)].Next = line;
        else
            first_ = line;
        last_ = line;
        pos = end + 1;
    }
    // A first line ending in CR takes CRLF even when the file ends there, so that the line end a
    // later write adds to it makes the same style the next reading sees.
    crlf_ = !lines_.empty() && lines_[0].Size > 0 && data[lines_[0].Size - 1] == '\r';
    Reindex();
}

// Without erased lines or a compact request, line numbers stay as they are and only the tables are
// rebuilt.
void TIniFile::Reindex(bool compact) {
    // Erased lines and unused text go; the others are renumbered in file order.
    bool erased = false;
    for (const TLine& l : lines_)
        erased = erased || l.Kind == TKind::Erased;
    if (erased || compact) {
        std::string text;
        text.reserve(text_.size() - unused_);
        std::vector<TLine> kept;
        kept.reserve(lines_.size());
        // The walk follows list order, not array order, so the kept lines come out in file order
        // with packed offsets.
        for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
            if (lines_[size_t(i)].Kind == TKind::Erased) continue;
            TLine& l = kept.emplace_back(lines_[size_t(i)]);
            l.At = text.size();
            text.append(text_, lines_[size_t(i)].At, l.Size);
        }
        lines_.swap(kept);
        text_.swap(text);
        unused_ = 0;
        // After compaction, array order equals file order, so Next is simply i + 1.
        for (size_t i = 0; i < lines_.size(); ++i)
            lines_[i].Next = i + 1 < lines_.size() ? static_cast<int32_t>(i + 1) : -1;
        first_ = lines_.empty() ? -1 : 0;
        last_ = static_cast<int32_t>(lines_.size()) - 1;
    }
    sections_.clear();
    sectionSlots_.clear();
    keySlots_.clear();
    keyCount_ = 0;
    // The tables take their size once, rather than growing a step at a time.
    size_t headers = 0, keys = 0;
    for (const TLine& l : lines_) {
        headers += l.Kind == TKind::Section;
        keys += l.Kind == TKind::Key;
    }
    sections_.reserve(headers);
    // With count 0 and more n, each table is sized once. For 10 keys, (0 + 10) * 2 = 20 rounds to
    // 32 slots.
    GrowSlots(sectionSlots_, 0, headers);
    GrowSlots(keySlots_, 0, keys);
    int32_t current = -1; // none before the first header, and in a repeated section
    for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
        TLine& l = lines_[size_t(i)];
        l.Section = -1;
        if (l.Kind == TKind::Section) {
            const uint32_t hash = SectionHash(Name(l));
            // A repeated header gives -1, so the keys under it get no section and are neither
            // indexed nor found.
            current = FindSection(Name(l), hash) < 0 ? AddSection(i, hash) : -1;
        } else if (l.Kind == TKind::Key && current >= 0) {
            l.Section = current;
            // LastKey moves even for duplicate keys, so WriteString appends after the block's real
            // last key.
            sections_[size_t(current)].LastKey = i;
            const uint32_t hash = KeyHash(current, Name(l));
            // A later duplicate key is not indexed; the first one is what Find returns.
            if (FindKey(current, Name(l), hash) < 0) AddKey(i, hash);
        }
    }
}

uint32_t TIniFile::SectionHash(std::string_view section) {
    return static_cast<uint32_t>(HashName(section, 0));
}

uint32_t TIniFile::KeyHash(int32_t section, std::string_view key) {
    // The key hash depends on the section's entry number, so renumbering sections means rehashing,
    // which Reindex does.
    return static_cast<uint32_t>(HashName(key, uint64_t(section) + 1));
}

int32_t TIniFile::AddSection(int32_t header, uint32_t hash) {
    const int32_t entry = static_cast<int32_t>(sections_.size());
    // LastKey starts at the header, so a section's first key is linked right after it.
    sections_.push_back(TSection{header, header});
    // The count passed is the number of entries before this one.
    GrowSlots(sectionSlots_, sections_.size() - 1);
    InsertSlot(sectionSlots_, entry, hash);
    return entry;
}

void TIniFile::AddKey(int32_t line, uint32_t hash) {
    GrowSlots(keySlots_, keyCount_);
    InsertSlot(keySlots_, line, hash);
    ++keyCount_;
}

int32_t TIniFile::FindSection(std::string_view section, uint32_t hash) const {
    if (sectionSlots_.empty()) return -1;
    const size_t mask = sectionSlots_.size() - 1;
    // Linear probing stops at the first empty slot, which exists because the table is at most half
    // full.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = sectionSlots_[at];
        if (slot.Item < 0) return -1;
        if (slot.Hash == hash && SameName(Name(lines_[size_t(sections_[size_t(slot.Item)].Header)]), section))
            return slot.Item;
    }
}

int32_t TIniFile::FindKey(int32_t section, std::string_view key, uint32_t hash) const {
    if (keySlots_.empty()) return -1;
    const size_t mask = keySlots_.size() - 1;
    // One table holds the keys of all sections; a match needs the same section as well as the same
    // name.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = keySlots_[at];
        if (slot.Item < 0) return -1;
        if (slot.Hash != hash) continue;
        const TLine& l = lines_[size_t(slot.Item)];
        if (l.Section == section && SameName(Name(l), key)) return slot.Item;
    }
}

std::string TIniFile::Text() const {
    // Erased and reused lines are counted too, so this is an upper bound.
    size_t size = bom_ ? 3 : 0;
    for (const TLine& l : lines_)
        size += l.Size + 1;
    std::string out;
    out.reserve(size);
    if (bom_) out += "\xEF\xBB\xBF";
    for (int32_t i = first_; i >= 0; i = lines_[size_t(i)].Next) {
        const TLine& l = lines_[size_t(i)];
        out.append(text_, l.At, l.Size);
        // A '\n' goes between lines, and after the last only when finalLineEnd_ is set; any CR is
        // part of the line text.
        if (l.Next >= 0 || finalLineEnd_) out += '\n';
    }
    return out;
}

TResult TIniFile::Load(const std::string& path, bool* missing) {
    if (missing) *missing = false;
    struct stat st {};
    // A missing file or directory loads as empty and succeeds. Other stat errors fall through to
    // Open, which reports them.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (missing) *missing = true;
        Parse({});
        return TResult::Success();
    }
    TReadFile file;
    TResult r = file.Open(path);
    if (!r) return r;
    // The limit is checked before the whole file is read into memory.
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
    // Up to 40 link hops are followed; a read error stops at the current path. The atomic
    // replacement then writes the target, not the link.
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(target, ec); ++depth) {
        std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) break;
        // A relative link target is resolved from the link's own directory.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    TAtomicFile file;
    TResult r = file.Open(target.string());
    if (!r) return r;
    std::string text = Text();
    // The whole text goes out in one write, and Commit's result is returned.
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
    // A copy without any quotes that surrounded it in the file.
    return std::string(Value(lines_[size_t(k)]));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = Find(section, key);
    return v ? *v : std::string(def);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break or NUL would split the written line into others.
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
    const std::string_view sec = Trimmed(section), k = Trimmed(key);
    // A ']' in the section would end the header early on reading.
    if (Contains(sec, ']')) return false;
    // These mirror Classify: an '=' would split the name, and a leading '[' or ';' would read as a
    // header or a comment.
    if (k.empty() || Contains(k, '=') || k.front() == '[' || k.front() == ';') return false;
    // Anything written makes the output end in a newline.
    finalLineEnd_ = true;
    const bool quote = NeedsQuotes(value);
    // The lines below are laid out here as Classify would read them back.
    const uint32_t secHash = SectionHash(sec);
    int32_t s = FindSection(sec, secHash);
    if (s < 0) {
        // A new section goes at the end of the text and of the list.
        const int32_t header = static_cast<int32_t>(lines_.size());
        TLine& h = lines_.emplace_back();
        h.At = text_.size();
        text_ += '[';
        text_ += sec;
        text_ += ']';
        if (crlf_) text_ += '\r';
        h.Size = static_cast<uint32_t>(text_.size() - h.At);
        h.Kind = TKind::Section;
        // The name starts just past '['.
        h.NameAt = 1;
        h.NameSize = static_cast<uint32_t>(sec.size());
        LinkAfter(last_, header);
        s = AddSection(header, secHash);
    }
    const uint32_t keyHash = KeyHash(s, k);
    if (const int32_t at = FindKey(s, k, keyHash); at >= 0) {
        // The key stays as the file spells it.
        TLine& l = lines_[size_t(at)];
        // The value follows the name, '=' and the optional quote. For "Gain" set to 5 with CRLF
        // and no quotes: valueAt 5, size 7.
        const size_t valueAt = size_t(l.NameSize) + 1 + (quote ? 1 : 0);
        const size_t size = valueAt + value.size() + (quote ? 1 : 0) + (crlf_ ? 1 : 0);
        const char* old = text_.data() + l.At;
        // A key that already reads as it would be written stays untouched.
        if (l.NameAt == 0 && l.Size == size && old[l.NameSize] == '=' &&
            (!quote || (old[valueAt - 1] == '"' && old[valueAt + value.size()] == '"')) &&
            (!crlf_ || old[size - 1] == '\r') &&
            (value.empty() || std::memcmp(old + valueAt, value.data(), value.size()) == 0))
            return true;
        // When the new form fits, it is rewritten in place and the tail counts as unused. memmove
        // handles an indented name overlapping its new place.
        if (size <= l.Size) {
            unused_ += l.Size - size;
            if (l.NameAt > 0) std::memmove(text_.data() + l.At, old + l.NameAt, l.NameSize);
        } else {
            // When it does not fit, the whole old line becomes unused and the line is copied to
            // the end of the text.
            unused_ += l.Size;
            const size_t moved = text_.size();
            text_.resize(moved + size);
            // resize may reallocate, so the name is copied from text_.data() again rather than
            // through old.
            std::memcpy(text_.data() + moved, text_.data() + l.At + l.NameAt, l.NameSize);
            l.At = moved;
        }
        PutValue(text_.data() + l.At + l.NameSize, value, quote, crlf_);
        l.Size = static_cast<uint32_t>(size);
        l.NameAt = 0;
        l.ValueAt = static_cast<uint32_t>(valueAt);
        l.ValueSize = static_cast<uint32_t>(value.size());
        // Compaction needs at least 4096 unused bytes and more than half of the text unused; it
        // renumbers the lines.
        if (unused_ >= kMinUnusedToCompact && unused_ * 2 > text_.size()) Reindex(true);
        return true;
    }
    // A new key is linked after the section's last key, so it stays in its section when other
    // sections follow.
    const int32_t line = static_cast<int32_t>(lines_.size());
    TLine& l = lines_.emplace_back();
    l.At = text_.size();
    l.NameSize = static_cast<uint32_t>(k.size());
    l.ValueAt = static_cast<uint32_t>(k.size() + 1 + (quote ? 1 : 0));
    l.ValueSize = static_cast<uint32_t>(value.size());
    // For key "a" and value " b" quoted without CR: ValueAt 3, Size 3 + 2 + 1 = 6, text a=" b".
    l.Size = static_cast<uint32_t>(l.ValueAt + value.size() + (quote ? 1 : 0) + (crlf_ ? 1 : 0));
    l.Kind = TKind::Key;
    l.Section = s;
    text_.resize(l.At + l.Size);
    char* out = text_.data() + l.At;
    std::memcpy(out, k.data(), k.size());
    PutValue(out + k.size(), value, quote, crlf_);
    TSection& owner = sections_[size_t(s)];
    // If the section's last key was the file's last line, LinkAfter moves last_ as well.
    LinkAfter(owner.LastKey, line);
    owner.LastKey = line;
    AddKey(line, keyHash);
    return true;
}

bool TIniFile::WriteInt(std::string_view section, std::string_view key, int64_t value) {
    // The digits FormatInt gives, without a string for them.
    char digits[24];
    // 24 chars hold any int64, including the 20 of its minimum.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return WriteString(section, key, std::string_view(digits, size_t(end - digits)));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

// Every key of that name in the section's first block is erased, duplicates too; blocks under
// repeated headers stay.
bool TIniFile::EraseKey(std::string_view section, std::string_view key) {
    const int32_t s = FindSection(section);
    if (s < 0 || FindKey(s, key) < 0) return false;
    for (int32_t i = lines_[size_t(sections_[size_t(s)].Header)].Next;
         i >= 0 && lines_[size_t(i)].Kind != TKind::Section; i = lines_[size_t(i)].Next)
        if (lines_[size_t(i)].Kind == TKind::Key && SameName(Name(lines_[size_t(i)]), key))
            lines_[size_t(i)].Kind = TKind::Erased;
    Reindex();
    return true;
}

// The header and every line up to the next header go, comments and blank lines included.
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
        // Each name appears once, as spelled at its first header; repeated headers fail the Header
        // == i test.
        if (l.Kind == TKind::Section && sections_[size_t(FindSection(Name(l)))].Header == i)
            out.emplace_back(Name(l));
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
        // Only indexed keys count, so each name is listed once, in file order of the first block.
        if (l.Kind == TKind::Key && FindKey(s, Name(l)) == i) out.emplace_back(Name(l));
    }
    return out;
}

} // namespace corva
