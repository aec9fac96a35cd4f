#pragma once

#include <QDateTime>
#include <cmath>
#include <vector>

#include "TemperatureSample.h"

namespace bench {

// A history for the trend's benchmarks, ending now: slow waves of some degrees with a little
// noise, and a gap in CH2 every 50 minutes. The waves have the same periods in time whatever
// the step, so every span shows the same kind of picture.
inline std::vector<device::TemperatureSample> trendSamples(int count, qint64 stepMs) {
    std::vector<device::TemperatureSample> result(static_cast<std::size_t>(count));
    const QDateTime start = QDateTime::currentDateTime().addMSecs(-qint64(count) * stepMs);
    constexpr qint64 kGapEveryMs = 3000 * 1000;
    for (int i = 0; i < count; ++i) {
        auto& s = result[std::size_t(i)];
        const qint64 atMs = i * stepMs;
        const double seconds = double(atMs) / 1000.0;
        s.time = start.addMSecs(atMs);
        s.ch1 = std::round(250 + 30 * std::sin(seconds / 900.0) + (i % 7)) / 10.0;
        s.ch2 = std::round(300 + 20 * std::cos(seconds / 1300.0) - (i % 5)) / 10.0;
        if (atMs % kGapEveryMs < stepMs) s.ch2.reset();
        s.module = std::round(220 + 10 * std::sin(seconds / 5000.0)) / 10.0;
    }
    return result;
}

}  // namespace bench
