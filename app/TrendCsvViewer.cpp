/*
 * Plots a recorded temperature run and lets the user zoom, pan and step through its samples, with
 * statistics for the time span in view. eventFilter turns mouse, wheel and key events into calls
 * of showView, zoomAt or crosshairAt. A change of the span goes through showView, which keeps it
 * within the run and calls redraw. redraw plots the series, refreshes the figures and the value
 * axis, and renews a crosshair that is set. The run's bounds must be known before the labels are
 * built, and the widgets must exist before the first redraw.
 */
#include "TrendCsvViewer.h"

#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "TemperatureSample.h"
#include "TrendSeriesLook.h"
#include "TrendView.h"
#include "UiFont.h"

namespace {

const QString kTitle = QStringLiteral("CSV 曲线 (只读) - %1");
const QString kFileLine = QStringLiteral("文件: %1    %2 至 %3    共 %4 个采样");
const QString kStatsSpan = QStringLiteral("统计范围: 所显示的 %1 至 %2");
const QString kFigures = QStringLiteral("最小 %1    最大 %2    平均 %3    标准差 %4    读数 %5 个");
const QString kHint =
    QStringLiteral("移动鼠标或按 ←/→ 键查看各采样点; 滚轮缩放, 拖动平移, 双击显示全部");
const QString kTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kCrosshairTime = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kNoValue = QStringLiteral("—");

constexpr double kTextPt = 9;
constexpr int kInitialWidth = 900;
constexpr int kInitialHeight = 520;
constexpr int kReadoutDecimals = 1;
constexpr int kMeanDecimals = 2;
// The narrowest span the view can show, ten seconds; showView and zoomAt share this limit.
constexpr qint64 kMinSpanMs = 10 * 1000;
constexpr qint64 kMinuteMs = 60 * 1000;

constexpr const auto& kLooks = kTrendSeriesLooks;

// A missing value becomes a dash, not a zero. With one decimal 23.456 reads 23.5, with the two
// used for mean and deviation 23.46.
QString degreesText(const std::optional<double>& value, int decimals = kReadoutDecimals) {
    return value ? QLocale().toString(*value, 'f', decimals) : kNoValue;
}

}  // namespace

TrendCsvViewer::TrendCsvViewer(trend::RecordedRun run, const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), run_(std::move(run)) {
    setObjectName(QStringLiteral("TrendCsvViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(songFont(kTextPt));
    setWindowTitle(kTitle.arg(QFileInfo(path).fileName()));
    // An empty run has no first or last time to take, so the bounds keep their initial values.
    if (!run_.store.empty()) {
        firstMs_ = run_.store.times().front();
        // The full view is at least a minute wide. A single sample at time t gives t to t + 60000
        // ms, so the time axis never has zero width.
        lastMs_ = std::max(run_.store.times().back(), firstMs_ + kMinuteMs);
    }
    buildUi(path);
    // Comes after buildUi, because resizeEvent calls redraw, which uses the plot and the check
    // boxes.
    resize(kInitialWidth, kInitialHeight);
    showView(firstMs_, lastMs_);
}

void TrendCsvViewer::buildUi(const QString& path) {
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(this);
    file->setObjectName(QStringLiteral("fileLine"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // lastMs_ may have been moved out to fill a minute, so the file line takes the time of the
    // real last sample.
    const qint64 lastSample = run_.store.empty() ? firstMs_ : run_.store.times().back();
    file->setText(kFileLine
                      .arg(QDir::toNativeSeparators(path),
                           QDateTime::fromMSecsSinceEpoch(firstMs_).toString(kTime),
                           QDateTime::fromMSecsSinceEpoch(lastSample).toString(kTime))
                      .arg(run_.store.size()));
    layout->addWidget(file);

    crosshairReadout_ = new QLabel(kHint, this);
    crosshairReadout_->setObjectName(QStringLiteral("crosshairReadout"));
    crosshairReadout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(crosshairReadout_);

    plot_ = std::make_unique<TrendPlot>(this, this, kTextPt);
    layout->addWidget(plot_->view(), 1);

    statsSpan_ = new QLabel(this);
    statsSpan_->setObjectName(QStringLiteral("statsSpan"));
    layout->addWidget(statsSpan_);
    auto* figures = new QGridLayout;
    layout->addLayout(figures);
    // The index s means the same series in kLooks, shown_, figures_, the cast to trend::Series and
    // the values in showCrosshair. A change of order in one must be made in all of them.
    for (std::size_t s = 0; s < kLooks.size(); ++s) {
        auto* box = new QCheckBox(QString::fromUtf8(kLooks[s].name), this);
        box->setObjectName(QString::fromLatin1(kLooks[s].box));
        box->setChecked(true);
        QPalette palette = box->palette();
        // The name is drawn in the series' colour, so the check boxes also serve as the legend.
        palette.setColor(QPalette::WindowText, kLooks[s].colour);
        box->setPalette(palette);
        // Connected after setChecked, which would otherwise call redraw while later boxes do not
        // exist yet.
        connect(box, &QCheckBox::toggled, this, &TrendCsvViewer::redraw);
        auto* figure = new QLabel(this);
        // The figure label is named after its check box, without the first three characters of the
        // box's name.
        figure->setObjectName(QString::fromLatin1(kLooks[s].box).mid(3) +
                              QStringLiteral("Figures"));
        figure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addWidget(box, int(s), 0);
        figures->addWidget(figure, int(s), 1);
        shown_[s] = box;
        figures_[s] = figure;
    }
    figures->setColumnStretch(1, 1);
}

// Limits the width first, then the start, so a view pushed past an end stops there and keeps its
// width. In a run from 0 to 60000 ms, a request for 50000 to 80000 keeps its span of 30000 and
// becomes 30000 to 60000.
void TrendCsvViewer::showView(qint64 fromMs, qint64 toMs) {
    // Within the file, at least kMinSpanMs wide.
    const qint64 span =
        std::clamp<qint64>(toMs - fromMs, kMinSpanMs, std::max(lastMs_ - firstMs_, kMinSpanMs));
    // The inner max keeps the upper limit from falling below firstMs_ when the span is wider than
    // the run; std::clamp is undefined for reversed limits.
    fromMs = std::clamp<qint64>(fromMs, firstMs_, std::max(firstMs_, lastMs_ - span));
    viewFromMs_ = fromMs;
    viewToMs_ = fromMs + span;
    redraw();
}

void TrendCsvViewer::redraw() {
    std::array<bool, trend::kSeriesCount> shown{};
    for (std::size_t s = 0; s < shown.size(); ++s) shown[s] = shown_[s]->isChecked();
    plot_->show(run_.store, viewFromMs_, viewToMs_, shown);
    showFigures();
    // The readout lists only checked series, so it is renewed when a box is toggled.
    if (crosshair_.isSet()) showCrosshair();
}

void TrendCsvViewer::showFigures() {
    statsSpan_->setText(kStatsSpan.arg(QDateTime::fromMSecsSinceEpoch(viewFromMs_).toString(kTime),
                                       QDateTime::fromMSecsSinceEpoch(viewToMs_).toString(kTime)));
    // The limits start reversed, so the first series that counts replaces both. If none does, low
    // stays above high and the axis is made for 0 to 0.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t s = 0; s < kLooks.size(); ++s) {
        const auto stats = trend::statistics(run_.store, trend::Series(s), viewFromMs_, viewToMs_);
        figures_[s]->setText(kFigures
                                 .arg(degreesText(stats.min), degreesText(stats.max),
                                      degreesText(stats.mean, kMeanDecimals),
                                      degreesText(stats.deviation, kMeanDecimals))
                                 .arg(stats.readings));
        // Hidden series still get their figures but do not widen the axis. With one series from
        // 20.1 to 24.0 and another from 30.5 to 33.0, the range is 20.1 to 33.0, or 20.1 to 24.0
        // once the second is unchecked.
        if (shown_[s]->isChecked() && stats.min && stats.max) {
            low = std::min(low, *stats.min);
            high = std::max(high, *stats.max);
        }
    }
    if (low > high) low = high = 0;
    plot_->showValueRange(trend::valueAxis(low, high));
}

void TrendCsvViewer::zoomAt(double chartX, bool in) {
    // The limits are those of showView, so the span is not changed again there; a start outside
    // the run is pulled back in.
    const auto [from, span] =
        plot_->zoomedAt(chartX, in, kMinSpanMs, std::max(lastMs_ - firstMs_, kMinSpanMs));
    showView(from, from + span);
}

// i must be a valid index into the store, so both callers first check that the run is not empty.
void TrendCsvViewer::crosshairAt(std::size_t i) {
    crosshair_.set(run_.store, i);
    showCrosshair();
}

void TrendCsvViewer::showCrosshair() {
    const auto at = crosshair_.index(run_.store);
    // Without a sample to point at, the readout keeps its present text.
    if (!at) return;
    const device::TemperatureSample sample = run_.store.sample(*at);
    QStringList parts{sample.time.toString(kCrosshairTime)};
    // In the order of kLooks, since the loop pairs names and values by index.
    const std::array<std::optional<double>, trend::kSeriesCount> values{sample.ch1, sample.ch2,
                                                                        sample.module};
    for (std::size_t s = 0; s < values.size(); ++s) {
        if (!shown_[s]->isChecked()) continue;
        parts << QStringLiteral("%1 %2 °C")
                     .arg(QString::fromUtf8(kLooks[s].name), degreesText(values[s]));
    }
    if (const QString note = run_.noteOf(*at); !note.isEmpty())
        parts << device::SampleNote::shown(note);
    crosshairReadout_->setText(parts.join(QStringLiteral("    ")));
    plot_->placeCrosshair(run_.store.times()[*at]);
}

bool TrendCsvViewer::eventFilter(QObject* watched, QEvent* event) {
    // The view gets mouse and wheel events on its viewport, but key presses on itself, hence the
    // two branches. Moves, presses and releases are passed on after use; double clicks and wheel
    // turns end here.
    if (watched == plot_->view()->viewport()) {
        // Positions arrive in view coordinates and are converted before they are compared with the
        // plot area, which is in chart coordinates.
        const auto chartX = [this](const QPointF& viewPos) {
            return plot_->chartPoint(viewPos).x();
        };
        const QRectF plot = plot_->chart()->plotArea();
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const double x = chartX(mouse->position());
                if (dragStartX_ && (mouse->buttons() & Qt::LeftButton) && plot.width() > 0) {
                    // The shift is measured from where the button went down and added to the
                    // view's start at that moment, so clamping at an end does not build up over
                    // many moves. Starting at 100000 ms with a span of 60000, a shift of -5000
                    // shows 95000 to 155000.
                    const qint64 shift = plot_->dragShiftMs(*dragStartX_, x);
                    const qint64 span = viewToMs_ - viewFromMs_;
                    showView(dragStartFromMs_ + shift, dragStartFromMs_ + shift + span);
                } else if (plot.width() > 0 && x >= plot.left() && x <= plot.right() &&
                           !run_.store.empty()) {
                    // Snaps to the nearest recorded sample, so the readout shows measured values
                    // and none in between.
                    crosshairAt(run_.store.indexNearest(plot_->timeAtX(x)));
                }
                break;
            }
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    dragStartX_ = chartX(static_cast<QMouseEvent*>(event)->position());
                    dragStartFromMs_ = viewFromMs_;
                }
                break;
            case QEvent::MouseButtonRelease:
                dragStartX_.reset();
                break;
            case QEvent::MouseButtonDblClick:
                // Qt delivers the second press of a double click as this event, so no new drag
                // begins with it.
                dragStartX_.reset();
                showView(firstMs_, lastMs_);
                return true;
            case QEvent::Wheel: {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                // A wheel event without vertical movement does not zoom, but is still consumed.
                if (wheel->angleDelta().y() != 0)
                    zoomAt(chartX(wheel->position()), wheel->angleDelta().y() > 0);
                return true;
            }
            default:
                break;
        }
    } else if (watched == plot_->view() && event->type() == QEvent::KeyPress &&
               !run_.store.empty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const qint64 step = key == Qt::Key_Left ? -1 : 1;
            const auto at = crosshair_.index(run_.store);
            // The first press takes the last sample shown.
            const std::size_t end = run_.store.indexAtOrAfter(viewToMs_ + 1);
            // end is the first sample past the right edge, so end - 1 is the last one shown. With
            // samples at 0, 1000 and 2000 ms and a view ending at 1000, end is 2 and the first
            // press takes sample 1, whichever arrow is used.
            const qint64 next = at ? qint64(*at) + step : qint64(end) - 1;
            // Computed as signed numbers, so a step left from sample 0 gives -1 and is clamped to
            // 0 instead of wrapping around.
            crosshairAt(std::size_t(std::clamp<qint64>(next, 0, qint64(run_.store.size()) - 1)));
            // Consumed, so the view does not also scroll on the arrow key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrendCsvViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The time span stays as it was; only the drawing is renewed for the new size.
    redraw();
}
