/*
 * Converts numbers to and from text with "." as the decimal separator, through from_chars and
 * to_chars, which ignore the locale. Both parsers trim blanks with TrimBlanks and reject text with
 * anything left unparsed.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>

namespace corva {

// Returns a view into the same characters, so it lives only as long as the storage behind s;
// all-blank input gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The sign comes before the prefix: "-$10" parses, but "$-10" does not, since from_chars into
    // an unsigned value takes no sign.
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    // Parsed into 64 bits so that a value just past the 32-bit range is still read and then
    // refused below; longer digit runs fail with result_out_of_range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (base == 16) {
        // Hexadecimal is a 32-bit pattern: "$FFFFFFFF" is -1.
        if (v > 0xFFFFFFFFull) return std::nullopt;
        uint32_t bits = static_cast<uint32_t>(v);
        // Negation wraps modulo 2^32: "-$1" gives bits FFFFFFFF, which cast to -1.
        if (negative) bits = 0u - bits;
        return static_cast<int32_t>(bits);
    }
    if (negative) {
        // 2147483648 is allowed here because its negation is exactly the lowest int32_t.
        if (v > 2147483648ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(v));
    }
    if (v > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::optional<double> ParseFloat(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    // from_chars would also take "inf" and "nan"; only digits, a point and an exponent are numbers here.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string FormatInt(int64_t v) {
    return std::to_string(v);
}

std::string FormatFloat(double v) {
    // NaN and infinities are written as "0", so they never reach a file.
    if (!std::isfinite(v)) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (ec != std::errc()) return "0";
    std::string s(buf, end);
    // "1e+20" -> "1E20", "1.5e-05" -> "1.5E-5": the exponent form other peers write and read.
    auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0')
        exp.erase(0, 1);
    return mant + "E" + (neg ? "-" : "") + exp;
}

} // namespace corva
