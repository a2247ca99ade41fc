#include "core/Settings.h"

#include <algorithm>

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
    static constexpr int map[] = {1, 2, 3, 4, 6, 5};
    return defformatSave >= 0 && defformatSave < 6 ? map[defformatSave] : 1;
}

int ExportFilterIndex(int32_t defformatExport) {
    static constexpr int map[] = {2, 3, 4, 1, 5};
    return defformatExport >= 0 && defformatExport < 5 ? map[defformatExport] : 1;
}

} // namespace corva
