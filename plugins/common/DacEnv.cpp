#include "plugins/common/DacEnv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace corva::dacs {

std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

int64_t EnvInt(const char* name, int64_t fallback, int64_t lo, int64_t hi) {
    const std::string v = EnvText(name);
    if (v.empty()) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (end == v.c_str() || *end != '\0') return fallback;
    return n < lo ? lo : n > hi ? hi : n;
}

std::vector<std::string> EnvList(const char* name) {
    std::vector<std::string> items;
    std::string cur;
    for (char c : EnvText(name)) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n') {
            if (!cur.empty()) items.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) items.push_back(cur);
    return items;
}

void DacLog(const char* format, ...) {
    if (std::getenv("CORVA_DACS_QUIET")) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "corva-dacs: %s\n", line);
}

} // namespace corva::dacs
