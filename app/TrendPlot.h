#pragma once

#include <QList>
#include <QPointF>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "TrendStore.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QGraphicsLineItem;
class QLineSeries;
class QObject;
class QValueAxis;
class QWidget;
class QXYSeries;
namespace trend {
struct AxisRange;
}

// The chart both trend windows draw in: a time axis labelled at round times, a value axis, each
// series as a few lines over the span shown, and a dashed crosshair line. It keeps the span
// shown and turns places on the chart into times; the windows decide which span to show.
class TrendPlot {
public:
    // The chart view is a child of `parent`; its viewport's mouse and wheel events and its own
    // key presses go to `events`, which the window filters.
    TrendPlot(QWidget* parent, QObject* events, double textPt);

    QChart* chart() const { return chart_; }
    QChartView* view() const { return view_; }
    QCategoryAxis* timeAxis() const { return timeAxis_; }
    QValueAxis* valueAxis() const { return valueAxis_; }
    qint64 fromMs() const { return fromMs_; }
    qint64 toMs() const { return toMs_; }

    // Shows [fromMs, toMs] on the time axis with its round ticks, and draws each series of the
    // store over it; a series not shown is emptied.
    void show(const trend::TrendStore& store, qint64 fromMs, qint64 toMs,
              const std::array<bool, trend::kSeriesCount>& shown);

    // Ticks on round values, each labelled with as many decimals as the step has.
    void showValueRange(const trend::AxisRange& range);
    // A series of the window's own (limits, marks) on the plot's axes.
    void addSeries(QXYSeries* series);

    // What the last show drew of a series: its points, a list per unbroken run.
    const std::vector<QList<QPointF>>& drawn(std::size_t series) const { return drawn_[series]; }

    // A point of the view's viewport on the chart.
    QPointF chartPoint(const QPointF& viewportPos) const;
    qint64 timeAtX(double chartX) const;
    // The span one wheel step in or out about chartX makes, as (from, span): the time under the
    // pointer stays under it; the span is held within [minSpanMs, maxSpanMs].
    std::pair<qint64, qint64> zoomedAt(double chartX, bool in, qint64 minSpanMs,
                                       qint64 maxSpanMs) const;
    // How far a drag from one chart x to another moves the view, in ms: right is back in time.
    qint64 dragShiftMs(double startX, double nowX) const;
    // The crosshair's line at a sample's time, shown while that time is in the span.
    void placeCrosshair(std::optional<qint64> atMs);

private:
    void drawSeries(const trend::TrendStore& store, std::size_t series, bool shown, int columns);
    void showTimeTicks(int widthPx);

    qint64 fromMs_ = 0;
    qint64 toMs_ = 0;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QCategoryAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QGraphicsLineItem* crosshairLine_ = nullptr;
    std::vector<qint64> shownTicks_;
    // Each series is drawn as a few lines, one per unbroken run of readings; kept and reused.
    std::array<std::vector<QLineSeries*>, trend::kSeriesCount> lines_{};
    // The points drawn of each series, a list per run; its extremes are every column's.
    std::array<std::vector<QList<QPointF>>, trend::kSeriesCount> drawn_{};
};
