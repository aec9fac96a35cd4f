/*
 * Compares readings with optional limits; take() remembers the last side and reports only a
 * change.
 */
#include "LimitWatch.h"

namespace trend {

std::optional<LimitSide> LimitWatch::sideOf(const std::optional<double>& reading) const {
    if (!reading) return std::nullopt;
    // On the limit itself is still within.
    if (limits_.high && *reading > *limits_.high) return LimitSide::Above;
    if (limits_.low && *reading < *limits_.low) return LimitSide::Below;
    return LimitSide::Within;
}

std::optional<LimitSide> LimitWatch::take(const std::optional<double>& reading) {
    const std::optional<LimitSide> side = sideOf(reading);
    // A gap returns before side_ is touched, so Above, gap, Above reports once.
    if (!side || *side == side_) return std::nullopt;
    side_ = *side;
    return side;
}

}  // namespace trend
