#include "TrendView.h"

#include <algorithm>

namespace trend {

namespace {

constexpr double kTenthsPerDegree = 10.0;

double degrees(std::int16_t tenths) {
    return tenths / kTenthsPerDegree;
}

// The lowest and highest reading of one run within one pixel column.
struct Column {
    bool any = false;
    std::size_t minAt = 0;
    std::size_t maxAt = 0;
};

}  // namespace

void decimate(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs, int columns,
              std::vector<QList<QPointF>>& lines) {
    std::size_t used = 0;
    const auto& times = store.times();
    const auto& values = store.tenths(series);
    const auto point = [&](std::size_t i) { return QPointF(double(times[i]), degrees(values[i])); };
    const auto lineInProgress = [&]() -> QList<QPointF>& {
        if (used == lines.size()) lines.emplace_back();
        return lines[used];
    };
    bool open = false;  // lines[used] is being filled
    const auto flush = [&](Column& column) {
        if (!column.any) return;
        if (!open) {
            lineInProgress().clear();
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
    const std::size_t begin = store.indexAtOrAfter(fromMs);
    const std::size_t end = store.indexAtOrAfter(toMs + 1);
    Column column;
    qint64 columnIndex = -1;
    for (std::size_t i = begin; i < end; ++i) {
        const std::int16_t v = values[i];
        if (v == TrendStore::kGap) {
            flush(column);
            endLine();
            continue;
        }
        const qint64 c = std::min<qint64>((times[i] - fromMs) * columns / width, columns - 1);
        if (c != columnIndex) {
            flush(column);
            columnIndex = c;
        }
        if (!column.any) {
            column = {true, i, i};
        } else {
            if (v < values[column.minAt]) column.minAt = i;
            if (v > values[column.maxAt]) column.maxAt = i;
        }
    }
    flush(column);
    endLine();
    lines.resize(used);
}

SpanStats statistics(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs) {
    SpanStats stats;
    const auto& values = store.tenths(series);
    const std::size_t end = store.indexAtOrAfter(toMs + 1);
    std::int16_t low = 0;
    std::int16_t high = 0;
    qint64 sum = 0;
    for (std::size_t i = store.indexAtOrAfter(fromMs); i < end; ++i) {
        const std::int16_t v = values[i];
        if (v == TrendStore::kGap) continue;
        if (stats.readings == 0 || v < low) low = v;
        if (stats.readings == 0 || v > high) high = v;
        sum += v;
        ++stats.readings;
    }
    if (stats.readings == 0) return stats;
    stats.min = degrees(low);
    stats.max = degrees(high);
    stats.mean = double(sum) / double(stats.readings) / kTenthsPerDegree;
    return stats;
}

std::optional<double> current(const TrendStore& store, Series series) {
    if (store.empty()) return std::nullopt;
    const std::int16_t v = store.tenths(series).back();
    if (v == TrendStore::kGap) return std::nullopt;
    return degrees(v);
}

AxisRange valueAxis(double low, double high) {
    if (high < low) std::swap(low, high);
    double margin = (high - low) * kAxisMarginFraction;
    if (high - low + 2 * margin < kMinAxisSpan) margin = (kMinAxisSpan - (high - low)) / 2;
    return {low - margin, high + margin};
}

}  // namespace trend
