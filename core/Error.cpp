/*
 * Keeps the single process-wide error state, built on first use.
 */
#include "core/Error.h"

namespace corva {

TErrorState& Errors() noexcept {
    static TErrorState state;
    return state;
}

} // namespace corva
