// Settings of the DAC plug-ins come from environment variables (plugins/README.md lists them),
// and their messages go to the standard error stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva::dacs {

// The variable's value, or "" when unset.
std::string EnvText(const char* name);
// The variable as an integer limited to lo..hi, or fallback when unset or not a number.
int64_t EnvInt(const char* name, int64_t fallback, int64_t lo, int64_t hi);
// The variable split at commas, semicolons and white space, empty items dropped.
std::vector<std::string> EnvList(const char* name);

// One line "corva-dacs: ..." on the standard error stream, unless CORVA_DACS_QUIET is set.
void DacLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace corva::dacs
