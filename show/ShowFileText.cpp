/*
 * Converts text between Windows-1252 bytes, UTF-8 and UTF-32, and chooses the encoding of names
 * stored in show files. NameToFile writes a UTF-8 name as Windows-1252 when every character has a
 * byte there, and otherwise keeps the UTF-8 bytes. NameFromFile undoes this: it reads bytes as
 * UTF-8 only when they decode completely and hold a character that Windows-1252 lacks.
 */
#include "show/ShowFileText.h"

#include <cstdint>

namespace corva {

namespace {
// 0x80..0x9F of Windows-1252; the undefined bytes map to the control character of their number.
constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; false for an invalid one.
bool DecodeUtf8(const std::string& s, size_t& i, char32_t& c) {
    const auto b0 = uint8_t(s[i]);
    int n;
    char32_t min;
    if (b0 < 0x80) return c = b0, ++i, true;
    if ((b0 & 0xE0) == 0xC0)
        n = 1, c = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        n = 2, c = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        n = 3, c = b0 & 0x07, min = 0x10000;
    else
        return false;
    // The lead byte needs n continuation bytes after it. For example, a three-byte lead (n = 2)
    // with only two bytes left gives size - i = 2 <= 2 and fails, so the loop never reads past the
    // end.
    if (s.size() - i <= size_t(n)) return false;
    for (int k = 1; k <= n; ++k) {
        const auto b = uint8_t(s[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, which is below min 0x80. It also rejects
    // surrogates and values above U+10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(n) + 1;
    return true;
}
} // namespace

char32_t Cp1252ToUnicode(uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? char32_t(High[b - 0x80]) : char32_t(b);
}

std::optional<uint8_t> UnicodeToCp1252(char32_t c) {
    // Zero has no byte here, so EncodeCp1252 fails on any text that holds it.
    if (c == 0) return std::nullopt;
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return uint8_t(c);
    for (int i = 0; i < 32; ++i)
        if (High[i] == c) return uint8_t(0x80 + i);
    return std::nullopt;
}

std::optional<std::string> EncodeCp1252(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        const auto b = UnicodeToCp1252(c);
        if (!b) return std::nullopt;
        out.push_back(char(*b));
    }
    return out;
}

std::u32string DecodeCp1252(const std::string& bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out.push_back(Cp1252ToUnicode(uint8_t(b)));
    return out;
}

std::string Utf32ToUtf8(const std::u32string& s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // Surrogates and values out of range become U+FFFD, so the output is always valid UTF-8.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u32string Utf8ToUtf32(const std::string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        if (DecodeUtf8(s, i, c)) {
            out.push_back(c);
        } else {
            out.push_back(0xFFFD);
            // Skips a single byte, so each byte of a broken sequence that is not a valid start
            // gives its own U+FFFD.
            ++i;
        }
    }
    return out;
}

namespace {
bool Ascii(const std::string& s) {
    for (char c : s)
        if (uint8_t(c) >= 0x80) return false;
    return true;
}
} // namespace

std::string NameToFile(const std::string& utf8) {
    // Plain ASCII is the same in both encodings (a zero, which the file cannot hold, stays too).
    if (Ascii(utf8)) return utf8;
    if (auto b = EncodeCp1252(Utf8ToUtf32(utf8))) return *b;
    // Some character has no Windows-1252 byte, so the name is stored as UTF-8.
    return utf8;
}

std::string NameFromFile(const std::string& bytes) {
    if (Ascii(bytes)) return bytes;
    bool outside = false;
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        if (!DecodeUtf8(bytes, i, c)) return Utf32ToUtf8(DecodeCp1252(bytes));
        if (!UnicodeToCp1252(c)) outside = true;
    }
    // Valid UTF-8 that fits Windows-1252 is read as Windows-1252, because NameToFile would never
    // have written it as UTF-8. For example, C3 A9 becomes "Ã©", since NameToFile writes "é" as
    // E9.
    return outside ? bytes : Utf32ToUtf8(DecodeCp1252(bytes));
}

} // namespace corva
