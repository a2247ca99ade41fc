// Settings of the DAC plug-ins come from the host's configuration (KVConfigure, keys of the
// "DACs" section of corva.ini) and from environment variables (plugins/README.md lists both); a
// variable that is set wins over the configured value. Messages go to the standard error stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva::dacs {

// Takes a value the host keeps ("" clears it); false for a key no plug-in knows. Thread-safe.
bool ConfigureSetting(const char* key, const char* value);

// The variable's value when it is set and not empty; otherwise the configured value of the
// setting the variable overrides (see ConfigureSetting), or "".
std::string EnvText(const char* name);
// EnvText as an integer limited to lo..hi, or fallback when unset or not a number.
int64_t EnvInt(const char* name, int64_t fallback, int64_t lo, int64_t hi);
// EnvText split at commas, semicolons and white space, empty items dropped.
std::vector<std::string> EnvList(const char* name);

// One line "corva-dacs: ..." on the standard error stream, unless CORVA_DACS_QUIET is set.
void DacLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace corva::dacs
