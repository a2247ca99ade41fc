#include "core/Settings.h"

namespace corva {

TSettingsValues& Settings() {
    static TSettingsValues values;
    return values;
}

} // namespace corva
