#include "TrendView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "RegisterMap.h"

namespace trend {

namespace {

using device::kTenthsPerDegree;

double degrees(std::int16_t tenths) {
    return tenths / kTenthsPerDegree;
}

// The lowest and highest reading of one run within one pixel column.
struct Column {
    bool any = false;
    std::size_t minAt = 0;
    std::size_t maxAt = 0;
};

// The lowest and highest value in [begin, end), kGap included, in one tight pass.
std::pair<std::int16_t, std::int16_t> valueRange(const std::int16_t* begin,
                                                 const std::int16_t* end) {
    std::int16_t low = std::numeric_limits<std::int16_t>::max();
    std::int16_t high = std::numeric_limits<std::int16_t>::min();
    for (const std::int16_t* v = begin; v != end; ++v) {
        low = std::min(low, *v);
        high = std::max(high, *v);
    }
    return {low, high};
}

}  // namespace

void decimate(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs, int columns,
              std::vector<QList<QPointF>>& lines) {
    std::size_t used = 0;
    const auto& times = store.times();
    const auto& values = store.tenths(series);
    const auto point = [&](std::size_t i) { return QPointF(double(times[i]), degrees(values[i])); };
    bool open = false;  // lines[used] is being filled
    const auto flush = [&](Column& column) {
        if (!column.any) return;
        if (!open) {
            if (used == lines.size()) lines.emplace_back();
            lines[used].clear();
            open = true;
        }
        QList<QPointF>& line = lines[used];
        const std::size_t first = std::min(column.minAt, column.maxAt);
        const std::size_t last = std::max(column.minAt, column.maxAt);
        line.append(point(first));
        if (last != first) line.append(point(last));
        column = Column{};
    };
    const auto endLine = [&] {
        if (open) ++used;
        open = false;
    };

    if (columns < 1) columns = 1;
    const qint64 width = std::max<qint64>(toMs - fromMs, 1);
    const std::size_t end = store.indexAtOrAfter(toMs + 1);
    // Column c holds the samples with (t - fromMs) * columns / width == c, the last one also
    // those at toMs. A day puts a few hundred samples in a column: they are taken a column at a
    // time, and a column without a gap in one tight pass.
    for (std::size_t i = store.indexAtOrAfter(fromMs); i < end;) {
        const qint64 c = std::min<qint64>((times[i] - fromMs) * columns / width, columns - 1);
        std::size_t columnEnd = end;
        if (c < columns - 1) {
            const qint64 nextStartMs = fromMs + ((c + 1) * width + columns - 1) / columns;
            columnEnd = std::size_t(std::lower_bound(times.begin() + qint64(i),
                                                     times.begin() + qint64(end), nextStartMs) -
                                    times.begin());
        }
        const std::int16_t* first = values.data() + i;
        const std::int16_t* last = values.data() + columnEnd;
        const auto [low, high] = valueRange(first, last);
        Column column;
        if (low != TrendStore::kGap) {
            column = {true, std::size_t(std::find(first, last, low) - values.data()),
                      std::size_t(std::find(first, last, high) - values.data())};
        } else {
            for (; i < columnEnd; ++i) {
                const std::int16_t v = values[i];
                if (v == TrendStore::kGap) {
                    flush(column);
                    endLine();
                } else if (!column.any) {
                    column = {true, i, i};
                } else {
                    if (v < values[column.minAt]) column.minAt = i;
                    if (v > values[column.maxAt]) column.maxAt = i;
                }
            }
        }
        flush(column);
        i = columnEnd;
    }
    endLine();
    lines.resize(used);
}

SpanStats statistics(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs) {
    SpanStats stats;
    const auto& values = store.tenths(series);
    const std::size_t begin = store.indexAtOrAfter(fromMs);
    const std::size_t end = store.indexAtOrAfter(toMs + 1);
    // One pass without branches, in chunks whose sums fit 32 bits, that the compiler can
    // vectorise: a week of samples takes a moment. kGap is the lowest int16 there is, so it
    // never raises the maximum; the minimum is taken over the values shifted up by 0x7FFF,
    // where kGap becomes the highest unsigned value and a reading keeps its order; and the
    // gaps, counted, are taken back out of the sum.
    std::uint16_t lowShifted = std::numeric_limits<std::uint16_t>::max();
    std::int16_t high = std::numeric_limits<std::int16_t>::min();
    qint64 sum = 0;
    qint64 squares = 0;  // of the tenths: a week of the highest readings stays below 2^51
    std::size_t gaps = 0;
    constexpr std::uint16_t kShift = 0x7FFF;
    constexpr std::size_t kChunk = 1 << 15;
    for (std::size_t chunk = begin; chunk < end; chunk += kChunk) {
        const std::size_t chunkEnd = std::min(end, chunk + kChunk);
        std::int32_t chunkSum = 0;
        std::int32_t chunkGaps = 0;
        qint64 chunkSquares = 0;
        for (std::size_t i = chunk; i < chunkEnd; ++i) {
            const std::int16_t v = values[i];
            chunkGaps += v == TrendStore::kGap;
            chunkSum += v;
            chunkSquares += std::int32_t(v) * std::int32_t(v);
            lowShifted = std::min(lowShifted, std::uint16_t(std::uint16_t(v) + kShift));
            high = std::max(high, v);
        }
        sum += chunkSum - qint64(chunkGaps) * TrendStore::kGap;
        squares += chunkSquares - qint64(chunkGaps) * TrendStore::kGap * TrendStore::kGap;
        gaps += std::size_t(chunkGaps);
    }
    const auto low = std::int16_t(lowShifted - kShift);
    stats.readings = end > begin ? end - begin - gaps : 0;
    if (stats.readings == 0) return stats;
    stats.min = degrees(low);
    stats.max = degrees(high);
    const double n = double(stats.readings);
    stats.mean = double(sum) / n / kTenthsPerDegree;
    // Sums of whole tenths are exact; only this last step rounds, and never below zero.
    const double variance = std::max(0.0, (double(squares) - double(sum) * (double(sum) / n)) / n);
    stats.deviation = std::sqrt(variance) / kTenthsPerDegree;
    return stats;
}

std::optional<double> current(const TrendStore& store, Series series) {
    if (store.empty()) return std::nullopt;
    const std::int16_t v = store.tenths(series).back();
    if (v == TrendStore::kGap) return std::nullopt;
    return degrees(v);
}

namespace {

// Below this, a quotient counts as whole: 24.8 / 0.2 is 123.99999999999999 in doubles.
constexpr double kRoundingSlack = 1e-9;
constexpr std::array<double, 3> kRoundMantissas{1, 2, 5};
constexpr double kDecade = 10;

double roundStep(double span) {
    double decade = std::pow(kDecade, std::floor(std::log10(span / kMaxAxisSteps)));
    for (;; decade *= kDecade) {
        for (const double mantissa : kRoundMantissas) {
            const double step = mantissa * decade;
            if (span / step <= kMaxAxisSteps + kRoundingSlack) return step;
        }
    }
}

}  // namespace

AxisRange valueAxis(double low, double high) {
    if (high < low) std::swap(low, high);
    double margin = (high - low) * kAxisMarginFraction;
    if (high - low + 2 * margin < kMinAxisSpan) margin = (kMinAxisSpan - (high - low)) / 2;
    low -= margin;
    high += margin;
    double step = roundStep(high - low);
    // Rounding both ends out may add a step beyond the most; the next round step fits then.
    for (;;) {
        const double roundLow = std::floor(low / step + kRoundingSlack) * step;
        const double roundHigh = std::ceil(high / step - kRoundingSlack) * step;
        if ((roundHigh - roundLow) / step <= kMaxAxisSteps + kRoundingSlack)
            return {roundLow, roundHigh, step};
        step = roundStep(step * (kMaxAxisSteps + 1));
    }
}

AxisRange keptValueAxis(const std::optional<AxisRange>& shown, double low, double high) {
    if (high < low) std::swap(low, high);
    const AxisRange fresh = valueAxis(low, high);
    if (shown && shown->low <= low && high <= shown->high &&
        (fresh.high - fresh.low) * 2 >= shown->high - shown->low)
        return *shown;
    return fresh;
}

AxisRange fixedValueAxis(double low, double high) {
    if (high < low) std::swap(low, high);
    if (high - low < kMinAxisSpan / kDecade) high = low + kMinAxisSpan / kDecade;
    return {low, high, roundStep(high - low)};
}

namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr std::array<qint64, 21> kTimeSteps{
    kSecondMs,  2 * kSecondMs, 5 * kSecondMs, 10 * kSecondMs, 15 * kSecondMs, 30 * kSecondMs,
    kMinuteMs,  2 * kMinuteMs, 5 * kMinuteMs, 10 * kMinuteMs, 15 * kMinuteMs, 30 * kMinuteMs,
    kHourMs,    2 * kHourMs,   3 * kHourMs,   6 * kHourMs,    12 * kHourMs,   kDayMs,
    2 * kDayMs, 7 * kDayMs,    14 * kDayMs};

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

TimeTicks timeTicks(qint64 fromMs, qint64 toMs, int widthPx, qint64 utcOffsetMs) {
    TimeTicks ticks;
    if (toMs < fromMs) std::swap(fromMs, toMs);
    const qint64 span = std::max<qint64>(toMs - fromMs, 1);
    const double msPerPixel = double(span) / std::max(widthPx, 1);
    ticks.stepMs = kTimeSteps.back();
    for (const qint64 step : kTimeSteps) {
        if (double(step) / msPerPixel >= kMinTimeTickSpacingPx) {
            ticks.stepMs = step;
            break;
        }
    }
    const qint64 step = ticks.stepMs;
    // The first whole multiple of the step in local time at or after the view's start.
    qint64 local = floorDiv(fromMs + utcOffsetMs, step) * step;
    if (local < fromMs + utcOffsetMs) local += step;
    for (qint64 t = local - utcOffsetMs; t <= toMs; t += step) ticks.atMs.push_back(t);
    if (step < kMinuteMs)
        ticks.format = QStringLiteral("HH:mm:ss");
    else if (step >= kDayMs)
        ticks.format = QStringLiteral("MM-dd");
    else if (span > kDayMs)
        ticks.format = QStringLiteral("MM-dd HH:mm");
    else
        ticks.format = QStringLiteral("HH:mm");
    return ticks;
}

int stepDecimals(double step) {
    int decimals = 0;
    while (decimals < std::numeric_limits<double>::digits10 &&
           std::abs(step - std::round(step)) > kRoundingSlack) {
        step *= kDecade;
        ++decimals;
    }
    return decimals;
}

}  // namespace trend
