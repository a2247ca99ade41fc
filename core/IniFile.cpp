#include "core/IniFile.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_set>

#include "core/FileIO.h"
#include "core/NumberText.h"

namespace corva {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// The value as it must stand in the file to be read back unchanged.
std::string EncodeValue(std::string_view v) {
    bool quote = !v.empty() && (TrimBlanks(v).size() != v.size() ||
                                (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
    return quote ? "\"" + std::string(v) + "\"" : std::string(v);
}

} // namespace

TIniFile::TLine TIniFile::Classify(std::string raw) {
    TLine line;
    std::string_view t = raw;
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    std::string_view s = TrimBlanks(t);
    if (!s.empty() && s.front() == '[') {
        auto close = s.find(']');
        if (close != s.npos) {
            line.Kind = TKind::Section;
            line.Name = std::string(TrimBlanks(s.substr(1, close - 1)));
        }
    } else if (!s.empty() && s.front() != ';') {
        auto eq = s.find('=');
        if (eq != s.npos && !TrimBlanks(s.substr(0, eq)).empty()) {
            line.Kind = TKind::Key;
            line.Name = std::string(TrimBlanks(s.substr(0, eq)));
            std::string_view v = TrimBlanks(s.substr(eq + 1));
            if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) v = v.substr(1, v.size() - 2);
            line.Value = std::string(v);
        }
    }
    line.Raw = std::move(raw);
    return line;
}

void TIniFile::Parse(std::string_view text) {
    lines_.clear();
    bom_ = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom_) text.remove_prefix(3);
    finalLineEnd_ = text.empty() || text.back() == '\n';
    lineEnd_ = "\n";
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == text.npos ? text.size() : nl;
        std::string raw(text.substr(pos, end - pos));
        // A first line ending in CR takes CRLF even when the file ends there, so that the line end
        // a later write adds to it makes the same style the next reading sees.
        if (first && !raw.empty() && raw.back() == '\r') lineEnd_ = "\r\n";
        first = false;
        lines_.push_back(Classify(std::move(raw)));
        pos = nl == text.npos ? text.size() : nl + 1;
    }
}

std::string TIniFile::Text() const {
    std::string out;
    if (bom_) out += "\xEF\xBB\xBF";
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].Raw;
        if (i + 1 < lines_.size() || finalLineEnd_) out += '\n';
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

size_t TIniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].Kind == TKind::Section && SameName(lines_[i].Name, section)) return i;
    return std::string::npos;
}

size_t TIniFile::SectionEnd(size_t h) const {
    size_t i = h + 1;
    while (i < lines_.size() && lines_[i].Kind != TKind::Section)
        ++i;
    return i;
}

size_t TIniFile::FindKey(size_t h, std::string_view key) const {
    size_t end = SectionEnd(h);
    for (size_t i = h + 1; i < end; ++i)
        if (lines_[i].Kind == TKind::Key && SameName(lines_[i].Name, key)) return i;
    return std::string::npos;
}

bool TIniFile::HasSection(std::string_view section) const {
    return FindSection(section) != std::string::npos;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    size_t h = FindSection(section);
    if (h == std::string::npos) return std::nullopt;
    size_t k = FindKey(h, key);
    if (k == std::string::npos) return std::nullopt;
    return lines_[k].Value;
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
    const std::string cr = lineEnd_ == "\r\n" ? "\r" : "";
    finalLineEnd_ = true;
    size_t h = FindSection(sec);
    if (h == std::string::npos) {
        lines_.push_back(Classify("[" + std::string(sec) + "]" + cr));
        h = lines_.size() - 1;
    }
    size_t at = FindKey(h, k);
    if (at != std::string::npos) {
        std::string name = lines_[at].Name; // keep the key as the file spells it
        lines_[at] = Classify(name + "=" + EncodeValue(value) + cr);
        return true;
    }
    size_t end = SectionEnd(h), insert = h + 1;
    for (size_t i = h + 1; i < end; ++i)
        if (lines_[i].Kind == TKind::Key) insert = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert),
                  Classify(std::string(k) + "=" + EncodeValue(value) + cr));
    return true;
}

bool TIniFile::WriteInt(std::string_view section, std::string_view key, int64_t value) {
    return WriteString(section, key, FormatInt(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::EraseKey(std::string_view section, std::string_view key) {
    size_t h = FindSection(section);
    if (h == std::string::npos) return false;
    bool erased = false;
    for (size_t i = FindKey(h, key); i != std::string::npos; i = FindKey(h, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        erased = true;
    }
    return erased;
}

bool TIniFile::EraseSection(std::string_view section) {
    size_t h = FindSection(section);
    if (h == std::string::npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(h),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(h)));
    return true;
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& l : lines_)
        if (l.Kind == TKind::Section && seen.insert(LowerName(l.Name)).second) out.push_back(l.Name);
    return out;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
    std::vector<std::string> out;
    size_t h = FindSection(section);
    if (h == std::string::npos) return out;
    std::unordered_set<std::string> seen;
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
        if (lines_[i].Kind == TKind::Key && seen.insert(LowerName(lines_[i].Name)).second)
            out.push_back(lines_[i].Name);
    return out;
}

} // namespace corva
