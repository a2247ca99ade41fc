/*
 * Holds the one settings object and the helpers around it: point settings derived from the scan
 * speed, default formats mapped to dialog filters, and DAC list checks, which split text with
 * Items and apply one per-item rule.
 */
#include "core/Settings.h"

#include <algorithm>
#include <charconv>

#include "core/Geometry.h"

namespace corva {

TSettingsValues& Settings() {
    static TSettingsValues values;
    return values;
}

void AutoAdjust(TSettingsValues& s) {
    const double speed = s.scanspeed;
    const int32_t maxrep = static_cast<int32_t>(Nearest(speed / 12500)) + 2;
    const int32_t maxdist =
        static_cast<int32_t>(std::max<int64_t>(0, 170 - Nearest(speed * 170 / 50000))) + 30;
    s.cornerfactor = speed / 12500 + 4;
    s.maxrep = maxrep;
    s.startrep = maxrep / 3;
    s.endrep = static_cast<int32_t>(Nearest(speed / 20000)) + 1;
    s.maxdist = maxdist;
    s.blankmaxdist = 2 * maxdist;
}

int SaveFilterIndex(int32_t defformatSave) {
    // defformatSave 4 picks filter 6 and 5 picks filter 5; values outside 0..5 pick 1.
    static constexpr int map[] = {1, 2, 3, 4, 6, 5};
    return defformatSave >= 0 && defformatSave < 6 ? map[defformatSave] : 1;
}

int ExportFilterIndex(int32_t defformatExport) {
    static constexpr int map[] = {2, 3, 4, 1, 5};
    return defformatExport >= 0 && defformatExport < 5 ? map[defformatExport] : 1;
}

namespace {

std::string Trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return std::string(s.substr(a, b - a + 1));
}

// The items of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items;
    size_t at = 0;
    // The <= lets the text after the last comma be read: for "a, ,b," the loop gives "a" and "b",
    // and an empty list gives none.
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (std::string item = Trim(std::string_view(list).substr(at, comma - at)); !item.empty())
            items.push_back(std::move(item));
        at = comma + 1;
    }
    return items;
}

bool AddressValid(const std::string& item) {
    const size_t colon = item.find(':');
    const std::string_view host = std::string_view(item).substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
        }))
        return false;
    if (colon == std::string::npos) return true;
    const char* first = item.data() + colon + 1;
    const char* last = item.data() + item.size();
    int port = 0;
    const auto r = std::from_chars(first, last, port);
    // first != last refuses "host:"; r.ptr == last refuses trailing text such as "host:80x".
    return first != last && r.ec == std::errc() && r.ptr == last && port >= 1 && port <= 65535;
}

bool ModeValid(const std::string& item) {
    // The last '=' splits the name from the mode, so a name may itself contain '='; the mode match
    // is exact and case-sensitive after trimming.
    const size_t eq = item.rfind('=');
    if (eq == std::string::npos || Trim(std::string_view(item).substr(0, eq)).empty()) return false;
    const std::string mode = Trim(std::string_view(item).substr(eq + 1));
    return mode == "wave" || mode == "frame";
}

template <typename Valid>
bool ListValid(const std::string& list, std::vector<std::string>* bad, Valid valid) {
    // Checks every item instead of stopping at the first bad one, so *bad collects them all; bad
    // may be null.
    bool all = true;
    for (const std::string& item : Items(list))
        if (!valid(item)) {
            all = false;
            if (bad) bad->push_back(item);
        }
    return all;
}

template <typename Valid> std::string KeepValid(const std::string& list, Valid valid) {
    std::string kept;
    for (const std::string& item : Items(list))
        if (valid(item)) kept += (kept.empty() ? "" : ",") + item;
    return kept;
}

} // namespace

bool DacAddressesValid(const std::string& list, std::vector<std::string>* bad) {
    return ListValid(list, bad, AddressValid);
}
bool DacModesValid(const std::string& list, std::vector<std::string>* bad) {
    return ListValid(list, bad, ModeValid);
}
std::string KeepValidDacAddresses(const std::string& list) {
    return KeepValid(list, AddressValid);
}
std::string KeepValidDacModes(const std::string& list) {
    return KeepValid(list, ModeValid);
}

} // namespace corva
