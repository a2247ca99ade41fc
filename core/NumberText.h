// Numbers as text in the settings and text-table files: always "." as the decimal separator,
// never the locale's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corva {

// A 32-bit integer from text: optional blanks around, optional sign, decimal digits, or "$"
// (also "0x") followed by up to 8 hexadecimal digits ("$378" is 888, "$FFFFFFFF" is -1).
// None for anything else, also for a decimal value outside the 32-bit range.
std::optional<int32_t> ParseInt32(std::string_view text);

// A finite double from text with "." as the decimal separator and an optional exponent; none
// for anything else, also for values that overflow.
std::optional<double> ParseFloat(std::string_view text);

// Decimal text of an integer.
std::string FormatInt(int64_t v);

// Shortest general form with 15 significant digits: "0.5", "12", "1E20", "1.5E-5".
std::string FormatFloat(double v);

// Blanks and tabs removed at both ends.
std::string_view TrimBlanks(std::string_view s);

} // namespace corva
