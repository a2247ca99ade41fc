// A string as a JSON string literal, for the machine-readable reports of the libraries and the
// command line.
#pragma once

#include <string>

namespace corva {

// "text" with quotes, backslashes and control characters escaped.
std::string JsonQuote(const std::string& s);

} // namespace corva
