// Result of a reader or writer: success, or what went wrong, where.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace corva {

struct TResult {
    bool Ok = true;
    std::string File;    // the file concerned, when there is one
    int64_t Offset = -1; // byte offset of the fault in File, -1 when none applies
    std::string Message; // what was wrong

    static TResult Success() { return {}; }
    static TResult Fail(std::string file, int64_t offset, std::string message) {
        TResult r;
        r.Ok = false;
        r.File = std::move(file);
        r.Offset = offset;
        r.Message = std::move(message);
        return r;
    }
    explicit operator bool() const { return Ok; }
    // "file: offset N: message" for logs and the command line.
    std::string Describe() const;
};

} // namespace corva
