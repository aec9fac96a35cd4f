#pragma once

#include <optional>

// Watches one series against an optional low and high limit, and tells when a reading crosses
// one: the reading that goes beyond a limit, and the one that comes back within them. Readings
// that stay on the same side, and gaps, tell nothing, so a long excursion is one event.
namespace trend {

struct Limits {
    std::optional<double> low;
    std::optional<double> high;
};

enum class LimitSide { Within, Below, Above };

class LimitWatch {
public:
    // New limits judge the next reading afresh against the side it was on.
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // The side the reading lies on; a gap, none.
    std::optional<LimitSide> sideOf(const std::optional<double>& reading) const;
    // The side the reading moved to, none when it stayed where the last reading was.
    std::optional<LimitSide> take(const std::optional<double>& reading);
    // Forgets the side the last reading was on, as after 清除.
    void reset() { side_ = LimitSide::Within; }

private:
    Limits limits_;
    LimitSide side_ = LimitSide::Within;
};

}  // namespace trend
