/*
 * Turns a byte string into a quoted JSON string literal, escaping quotes, backslashes and bytes
 * below 0x20, while bytes from 0x20 up, UTF-8 sequences included, pass through unchanged.
 */
#include "core/Json.h"

#include <cstdio>

namespace corva {

std::string JsonQuote(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                o += buf;
            } else {
                o += char(c);
            }
        }
    }
    return o + "\"";
}

} // namespace corva
