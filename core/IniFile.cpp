#include "core/IniFile.h"

#include <cerrno>
#include <filesystem>
#include <iterator>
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
    Reindex();
}

TIniFile::TIniFile(const TIniFile& other)
    : lines_(other.lines_), lineEnd_(other.lineEnd_), bom_(other.bom_), finalLineEnd_(other.finalLineEnd_) {
    Reindex();
}

TIniFile& TIniFile::operator=(const TIniFile& other) {
    if (this != &other) {
        lines_ = other.lines_;
        lineEnd_ = other.lineEnd_;
        bom_ = other.bom_;
        finalLineEnd_ = other.finalLineEnd_;
        Reindex();
    }
    return *this;
}

void TIniFile::Reindex() {
    index_.clear();
    TSectionIndex* current = nullptr; // none before the first header, and in a repeated section
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->Kind == TKind::Section) {
            auto [at, added] = index_.try_emplace(LowerName(it->Name));
            current = added ? &at->second : nullptr;
            if (current) current->Header = current->LastKey = it;
        } else if (it->Kind == TKind::Key && current) {
            current->LastKey = it;
            current->Keys.try_emplace(LowerName(it->Name), it);
        }
    }
}

std::string TIniFile::Text() const {
    std::string out;
    if (bom_) out += "\xEF\xBB\xBF";
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        out += it->Raw;
        if (std::next(it) != lines_.end() || finalLineEnd_) out += '\n';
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

const TIniFile::TSectionIndex* TIniFile::FindSection(std::string_view section) const {
    auto it = index_.find(LowerName(section));
    return it == index_.end() ? nullptr : &it->second;
}

TIniFile::TConstLineIt TIniFile::FindKey(const TSectionIndex& s, std::string_view key, TConstLineIt none) {
    auto it = s.Keys.find(LowerName(key));
    return it == s.Keys.end() ? none : TConstLineIt(it->second);
}

bool TIniFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    const TSectionIndex* s = FindSection(section);
    if (!s) return std::nullopt;
    auto k = FindKey(*s, key, lines_.end());
    if (k == lines_.end()) return std::nullopt;
    return k->Value;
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
    auto [found, added] = index_.try_emplace(LowerName(sec));
    TSectionIndex& s = found->second;
    if (added) {
        lines_.push_back(Classify("[" + std::string(sec) + "]" + cr));
        s.Header = s.LastKey = std::prev(lines_.end());
    }
    std::string lowerKey = LowerName(k);
    if (auto at = s.Keys.find(lowerKey); at != s.Keys.end()) {
        std::string name = at->second->Name; // keep the key as the file spells it
        *at->second = Classify(name + "=" + EncodeValue(value) + cr);
        return true;
    }
    s.LastKey = lines_.insert(std::next(s.LastKey), Classify(std::string(k) + "=" + EncodeValue(value) + cr));
    s.Keys.emplace(std::move(lowerKey), s.LastKey);
    return true;
}

bool TIniFile::WriteInt(std::string_view section, std::string_view key, int64_t value) {
    return WriteString(section, key, FormatInt(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::EraseKey(std::string_view section, std::string_view key) {
    const TSectionIndex* s = FindSection(section);
    if (!s || FindKey(*s, key, lines_.end()) == lines_.end()) return false;
    for (auto it = std::next(s->Header); it != lines_.end() && it->Kind != TKind::Section;)
        it = it->Kind == TKind::Key && SameName(it->Name, key) ? lines_.erase(it) : std::next(it);
    Reindex();
    return true;
}

bool TIniFile::EraseSection(std::string_view section) {
    const TSectionIndex* s = FindSection(section);
    if (!s) return false;
    auto end = std::next(s->Header);
    while (end != lines_.end() && end->Kind != TKind::Section)
        ++end;
    lines_.erase(s->Header, end);
    Reindex();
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
    const TSectionIndex* s = FindSection(section);
    if (!s) return out;
    std::unordered_set<std::string> seen;
    for (auto it = std::next(TConstLineIt(s->Header)); it != lines_.end() && it->Kind != TKind::Section; ++it)
        if (it->Kind == TKind::Key && seen.insert(LowerName(it->Name)).second) out.push_back(it->Name);
    return out;
}

} // namespace corva
