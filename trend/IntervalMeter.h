#pragma once

#include <QtGlobal>
#include <cstddef>
#include <deque>
#include <optional>

namespace trend {

// The interval the polls really keep: the mean spacing of the last few cycle starts. A slow
// line, a slow module or a long time-out stretches it beyond the one asked for.
class IntervalMeter {
public:
    static constexpr std::size_t kCycles = 8;
    // Achieved intervals within this fraction of the asked one count as kept: timer jitter.
    static constexpr double kKeptFraction = 0.1;

    void reset() { starts_.clear(); }
    void cycleStarted(qint64 msSinceEpoch);
    // The mean spacing in ms, none before two cycles.
    std::optional<double> achievedMs() const;
    // The achieved interval when it falls short of `askedMs`, none while it is kept.
    std::optional<double> shortfallMs(int askedMs) const;

private:
    std::deque<qint64> starts_;
};

}  // namespace trend
