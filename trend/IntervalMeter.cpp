#include "IntervalMeter.h"

namespace trend {

void IntervalMeter::cycleStarted(qint64 msSinceEpoch) {
    // A clock set back starts the measure afresh rather than giving a negative spacing.
    if (!starts_.empty() && msSinceEpoch < starts_.back()) starts_.clear();
    starts_.push_back(msSinceEpoch);
    if (starts_.size() > kCycles + 1) starts_.pop_front();
}

std::optional<double> IntervalMeter::achievedMs() const {
    if (starts_.size() < 2) return std::nullopt;
    return double(starts_.back() - starts_.front()) / double(starts_.size() - 1);
}

std::optional<double> IntervalMeter::shortfallMs(int askedMs) const {
    const auto achieved = achievedMs();
    if (!achieved || *achieved <= askedMs * (1 + kKeptFraction)) return std::nullopt;
    return achieved;
}

}  // namespace trend
