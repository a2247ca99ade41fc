/*
 * Keeps values the host configures for a fixed table of keys, each paired with an environment
 * variable that overrides it, and turns them into text, integers or lists. EnvText checks the
 * variable first and falls back to the table; EnvInt and EnvList only parse what EnvText returns.
 * ConfigureSetting and EnvText lock one mutex around each stored value. DacLog writes one
 * formatted line to standard error.
 */
#include "plugins/common/DacEnv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corva::dacs {

namespace {
// The host's keys and the variables that override them.
struct TSetting {
    const char* Key;
    const char* Variable;
    std::string Value;
};
// Key and Variable never change after start-up, so matching them takes no lock; only Value is
// guarded by settingsMutex.
TSetting settings[] = {
    {"idnaddresses", "CORVA_IDN_ADDRESSES", {}},
    {"idnbroadcast", "CORVA_IDN_BROADCAST", {}},
    {"idnmodes", "CORVA_IDN_MODES", {}},
    {"etherdreamaddresses", "CORVA_ETHERDREAM_ADDRESSES", {}},
    {"etherdreammaxrate", "CORVA_ETHERDREAM_MAX_RATE", {}},
    {"etherdreambuffer", "CORVA_ETHERDREAM_BUFFER", {}},
};
// The host configures from its own thread while a sender or a search may read.
std::mutex settingsMutex;
} // namespace

bool ConfigureSetting(const char* key, const char* value) {
    if (!key) return false;
    for (TSetting& s : settings)
        if (std::strcmp(s.Key, key) == 0) {
            std::lock_guard lock(settingsMutex);
            // A null value stores "", which EnvText returns as if the setting were unset.
            s.Value = value ? value : "";
            return true;
        }
    return false;
}

std::string EnvText(const char* name) {
    // A variable that is set but empty does not override: the configured value is used instead.
    if (const char* v = std::getenv(name); v && *v) return v;
    for (const TSetting& s : settings)
        if (std::strcmp(s.Variable, name) == 0) {
            std::lock_guard lock(settingsMutex);
            return s.Value;
        }
    return {};
}

int64_t EnvInt(const char* name, int64_t fallback, int64_t lo, int64_t hi) {
    const std::string v = EnvText(name);
    if (v.empty()) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    // The whole text must be a number: "12ms" or "" gives fallback, while "-5" with lo 0 gives 0.
    if (end == v.c_str() || *end != '\0') return fallback;
    return n < lo ? lo : n > hi ? hi : n;
}

std::vector<std::string> EnvList(const char* name) {
    std::vector<std::string> items;
    std::string cur;
    for (char c : EnvText(name)) {
        // Runs of separators yield no empty items: "a,, b" gives {"a", "b"}.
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
    // Messages longer than 511 characters are cut off.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "corva-dacs: %s\n", line);
}

} // namespace corva::dacs
