/*
 * Describe prefixes the message with the file, if one is named, and the offset, if it is not
 * negative.
 */
#include "core/Result.h"

namespace corva {

std::string TResult::Describe() const {
    if (Ok) return "ok";
    std::string s = File.empty() ? std::string() : File + ": ";
    if (Offset >= 0) s += "offset " + std::to_string(Offset) + ": ";
    return s + Message;
}

} // namespace corva
