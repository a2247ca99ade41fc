// The program's error state: a flag and the last numeric error code.
//
// Operations that can fail record a fixed code for their site here and give up quietly; saving a
// show clears the state first and reports the last code when the flag is set at its end. Safe to
// record from any thread (the play thread records load failures of lazily loaded frames).
#pragma once

#include <atomic>
#include <cstdint>

namespace corva {

class TErrorState {
public:
    // Sets the flag and the code.
    void Record(int32_t code) noexcept {
        ErrorCode.store(code, std::memory_order_relaxed);
        ErrorFlag.store(true, std::memory_order_release);
    }
    void Clear() noexcept {
        ErrorFlag.store(false, std::memory_order_relaxed);
        ErrorCode.store(0, std::memory_order_relaxed);
    }
    bool Flag() const noexcept { return ErrorFlag.load(std::memory_order_acquire); }
    int32_t Code() const noexcept { return ErrorCode.load(std::memory_order_relaxed); }

    std::atomic<bool> ErrorFlag{false};
    std::atomic<int32_t> ErrorCode{0};
};

// The one process-wide error state.
TErrorState& Errors() noexcept;

// Shorthand for Errors().Record(code).
inline void RecordError(int32_t code) noexcept { Errors().Record(code); }

} // namespace corva
