#include "TrendCsvViewer.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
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
constexpr qreal kPixelsPerColumn = 3;
constexpr int kReadoutDecimals = 1;
constexpr int kMeanDecimals = 2;
constexpr double kZoomInFactor = 0.8;
constexpr qint64 kMinSpanMs = 10 * 1000;
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr double kMsPerSecond = 1000;

constexpr const auto& kLooks = kTrendSeriesLooks;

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
    if (!run_.store.empty()) {
        firstMs_ = run_.store.times().front();
        lastMs_ = std::max(run_.store.times().back(), firstMs_ + kMinuteMs);
    }
    buildUi(path);
    resize(kInitialWidth, kInitialHeight);
    showView(firstMs_, lastMs_);
}

void TrendCsvViewer::buildUi(const QString& path) {
    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(this);
    file->setObjectName(QStringLiteral("fileLine"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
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

    chart_ = new QChart;
    chart_->legend()->hide();
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setTitleText(QStringLiteral("时间"));
    valueAxis_ = new QValueAxis(chart_);
    valueAxis_->setTitleText(QStringLiteral("温度 (°C)"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    for (QAbstractAxis* axis : std::initializer_list<QAbstractAxis*>{timeAxis_, valueAxis_}) {
        axis->setLabelsFont(songFont(kTextPt));
        axis->setTitleFont(songFont(kTextPt));
    }
    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName(QStringLiteral("chartView"));
    chartView_->setRenderHint(QPainter::Antialiasing, false);
    chartView_->setFocusPolicy(Qt::StrongFocus);
    chartView_->viewport()->setMouseTracking(true);
    chartView_->viewport()->installEventFilter(this);
    chartView_->installEventFilter(this);
    crosshairLine_ = new QGraphicsLineItem(chart_);
    crosshairLine_->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    crosshairLine_->setZValue(1);
    crosshairLine_->hide();
    layout->addWidget(chartView_, 1);

    statsSpan_ = new QLabel(this);
    statsSpan_->setObjectName(QStringLiteral("statsSpan"));
    layout->addWidget(statsSpan_);
    auto* figures = new QGridLayout;
    layout->addLayout(figures);
    for (std::size_t s = 0; s < kLooks.size(); ++s) {
        auto* box = new QCheckBox(QString::fromUtf8(kLooks[s].name), this);
        box->setObjectName(QString::fromLatin1(kLooks[s].box));
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, kLooks[s].colour);
        box->setPalette(palette);
        connect(box, &QCheckBox::toggled, this, &TrendCsvViewer::redraw);
        auto* figure = new QLabel(this);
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

void TrendCsvViewer::showView(qint64 fromMs, qint64 toMs) {
    // Within the file, at least kMinSpanMs wide.
    const qint64 span =
        std::clamp<qint64>(toMs - fromMs, kMinSpanMs, std::max(lastMs_ - firstMs_, kMinSpanMs));
    fromMs = std::clamp<qint64>(fromMs, firstMs_, std::max(firstMs_, lastMs_ - span));
    viewFromMs_ = fromMs;
    viewToMs_ = fromMs + span;
    redraw();
}

void TrendCsvViewer::redraw() {
    const qreal width =
        chart_->plotArea().width() > 0 ? chart_->plotArea().width() : chartView_->width();
    const int columns = std::max(1, int(width / kPixelsPerColumn));
    for (std::size_t s = 0; s < kLooks.size(); ++s) drawSeries(s, columns);
    showTimeTicks(int(width));
    showFigures();
    if (crosshair_.isSet()) showCrosshair();
}

void TrendCsvViewer::drawSeries(std::size_t s, int columns) {
    auto& lines = lines_[s];
    if (shown_[s]->isChecked()) {
        trend::decimate(run_.store, trend::Series(s), viewFromMs_, viewToMs_, columns, scratch_);
    } else {
        scratch_.clear();
    }
    while (lines.size() < scratch_.size()) {
        auto* line = new QLineSeries(chart_);
        line->setPen(QPen(kLooks[s].colour, 1));
        chart_->addSeries(line);
        line->attachAxis(timeAxis_);
        line->attachAxis(valueAxis_);
        lines.push_back(line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < scratch_.size()) {
            lines[i]->replace(scratch_[i]);
            // A lone reading between two gaps makes no line: it is drawn as a dot.
            lines[i]->setPointsVisible(scratch_[i].size() == 1);
            lines[i]->setVisible(true);
        } else if (lines[i]->count() > 0) {
            lines[i]->clear();
            lines[i]->setVisible(false);
        }
    }
}

void TrendCsvViewer::showFigures() {
    statsSpan_->setText(kStatsSpan.arg(QDateTime::fromMSecsSinceEpoch(viewFromMs_).toString(kTime),
                                       QDateTime::fromMSecsSinceEpoch(viewToMs_).toString(kTime)));
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (std::size_t s = 0; s < kLooks.size(); ++s) {
        const auto stats = trend::statistics(run_.store, trend::Series(s), viewFromMs_, viewToMs_);
        figures_[s]->setText(kFigures
                                 .arg(degreesText(stats.min), degreesText(stats.max),
                                      degreesText(stats.mean, kMeanDecimals),
                                      degreesText(stats.deviation, kMeanDecimals))
                                 .arg(stats.readings));
        if (shown_[s]->isChecked() && stats.min && stats.max) {
            low = std::min(low, *stats.min);
            high = std::max(high, *stats.max);
        }
    }
    if (low > high) low = high = 0;
    const trend::AxisRange range = trend::valueAxis(low, high);
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    valueAxis_->setTickAnchor(0);
    valueAxis_->setTickInterval(range.step);
    valueAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(trend::stepDecimals(range.step)));
    valueAxis_->setRange(range.low, range.high);
}

void TrendCsvViewer::showTimeTicks(int widthPx) {
    const qint64 offsetMs =
        qint64(QDateTime::fromMSecsSinceEpoch(viewFromMs_).offsetFromUtc()) * qint64(kMsPerSecond);
    const trend::TimeTicks ticks = trend::timeTicks(viewFromMs_, viewToMs_, widthPx, offsetMs);
    if (ticks.atMs != shownTicks_) {
        shownTicks_ = ticks.atMs;
        for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
        for (const qint64 t : ticks.atMs)
            timeAxis_->append(QDateTime::fromMSecsSinceEpoch(t).toString(ticks.format), double(t));
    }
    timeAxis_->setStartValue(double(viewFromMs_));
    timeAxis_->setRange(double(viewFromMs_), double(viewToMs_));
}

qint64 TrendCsvViewer::timeAtX(double chartX) const {
    const QRectF plot = chart_->plotArea();
    if (plot.width() <= 0) return viewToMs_;
    return viewFromMs_ +
           qint64((chartX - plot.left()) / plot.width() * double(viewToMs_ - viewFromMs_));
}

void TrendCsvViewer::zoomAt(double chartX, bool in) {
    const qint64 oldSpan = std::max<qint64>(viewToMs_ - viewFromMs_, 1);
    const qint64 anchor = timeAtX(chartX);
    const qint64 newSpan = qint64(double(oldSpan) * (in ? kZoomInFactor : 1 / kZoomInFactor));
    // The time under the pointer stays under it.
    const double fraction = double(anchor - viewFromMs_) / double(oldSpan);
    const qint64 from = anchor - qint64(fraction * double(newSpan));
    showView(from, from + newSpan);
}

void TrendCsvViewer::crosshairAt(std::size_t i) {
    crosshair_.set(run_.store, i);
    showCrosshair();
}

void TrendCsvViewer::showCrosshair() {
    const auto at = crosshair_.index(run_.store);
    if (!at) return;
    const device::TemperatureSample sample = run_.store.sample(*at);
    QStringList parts{sample.time.toString(kCrosshairTime)};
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
    const QRectF plot = chart_->plotArea();
    const qint64 t = run_.store.times()[*at];
    const bool inView = t >= viewFromMs_ && t <= viewToMs_ && plot.width() > 0;
    if (inView) {
        const double x =
            plot.left() + double(t - viewFromMs_) / double(viewToMs_ - viewFromMs_) * plot.width();
        crosshairLine_->setLine(x, plot.top(), x, plot.bottom());
    }
    crosshairLine_->setVisible(inView);
}

bool TrendCsvViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chartView_->viewport()) {
        const auto chartX = [this](const QPointF& viewPos) {
            return chart_->mapFromScene(chartView_->mapToScene(viewPos.toPoint())).x();
        };
        const QRectF plot = chart_->plotArea();
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const double x = chartX(mouse->position());
                if (dragStartX_ && (mouse->buttons() & Qt::LeftButton) && plot.width() > 0) {
                    const qint64 shift =
                        qint64((*dragStartX_ - x) / plot.width() * double(viewToMs_ - viewFromMs_));
                    const qint64 span = viewToMs_ - viewFromMs_;
                    showView(dragStartFromMs_ + shift, dragStartFromMs_ + shift + span);
                } else if (plot.width() > 0 && x >= plot.left() && x <= plot.right() &&
                           !run_.store.empty()) {
                    const qint64 t = timeAtX(x);
                    const auto& times = run_.store.times();
                    std::size_t i = std::min(run_.store.indexAtOrAfter(t), times.size() - 1);
                    if (i > 0 && t - times[i - 1] < times[i] - t) --i;
                    crosshairAt(i);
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
                dragStartX_.reset();
                showView(firstMs_, lastMs_);
                return true;
            case QEvent::Wheel: {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                if (wheel->angleDelta().y() != 0)
                    zoomAt(chartX(wheel->position()), wheel->angleDelta().y() > 0);
                return true;
            }
            default:
                break;
        }
    } else if (watched == chartView_ && event->type() == QEvent::KeyPress && !run_.store.empty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const qint64 step = key == Qt::Key_Left ? -1 : 1;
            const auto at = crosshair_.index(run_.store);
            // The first press takes the last sample shown.
            const std::size_t end = run_.store.indexAtOrAfter(viewToMs_ + 1);
            const qint64 next = at ? qint64(*at) + step : qint64(end) - 1;
            crosshairAt(std::size_t(std::clamp<qint64>(next, 0, qint64(run_.store.size()) - 1)));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrendCsvViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}
