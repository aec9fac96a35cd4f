#pragma once

#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "TemperatureSample.h"

namespace trend {

enum class Series { Ch1 = 0, Ch2 = 1, Module = 2 };
constexpr int kSeriesCount = 3;

// The trend's history, kept lean so that a week at one sample a second stays small: a time
// in milliseconds since the epoch and three readings in tenths of a degree, 14 bytes a sample.
// A reading that could not be had is stored as kGap; the module's 16-bit tenths cannot hold a
// real -3276.8 °C, which lies below absolute zero anyway.
class TrendStore {
public:
    static constexpr std::int16_t kGap = std::numeric_limits<std::int16_t>::min();
    static constexpr std::size_t kBytesPerSample =
        sizeof(qint64) + kSeriesCount * sizeof(std::int16_t);
    static constexpr std::size_t kSecondsPerDay = 86400;
    static constexpr std::size_t kHalfSecondsPerSecond = 2;
    // A week even at the fastest poll (0.5 s); two weeks at 1 s.
    static constexpr std::size_t kDefaultCapacity = 7 * kSecondsPerDay * kHalfSecondsPerSecond;
    // Beyond the capacity the oldest eighth goes at once, so trimming costs little per sample.
    static constexpr std::size_t kTrimFraction = 8;
    static constexpr std::size_t kGrowthFraction = 8;
    static constexpr std::size_t kMinGrowth = 4096;

    explicit TrendStore(std::size_t capacity = kDefaultCapacity);

    void append(const device::TemperatureSample& sample);
    void append(qint64 msSinceEpoch, const std::array<std::int16_t, kSeriesCount>& tenths);
    void clear();

    std::size_t size() const { return times_.size(); }
    bool empty() const { return times_.empty(); }
    std::size_t capacity() const { return capacity_; }
    const std::vector<qint64>& times() const { return times_; }
    const std::vector<std::int16_t>& tenths(Series series) const {
        return values_[std::size_t(series)];
    }
    // The first sample at or after the time.
    std::size_t indexAtOrAfter(qint64 msSinceEpoch) const;
    // The sample nearest to the time, the later of two as near; the store must not be empty.
    std::size_t indexNearest(qint64 msSinceEpoch) const;
    // Sample i as it was taken, without its note, which is not kept here.
    device::TemperatureSample sample(std::size_t i) const;
    // Bytes the samples' storage holds now, spare room of the vectors included.
    std::size_t memoryBytes() const;

    static std::int16_t toTenths(const std::optional<double>& degrees);

private:
    void trim();

    std::size_t capacity_;
    std::vector<qint64> times_;
    std::array<std::vector<std::int16_t>, kSeriesCount> values_;
};

}  // namespace trend
