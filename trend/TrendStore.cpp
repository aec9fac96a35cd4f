/*
 * Keeps a bounded, time-ordered history of three reading series in parallel vectors, where one
 * index means the same sample in each. A sample's readings become whole tenths, or kGap, before
 * they are appended, and sample() turns them back. Times never decrease, which the binary search
 * behind the index lookups relies on. Going over capacity drops the oldest samples, so an index
 * held across an append may then point to a different sample.
 */
#include "TrendStore.h"

#include <algorithm>
#include <cmath>

#include "RegisterMap.h"

namespace trend {

TrendStore::TrendStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::int16_t TrendStore::toTenths(const std::optional<double>& degrees) {
    if (!degrees || !std::isfinite(*degrees)) return kGap;
    const double tenths = std::round(*degrees * device::kTenthsPerDegree);
    // Checked before the cast, since converting an out-of-range double is undefined. The lowest
    // reading kept is -32767 tenths, as -32768 is kGap itself.
    if (tenths <= kGap || tenths > std::numeric_limits<std::int16_t>::max()) return kGap;
    return static_cast<std::int16_t>(tenths);
}

void TrendStore::append(const device::TemperatureSample& sample) {
    append(sample.time.toMSecsSinceEpoch(),
           {toTenths(sample.ch1), toTenths(sample.ch2), toTenths(sample.module)});
}

void TrendStore::append(qint64 msSinceEpoch, const std::array<std::int16_t, kSeriesCount>& tenths) {
    // The plot and the statistics search by time; a clock set back must not break the order.
    if (!times_.empty() && msSinceEpoch < times_.back()) msSinceEpoch = times_.back();
    if (times_.size() == times_.capacity()) {
        // Grown in steps of an eighth rather than doubled: a week's history stays near its
        // 14 bytes a sample instead of up to twice that.
        const std::size_t room =
            times_.size() + std::max(kMinGrowth, times_.size() / kGrowthFraction);
        times_.reserve(room);
        for (auto& values : values_) values.reserve(room);
    }
    times_.push_back(msSinceEpoch);
    for (int s = 0; s < kSeriesCount; ++s)
        values_[std::size_t(s)].push_back(tenths[std::size_t(s)]);
    if (times_.size() > capacity_) trim();
}

void TrendStore::trim() {
    // With the default capacity of 1209600 this drops 151200 samples. With a capacity of 4 the
    // eighth is 0, so the excess of 1 decides.
    const std::size_t drop =
        std::max<std::size_t>(capacity_ / kTrimFraction, times_.size() - capacity_);
    times_.erase(times_.begin(), times_.begin() + std::ptrdiff_t(drop));
    for (auto& values : values_)
        values.erase(values.begin(), values.begin() + std::ptrdiff_t(drop));
}

void TrendStore::clear() {
    times_ = {};
    for (auto& values : values_) values = {};
}

std::size_t TrendStore::indexAtOrAfter(qint64 msSinceEpoch) const {
    return std::size_t(std::lower_bound(times_.begin(), times_.end(), msSinceEpoch) -
                       times_.begin());
}

std::size_t TrendStore::indexNearest(qint64 msSinceEpoch) const {
    // A time past the end is clamped to the last sample, where the right-hand difference below
    // turns negative and keeps it. Between 1000 and 2000, 1500 gives 500 < 500, so the later one
    // stays.
    std::size_t i = std::min(indexAtOrAfter(msSinceEpoch), times_.size() - 1);
    if (i > 0 && msSinceEpoch - times_[i - 1] < times_[i] - msSinceEpoch) --i;
    return i;
}

std::size_t TrendStore::memoryBytes() const {
    std::size_t bytes = times_.capacity() * sizeof(qint64);
    for (const auto& values : values_) bytes += values.capacity() * sizeof(std::int16_t);
    return bytes;
}

}  // namespace trend

namespace trend {

device::TemperatureSample TrendStore::sample(std::size_t i) const {
    const auto reading = [&](Series series) -> std::optional<double> {
        // The index is unchecked and must be below size().
        const std::int16_t v = tenths(series)[i];
        if (v == kGap) return std::nullopt;
        return v / device::kTenthsPerDegree;
    };
    return {QDateTime::fromMSecsSinceEpoch(times_[i]), reading(Series::Ch1), reading(Series::Ch2),
            reading(Series::Module), QString()};
}

}  // namespace trend
