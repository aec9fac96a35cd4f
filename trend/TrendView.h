#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "TrendStore.h"

// What the plot and the readout show of a stretch of the history.
namespace trend {

// Lines to draw for one series over [fromMs, toMs] on a plot `columns` pixels wide: for every
// pixel column, the lowest and the highest reading of each unbroken run of readings, in the
// order they were taken, so that no extreme is lost however many samples a column holds. A gap
// ends a line; the next reading starts a new one. x is milliseconds since the epoch, y °C.
// `lines` is reused between calls to spare allocations.
void decimate(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs, int columns,
              std::vector<QList<QPointF>>& lines);

struct SpanStats {
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> mean;
    std::optional<double> deviation;  // standard deviation about the mean, over n readings
    std::size_t readings = 0;         // samples in the span that hold a reading
};

// Minimum, maximum, mean and standard deviation in °C of the readings in [fromMs, toMs], and
// how many there are; gaps do not count.
SpanStats statistics(const TrendStore& store, Series series, qint64 fromMs, qint64 toMs);

// The latest sample's reading of the series, none when it is a gap or there is no sample.
std::optional<double> current(const TrendStore& store, Series series);

// The value axis for readings from `low` to `high`: a margin on both sides, a span of at least
// kMinAxisSpan so that a flat line still sits readably in the middle, and both ends on a round
// step (1, 2 or 5 × 10ⁿ) that gives at most kMaxAxisSteps steps.
struct AxisRange {
    double low;
    double high;
    double step;
};
constexpr double kMinAxisSpan = 1.0;
constexpr double kAxisMarginFraction = 0.1;
constexpr int kMaxAxisSteps = 8;
AxisRange valueAxis(double low, double high);

// The axis to show next, given the one shown: kept while the readings fit inside it and fill
// at least half of the axis they would get afresh, so that it does not jump with every sample.
AxisRange keptValueAxis(const std::optional<AxisRange>& shown, double low, double high);

// A value axis over exactly [low, high] as typed, with the round step valueAxis would give it.
AxisRange fixedValueAxis(double low, double high);

// Ticks of the time axis for the view [fromMs, toMs] drawn `widthPx` wide: the shortest round
// step (1 s, 2 s, 5 s, 10 s, 15 s, 30 s, 1 min ... 1 h ... 1 day ... 1 week) that leaves at least
// kMinTimeTickSpacingPx between labels, its ticks on whole multiples of it in local time (whose
// offset from UTC is `utcOffsetMs`), and the label format the step needs. A tick's label
// depends on its time and the step only, so it stays the same while it moves across the view.
struct TimeTicks {
    qint64 stepMs = 0;
    std::vector<qint64> atMs;
    QString format;
};
constexpr int kMinTimeTickSpacingPx = 90;
TimeTicks timeTicks(qint64 fromMs, qint64 toMs, int widthPx, qint64 utcOffsetMs);

// Decimals a label needs to show every tick of a step: 0 for 1 and up, 1 for 0.5 ... 0.1.
int stepDecimals(double step);

}  // namespace trend
