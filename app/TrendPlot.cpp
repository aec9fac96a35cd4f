/*
 * Draws the stored series over one time span and converts between chart positions and times.
 * show() records the span, reduces the visible series to a number of points that suits the plot's
 * width, and sets the time ticks; the conversion, zoom, drag and crosshair methods then work from
 * that recorded span. They are therefore meaningful only after a show(), and the zoom and drag
 * methods only compute a new span, which the caller must pass back to show(). Line objects are
 * pooled per series and reused between redraws.
 */
#include "TrendPlot.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

#include "TrendSeriesLook.h"
#include "TrendView.h"
#include "UiFont.h"

namespace {

// Three pixels a column: its lowest and highest reading make two points in three pixels, which
// keeps every extreme and costs a day little more to paint than ten minutes, whose samples are
// drawn one by one.
constexpr qreal kPixelsPerColumn = 3;
// A notch in turns 600 s into 480 s; a notch out divides instead, giving 750 s.
constexpr double kZoomInFactor = 0.8;
constexpr double kMsPerSecond = 1000;

constexpr const auto& kLooks = kTrendSeriesLooks;

}  // namespace

TrendPlot::TrendPlot(QWidget* parent, QObject* events, double textPt) {
    chart_ = new QChart;
    chart_->legend()->hide();
    // Milliseconds since the epoch, labelled at round times only (see showTimeTicks).
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setObjectName(QStringLiteral("timeAxis"));
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setTitleText(QStringLiteral("时间"));
    valueAxis_ = new QValueAxis(chart_);
    valueAxis_->setObjectName(QStringLiteral("valueAxis"));
    valueAxis_->setTitleText(QStringLiteral("温度 (°C)"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{timeAxis_, valueAxis_}) {
        axis->setLabelsFont(songFont(textPt));
        axis->setTitleFont(songFont(textPt));
    }
    // The view takes ownership of the chart, and the parent widget owns the view.
    view_ = new QChartView(chart_, parent);
    view_->setObjectName(QStringLiteral("chartView"));
    view_->setRenderHint(QPainter::Antialiasing, false);
    // The crosshair follows the mouse without a button, and the arrow keys step it.
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->viewport()->setMouseTracking(true);
    // Mouse and wheel events arrive at the viewport but key presses at the view itself, so the
    // filter is installed on both.
    view_->viewport()->installEventFilter(events);
    view_->installEventFilter(events);
    crosshairLine_ = new QGraphicsLineItem(chart_);
    crosshairLine_->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    crosshairLine_->setZValue(1);
    crosshairLine_->hide();
}

void TrendPlot::show(const trend::TrendStore& store, qint64 fromMs, qint64 toMs,
                     const std::array<bool, trend::kSeriesCount>& shown) {
    fromMs_ = fromMs;
    toMs_ = toMs;
    // Before the first layout the plot area has no width, so the view's own width stands in.
    const qreal width =
        chart_->plotArea().width() > 0 ? chart_->plotArea().width() : view_->width();
    // 900 pixels make 300 columns; a very narrow plot still gets one.
    const int columns = std::max(1, int(width / kPixelsPerColumn));
    for (std::size_t s = 0; s < shown.size(); ++s) drawSeries(store, s, shown[s], columns);
    showTimeTicks(int(width));
}

void TrendPlot::drawSeries(const trend::TrendStore& store, std::size_t s, bool shown, int columns) {
    auto& lines = lines_[s];
    auto& runs = drawn_[s];
    if (shown) {
        trend::decimate(store, trend::Series(s), fromMs_, toMs_, columns, runs);
    } else {
        runs.clear();
    }
    // The pool only grows: runs beyond the existing lines get new ones, and surplus lines are
    // emptied and hidden below for later use.
    while (lines.size() < runs.size()) {
        auto* line = new QLineSeries(chart_);
        line->setObjectName(QString::fromLatin1(kLooks[s].box).mid(3) + QStringLiteral("Line"));
        line->setPen(QPen(kLooks[s].colour, 1));
        // A series must belong to the chart before axes can be attached to it.
        chart_->addSeries(line);
        line->attachAxis(timeAxis_);
        line->attachAxis(valueAxis_);
        lines.push_back(line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < runs.size()) {
            // replace() swaps the whole list with one notification, where adding points singly
            // would trigger an update for each.
            lines[i]->replace(runs[i]);
            // A lone reading between two gaps makes no line: it is drawn as a dot.
            lines[i]->setPointsVisible(runs[i].size() == 1);
            lines[i]->setVisible(true);
        } else if (lines[i]->count() > 0) {
            // Lines left over from an earlier show with more runs; those already empty are
            // skipped.
            lines[i]->clear();
            lines[i]->setVisible(false);
        }
    }
}

void TrendPlot::showTimeTicks(int widthPx) {
    // The local offset from UTC at the start of the span is passed on, so that ticks can fall on
    // round local times rather than round UTC ones.
    const qint64 offsetMs =
        qint64(QDateTime::fromMSecsSinceEpoch(fromMs_).offsetFromUtc()) * qint64(kMsPerSecond);
    const trend::TimeTicks ticks = trend::timeTicks(fromMs_, toMs_, widthPx, offsetMs);
    // Labels are rebuilt only when the tick times differ from those shown; the range below still
    // moves on each call.
    if (ticks.atMs != shownTicks_) {
        shownTicks_ = ticks.atMs;
        for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
        for (const qint64 t : ticks.atMs)
            timeAxis_->append(QDateTime::fromMSecsSinceEpoch(t).toString(ticks.format), double(t));
    }
    timeAxis_->setStartValue(double(fromMs_));
    timeAxis_->setRange(double(fromMs_), double(toMs_));
}

void TrendPlot::showValueRange(const trend::AxisRange& range) {
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    // Any whole multiple of the step anchors the ticks: a typed range gets them on round values.
    valueAxis_->setTickAnchor(0);
    valueAxis_->setTickInterval(range.step);
    // A step with one decimal gives the format "%.1f".
    valueAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(trend::stepDecimals(range.step)));
    valueAxis_->setRange(range.low, range.high);
}

void TrendPlot::addSeries(QXYSeries* series) {
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(valueAxis_);
}

QPointF TrendPlot::chartPoint(const QPointF& viewportPos) const {
    return chart_->mapFromScene(view_->mapToScene(viewportPos.toPoint()));
}

// Linear from the left edge: with 600000 ms over 800 pixels, a point 200 pixels in lies 150000 ms
// after the start. Points outside the plot are not clamped.
qint64 TrendPlot::timeAtX(double chartX) const {
    const QRectF plot = chart_->plotArea();
    if (plot.width() <= 0) return toMs_;
    return fromMs_ + qint64((chartX - plot.left()) / plot.width() * double(toMs_ - fromMs_));
}

std::pair<qint64, qint64> TrendPlot::zoomedAt(double chartX, bool in, qint64 minSpanMs,
                                              qint64 maxSpanMs) const {
    // At least 1, because the fraction below divides by it.
    const qint64 oldSpan = std::max<qint64>(toMs_ - fromMs_, 1);
    const qint64 anchor = timeAtX(chartX);
    // std::clamp needs its lower bound not above the upper one, which the inner max ensures.
    const qint64 newSpan =
        std::clamp<qint64>(qint64(double(oldSpan) * (in ? kZoomInFactor : 1 / kZoomInFactor)),
                           minSpanMs, std::max(minSpanMs, maxSpanMs));
    // The pointer keeps its relative place. With a span from 0 to 600000 and the pointer at
    // 150000, the fraction is 0.25; zooming in gives 480000, so the new start is 150000 - 120000 =
    // 30000.
    const double fraction = double(anchor - fromMs_) / double(oldSpan);
    return {anchor - qint64(fraction * double(newSpan)), newSpan};
}

// Moving 80 pixels to the right on an 800 pixel plot showing 600000 ms gives -60000, one minute
// back.
qint64 TrendPlot::dragShiftMs(double startX, double nowX) const {
    const QRectF plot = chart_->plotArea();
    if (plot.width() <= 0) return 0;
    return qint64((startX - nowX) / plot.width() * double(toMs_ - fromMs_));
}

void TrendPlot::placeCrosshair(std::optional<qint64> atMs) {
    const QRectF plot = chart_->plotArea();
    // The last two conditions keep the division below from meeting an empty span and the line from
    // being placed on a plot without width.
    const bool inView =
        atMs && *atMs >= fromMs_ && *atMs <= toMs_ && toMs_ > fromMs_ && plot.width() > 0;
    if (inView) {
        const double x =
            plot.left() + double(*atMs - fromMs_) / double(toMs_ - fromMs_) * plot.width();
        crosshairLine_->setLine(x, plot.top(), x, plot.bottom());
    }
    crosshairLine_->setVisible(inView);
}
