/*
 * Runs the live trend: samples from the panel's poller are checked against the limits, stored,
 * written to the recording if one is open, and drawn. Most changes of data or view end in
 * redraw(), which works out the span from the zoom, the chosen list entry and the pinned end, then
 * updates plot, limit lines, figures and crosshair in that order. Mouse, wheel and key events
 * reach the window through its event filter on the chart view. Settings are saved as controls
 * change, but not before they have been loaded. Closing only hides the window, so history survives
 * and polling may go on.
 */
#include "TrendWindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "AppSettings.h"
#include "CsvTrendReader.h"
#include "HistoryCsvExport.h"
#include "LimitNotes.h"
#include "MessageBoxes.h"
#include "MonitorLog.h"
#include "PanelController.h"
#include "RegisterMap.h"
#include "Requests.h"
#include "TrendCsvViewer.h"
#include "TrendDialogs.h"
#include "TrendPicture.h"
#include "TrendPoller.h"
#include "TrendSeriesLook.h"
#include "TrendView.h"
#include "UiFont.h"
#include "WindowPlacement.h"
#include "frmMainServices.h"

namespace {

using trend::Series;

const QString kTitle = QStringLiteral("实时曲线");
const QString kAppTitle = QStringLiteral("TM48调试软件");
const QString kPortClosed = QStringLiteral("串口未打开!");
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");
const QString kRecord = QStringLiteral("记录到文件…");
const QString kStopRecording = QStringLiteral("停止记录");
const QString kOpenFailed = QStringLiteral("无法记录到文件:\n%1\n\n原因: %2");
const QString kWriteFailed = QStringLiteral("记录已停止, 无法写入文件:\n%1\n\n原因: %2");
const QString kImageFailed = QStringLiteral("无法保存图片:\n%1");
const QString kExportFailed = QStringLiteral("无法导出到文件:\n%1\n\n原因: %2");
const QString kOpenCsvFailed = QStringLiteral("无法打开CSV文件:\n%1\n\n原因: %2");
const QString kBadCsvLine = QStringLiteral("无法打开CSV文件:\n%1\n\n第 %2 行: %3");
const QString kNoValue = QStringLiteral("—");
const QString kAllGood = QStringLiteral("%1  读数正常");
const QString kMissing = QStringLiteral("%1  %2");
const QString kRecordingTo = QStringLiteral("  记录到 %1");
const QString kCounts = QStringLiteral("  应答 %1  超时 %2  错误帧 %3");
const QString kAchieved = QStringLiteral("实际 %1 s");
const QString kPictureTitle = QStringLiteral("TM48 实时曲线    站地址 %1    %2    %3");
const QString kPictureTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kCrosshairTime = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kFigures =
    QStringLiteral("当前 %1 °C    最小 %2    最大 %3    平均 %4    标准差 %5    读数 %6 个");
const QString kStatsSpan = QStringLiteral("统计范围: 所显示的 %1 至 %2");
const QString kLimitLine = QStringLiteral("%1  %2: %3 °C");
const QString kCrosshairHint = QStringLiteral("移动鼠标或按 ←/→ 键查看各采样点的读数");

constexpr double kMinIntervalS = 0.5;
constexpr double kMaxIntervalS = 3600;
constexpr double kDefaultIntervalS = 1;
constexpr double kIntervalStepS = 0.5;
constexpr int kIntervalDecimals = 1;
constexpr double kMsPerSecond = 1000;

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
// Zero marks the list entry for the whole history; redraw() tests for it before treating the
// number as a length.
constexpr qint64 kAllSpan = 0;
// How far the wheel zooms: one notch in shows this much of the span, one notch out its inverse.
constexpr qint64 kMinZoomSpanMs = 10 * 1000;
// The product is 2678400000, more than a 32-bit int holds; LL makes the last multiplication
// 64-bit, and the part before it, 2678400, still fits.
constexpr qint64 kMaxZoomSpanMs = 31 * 24 * 60 * 60 * 1000LL;
// An index into the list filled in buildUi(), so it depends on the order of the addItem calls
// there.
constexpr int kDefaultSpanEntry = 1;  // 10 min
constexpr int kReadoutDecimals = 1;
constexpr int kMeanDecimals = 2;
constexpr double kTextPt = 9;
constexpr int kInitialWidth = 900;
constexpr int kInitialHeight = 560;
constexpr double kMaxDegrees = device::kHighestRegisterDegrees;
constexpr double kDefaultLow = 0;
constexpr double kDefaultHigh = 50;

constexpr const auto& kLooks = kTrendSeriesLooks;
// A limit box at its lowest shows "无": no limit.
constexpr double kNoLimit = device::kLowestRegisterDegrees;
constexpr qreal kMarkSize = 7;

// Drops the three letters "chk" from the check box's name; the rest is the stem for the names of
// limit lines, marks and limit boxes.
QString seriesKey(std::size_t s) {
    return QString::fromLatin1(kLooks[s].box).mid(3);  // "Ch1"
}

// An absent reading becomes a dash rather than a number, so a gap is never taken for a measured
// zero.
QString degreesText(const std::optional<double>& value, int decimals = kReadoutDecimals) {
    return value ? QLocale().toString(*value, 'f', decimals) : kNoValue;
}

}  // namespace

TrendWindow::TrendWindow(QWidget& owner, PanelController& panel, const frmMainServices& services)
    : QWidget(&owner, Qt::Window), owner_(owner), panel_(panel), services_(services) {
    setObjectName(QStringLiteral("TrendWindow"));
    setWindowTitle(kTitle);
    // Closing must hide the window, not destroy it: the store, the recorder and the poller's
    // connections have to last while work goes on in the background.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The panel's face, for its texts and the plot's.
    setFont(songFont(kTextPt));
    // Dialogs supplied from outside are only borrowed; otherwise the window creates and owns the
    // Qt ones. dialogs_ is the pointer used in both cases.
    if (services_.trendDialogs) {
        dialogs_ = services_.trendDialogs;
    } else {
        ownDialogs_ = std::make_unique<QtTrendDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    arbiter_ = &panel_.arbiter();
    poller_ = &panel_.poller();

    buildUi();
    connect(poller_, &TrendPoller::sampleReady, this, &TrendWindow::pollSampled);
    connect(poller_, &TrendPoller::frameSent, this,
            [this](const Bytes& frame) { showFrame(MonitorLog::Direction::Sent, frame); });
    connect(poller_, &TrendPoller::frameReceived, this,
            [this](const Bytes& frame) { showFrame(MonitorLog::Direction::Received, frame); });
    connect(poller_, &TrendPoller::runningChanged, this, &TrendWindow::runningChanged);
    // Must follow buildUi(), whose controls it fills. Values that differ from the defaults fire
    // the same handlers as a user's change, which is how the poller gets its interval and the
    // watches their limits.
    applySettings();
    // Both signals mean the serial line is needed or going away; they differ only in the note left
    // in the history.
    connect(&panel_, &PanelController::portClosing, this,
            [this] { takeLineBack(device::SampleNote::portClosed()); });
    connect(&panel_, &PanelController::scanStarting, this,
            [this] { takeLineBack(device::SampleNote::scanStarted()); });
    redraw();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    layout->addLayout(controls);

    auto* intervalLabel = new QLabel(QStringLiteral("间隔"), this);
    intervalLabel->setObjectName(QStringLiteral("lblInterval"));
    interval_ = new QDoubleSpinBox(this);
    interval_->setObjectName(QStringLiteral("interval"));
    interval_->setRange(kMinIntervalS, kMaxIntervalS);
    interval_->setDecimals(kIntervalDecimals);
    interval_->setSingleStep(kIntervalStepS);
    interval_->setSuffix(QStringLiteral(" s"));
    interval_->setValue(kDefaultIntervalS);
    intervalLabel->setBuddy(interval_);
    // The value is rounded to whole milliseconds, 0.5 s to 500. Cycles measured at the old
    // interval say nothing about the new one, so the meter starts again.
    connect(interval_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        poller_->setInterval(int(std::lround(seconds * kMsPerSecond)));
        intervalMeter_.reset();
        showAchievedInterval();
        saveSettings();
    });
    achieved_ = new QLabel(this);
    achieved_->setObjectName(QStringLiteral("achievedInterval"));
    achieved_->setToolTip(QStringLiteral("线路跟不上所设间隔时, 实际达到的间隔"));
    achieved_->hide();

    startStop_ = new QPushButton(kStart, this);
    startStop_->setObjectName(QStringLiteral("cmdStartStop"));
    startStop_->setShortcut(QKeySequence(Qt::Key_F5));
    startStop_->setToolTip(QStringLiteral("开始或停止轮询 (F5)"));
    connect(startStop_, &QPushButton::clicked, this, &TrendWindow::toggleRunning);

    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName(QStringLiteral("cmdClear"));
    connect(clear_, &QPushButton::clicked, this, &TrendWindow::clearHistory);

    auto* spanLabel = new QLabel(QStringLiteral("显示范围"), this);
    spanLabel->setObjectName(QStringLiteral("lblSpan"));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("span"));
    // Each entry carries its span in milliseconds as item data, which redraw() reads; the text is
    // only for display.
    span_->addItem(QStringLiteral("1 分钟"), kMinuteMs);
    span_->addItem(QStringLiteral("10 分钟"), 10 * kMinuteMs);
    span_->addItem(QStringLiteral("1 小时"), kHourMs);
    span_->addItem(QStringLiteral("24 小时"), kDayMs);
    span_->addItem(QStringLiteral("全部"), kAllSpan);
    span_->setCurrentIndex(kDefaultSpanEntry);
    spanLabel->setBuddy(span_);
    // Slots run in the order they are connected. followLatest(), connected further down, comes
    // last, so the final redraw has neither zoom nor pin.
    connect(span_, &QComboBox::currentIndexChanged, this, &TrendWindow::redraw);
    connect(span_, &QComboBox::currentIndexChanged, this, &TrendWindow::saveSettings);

    follow_ = new QCheckBox(QStringLiteral("跟随最新"), this);
    follow_->setObjectName(QStringLiteral("chkFollow"));
    follow_->setToolTip(QStringLiteral("关闭后视图保持不动, 新数据照常记录; 双击曲线回到最新"));
    follow_->setChecked(true);
    // Turning this on drops the pinned end but keeps the zoomed width. Turning it off leaves an
    // existing pin alone, otherwise it freezes what is drawn now.
    connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            pinnedEndMs_.reset();
        } else if (!pinnedEndMs_) {
            pinnedEndMs_ = plot_->toMs();
            // The width is stored as a zoom as well. With the whole-history entry the span would
            // otherwise be zero, and redraw() would take the branch that ignores the pinned end.
            zoomSpanMs_ = plot_->toMs() - plot_->fromMs();
        }
        redraw();
    });
    // A span chosen from the list replaces the zoom and shows the latest.
    connect(span_, &QComboBox::currentIndexChanged, this, &TrendWindow::followLatest);

    record_ = new QPushButton(kRecord, this);
    record_->setObjectName(QStringLiteral("cmdRecord"));
    connect(record_, &QPushButton::clicked, this, &TrendWindow::toggleRecording);
    saveImage_ = new QPushButton(QStringLiteral("保存图片…"), this);
    saveImage_->setObjectName(QStringLiteral("cmdSaveImage"));
    connect(saveImage_, &QPushButton::clicked, this, &TrendWindow::saveImage);
    exportHistory_ = new QPushButton(QStringLiteral("导出历史为CSV…"), this);
    exportHistory_->setObjectName(QStringLiteral("cmdExportHistory"));
    connect(exportHistory_, &QPushButton::clicked, this, &TrendWindow::exportHistory);
    openRecording_ = new QPushButton(QStringLiteral("打开CSV…"), this);
    openRecording_->setObjectName(QStringLiteral("cmdOpenCsv"));
    openRecording_->setToolTip(QStringLiteral("在只读窗口中查看以前记录的CSV文件"));
    connect(openRecording_, &QPushButton::clicked, this, &TrendWindow::openRecording);

    for (QWidget* w : std::initializer_list<QWidget*>{
             intervalLabel, interval_, achieved_, startStop_, clear_, spanLabel, span_, follow_,
             record_, saveImage_, exportHistory_, openRecording_})
        controls->addWidget(w);
    controls->addStretch();

    // The window is both the parent of the chart view and the filter for its events.
    plot_ = std::make_unique<TrendPlot>(this, this, kTextPt);
    for (std::size_t s = 0; s < kLooks.size(); ++s) {
        // The loop goes over the addresses of the two members so that it can assign them, and
        // comparing the address tells the low line from the high one.
        for (QLineSeries** line : {&lowLine_[s], &highLine_[s]}) {
            *line = new QLineSeries(plot_->chart());
            (*line)->setObjectName(seriesKey(s) + (line == &lowLine_[s]
                                                       ? QStringLiteral("LowLimit")
                                                       : QStringLiteral("HighLimit")));
            (*line)->setPen(QPen(kLooks[s].colour, 1, Qt::DashLine));
        }
        marks_[s] = new QScatterSeries(plot_->chart());
        marks_[s]->setObjectName(seriesKey(s) + QStringLiteral("Marks"));
        marks_[s]->setMarkerSize(kMarkSize);
        marks_[s]->setColor(kLooks[s].colour);
        marks_[s]->setBorderColor(kLooks[s].colour);
        for (QXYSeries* series :
             std::initializer_list<QXYSeries*>{lowLine_[s], highLine_[s], marks_[s]})
            plot_->addSeries(series);
    }
    crosshairReadout_ = new QLabel(kCrosshairHint, this);
    crosshairReadout_->setObjectName(QStringLiteral("crosshairReadout"));
    crosshairReadout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(crosshairReadout_);
    layout->addWidget(plot_->view(), 1);

    // The figures below are over the span shown, which this names.
    statsSpan_ = new QLabel(this);
    statsSpan_->setObjectName(QStringLiteral("statsSpan"));
    layout->addWidget(statsSpan_);
    auto* figures = new QGridLayout;
    layout->addLayout(figures);
    for (int s = 0; s < trend::kSeriesCount; ++s) {
        const TrendSeriesLook& look = kLooks[std::size_t(s)];
        auto* box = new QCheckBox(QString::fromUtf8(look.name), this);
        box->setObjectName(QString::fromLatin1(look.box));
        // Set before the signal is connected. redraw() reads the boxes, readouts and limits of all
        // series, and the rows after this one do not exist yet. The limit boxes below are given
        // their start value before connecting for the same reason.
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, look.colour);
        box->setPalette(palette);
        connect(box, &QCheckBox::toggled, this, &TrendWindow::redraw);
        connect(box, &QCheckBox::toggled, this, &TrendWindow::saveSettings);
        auto* readout = new QLabel(this);
        readout->setObjectName(QString::fromLatin1(look.readout));
        readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addWidget(box, s, 0);
        figures->addWidget(readout, s, 1);
        // An optional low and high limit: lines on the plot, marks and a note when crossed.
        int column = 2;
        // Low comes first, so a row holds the check box, the figures, the low label and box, then
        // the high label and box, in columns 0 to 5.
        for (const bool high : {false, true}) {
            auto* label = new QLabel(high ? QStringLiteral("上限") : QStringLiteral("下限"), this);
            auto* limit = new QDoubleSpinBox(this);
            limit->setObjectName((high ? QStringLiteral("highLimit") : QStringLiteral("lowLimit")) +
                                 seriesKey(std::size_t(s)));
            limit->setRange(kNoLimit, kMaxDegrees);
            limit->setDecimals(kReadoutDecimals);
            limit->setSuffix(QStringLiteral(" °C"));
            limit->setSpecialValueText(QStringLiteral("无"));
            limit->setValue(kNoLimit);
            connect(limit, &QDoubleSpinBox::valueChanged, this, &TrendWindow::limitsChanged);
            label->setBuddy(limit);
            (high ? highLimit_ : lowLimit_)[std::size_t(s)] = limit;
            figures->addWidget(label, s, column++);
            figures->addWidget(limit, s, column++);
        }
        shown_[std::size_t(s)] = box;
        readout_[std::size_t(s)] = readout;
    }
    figures->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    // The value axis: fitted to the readings, or fixed to a range typed in.
    fixedRange_ = new QCheckBox(QStringLiteral("固定纵轴"), this);
    fixedRange_->setObjectName(QStringLiteral("chkFixedRange"));
    fixedRange_->setToolTip(QStringLiteral("纵轴固定为所填范围, 不随读数缩放"));
    fixedLow_ = new QDoubleSpinBox(this);
    fixedLow_->setObjectName(QStringLiteral("fixedLow"));
    fixedHigh_ = new QDoubleSpinBox(this);
    fixedHigh_->setObjectName(QStringLiteral("fixedHigh"));
    // The lower bound is the negative of the highest, so a typed axis may start well below the
    // readings.
    for (QDoubleSpinBox* box : {fixedLow_, fixedHigh_}) {
        box->setRange(-kMaxDegrees, kMaxDegrees);
        box->setDecimals(kReadoutDecimals);
        box->setSuffix(QStringLiteral(" °C"));
        connect(box, &QDoubleSpinBox::valueChanged, this, &TrendWindow::valueRangeChanged);
    }
    // The boxes are already connected, so a changed value runs redraw() here. Plot, series boxes,
    // readouts, limit boxes and the fixed-range check box must therefore exist by now.
    fixedLow_->setValue(AppSettings::Trend::kDefaultFixedLow);
    fixedHigh_->setValue(AppSettings::Trend::kDefaultFixedHigh);
    connect(fixedRange_, &QCheckBox::toggled, this, &TrendWindow::valueRangeChanged);
    auto* rangeTo = new QLabel(QStringLiteral("至"), this);
    rangeTo->setObjectName(QStringLiteral("lblFixedTo"));
    beep_ = new QCheckBox(QStringLiteral("越限时响铃"), this);
    beep_->setObjectName(QStringLiteral("chkBeep"));
    connect(beep_, &QCheckBox::toggled, this, &TrendWindow::saveSettings);
    monitorFrames_ = new QCheckBox(QStringLiteral("轮询帧写入监视窗"), this);
    monitorFrames_->setObjectName(QStringLiteral("chkMonitorFrames"));
    // Not among the saved settings: it is off whenever the window is created.
    monitorFrames_->setChecked(false);
    bottom->addWidget(status_, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{fixedRange_, fixedLow_, rangeTo, fixedHigh_})
        bottom->addWidget(w);
    bottom->addWidget(beep_);
    bottom->addWidget(monitorFrames_);

    resize(kInitialWidth, kInitialHeight);
}

// Fills the controls from the stored settings. The setters fire change handlers that try to save;
// settingsApplied_ is still false then, so no half-loaded mixture is written over the stored
// values.
void TrendWindow::applySettings() {
    const AppSettings::Trend kept =
        AppSettings(services_.settingsApplication)
            .trend(TrendPoller::kMinIntervalMs, TrendPoller::kMaxIntervalMs, span_->count());
    // Dividing by a double keeps the fraction: 1500 ms becomes 1.5 s.
    interval_->setValue(kept.intervalMs / kMsPerSecond);
    span_->setCurrentIndex(kept.spanPosition);
    for (std::size_t s = 0; s < shown_.size(); ++s) shown_[s]->setChecked(kept.shown[s]);
    fixedLow_->setValue(kept.fixedLow);
    fixedHigh_->setValue(kept.fixedHigh);
    fixedRange_->setChecked(kept.fixedRange);
    for (std::size_t s = 0; s < shown_.size(); ++s) {
        // A limit that was not stored puts the box at its lowest value, which limitsOf() reads
        // back as no limit.
        lowLimit_[s]->setValue(kept.lowLimits[s].value_or(kNoLimit));
        highLimit_[s]->setValue(kept.highLimits[s].value_or(kNoLimit));
    }
    beep_->setChecked(kept.beepOnLimit);
    folder_ = kept.folder;
    keptGeometry_ = kept.geometry;
    // Last on purpose: the folder and geometry above are plain members, and a save made before
    // they were set would store them without their loaded values.
    settingsApplied_ = true;
}

// Gathers the current state of the controls and stores it as a whole, so a handler need not say
// which setting changed.
void TrendWindow::saveSettings() const {
    if (!settingsApplied_) return;
    AppSettings::Trend trend;
    trend.intervalMs = int(std::lround(interval_->value() * kMsPerSecond));
    trend.spanPosition = span_->currentIndex();
    for (std::size_t s = 0; s < shown_.size(); ++s) trend.shown[s] = shown_[s]->isChecked();
    trend.fixedRange = fixedRange_->isChecked();
    for (std::size_t s = 0; s < shown_.size(); ++s) {
        const trend::Limits limits = limitsOf(s);
        trend.lowLimits[s] = limits.low;
        trend.highLimits[s] = limits.high;
    }
    trend.beepOnLimit = beep_->isChecked();
    // The two ends may be typed in either order: 50 and 10 are stored as low 10 and high 50.
    trend.fixedLow = std::min(fixedLow_->value(), fixedHigh_->value());
    trend.fixedHigh = std::max(fixedLow_->value(), fixedHigh_->value());
    trend.folder = folder_;
    // Until the window has been placed its geometry means nothing to the user, so the loaded one
    // is passed through unchanged.
    trend.geometry = placed_ ? saveGeometry() : keptGeometry_;
    AppSettings(services_.settingsApplication).setTrend(trend);
}

// Called once a path is chosen and before the file is used, so the folder is kept even if opening
// or writing then fails.
void TrendWindow::rememberFolder(const QString& path) {
    folder_ = QFileInfo(path).absolutePath();
    saveSettings();
}

void TrendWindow::place() {
    // Where it was last, else beside the main window; on the screen either way.
    const QScreen* screen = owner_.screen() ? owner_.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    // An empty or unusable stored geometry falls through to the placement beside the main window.
    // A restored one is still adjusted, as the screen it was saved on may have changed.
    if (!keptGeometry_.isEmpty() && restoreGeometry(keptGeometry_)) {
        setGeometry(WindowPlacement::keptOn(geometry(), available));
        return;
    }
    const QRect frame =
        WindowPlacement::beside(owner_.frameGeometry(), frameGeometry().size(), available);
    // The frame includes the title bar and borders; the geometry is what lies within them.
    const QSize decoration = frameGeometry().size() - size();
    // resize() takes the size without decoration while move() takes the corner of the frame, hence
    // the subtraction for one and not the other.
    resize(frame.size() - decoration);
    move(frame.topLeft());
}

void TrendWindow::showEvent(QShowEvent* event) {
    // Placed on the first show only; later shows leave the window where the user put it.
    if (!placed_) {
        place();
        placed_ = true;
    }
    QWidget::showEvent(event);
}

void TrendWindow::hideEvent(QHideEvent* event) {
    // Hiding is how this window closes, so its last position and size are stored here.
    saveSettings();
    QWidget::hideEvent(event);
}

// The button's handler. Stopping needs no open port; starting without one shows a message, where
// resume() would just return.
void TrendWindow::toggleRunning() {
    if (poller_->isRunning()) {
        poller_->stop();
        return;
    }
    if (!panel_.portOpen()) {
        services_.messages->show(kPortClosed, kAppTitle, MessageBoxes::Icon::Information);
        return;
    }
    resume();
}

// Starts polling quietly: a running poller or a closed port makes it do nothing, so callers need
// not check first. The interval is read from the box at the moment of starting.
void TrendWindow::resume() {
    if (poller_->isRunning() || !panel_.portOpen()) return;
    poller_->start(int(std::lround(interval_->value() * kMsPerSecond)));
}

// Driven by the poller's signal and not by the click, so the button is right whatever started or
// stopped the polling.
void TrendWindow::runningChanged(bool running) {
    // Without this the pause between two runs would be measured as one very long cycle.
    if (running) intervalMeter_.reset();
    showAchievedInterval();
    startStop_->setText(running ? kStop : kStart);
    // The text change drops nothing, but keep F5 bound whatever the style does with mnemonics.
    startStop_->setShortcut(QKeySequence(Qt::Key_F5));
}

// Only polled samples are timed. The closing entry made by takeLineBack() goes straight to
// appendSample(), so it does not count as a cycle.
void TrendWindow::pollSampled(const device::TemperatureSample& sample) {
    intervalMeter_.cycleStarted(sample.time.toMSecsSinceEpoch());
    showAchievedInterval();
    appendSample(sample);
}

// The label is visible only while polling runs and the meter reports a shortfall; a measured 1500
// ms then reads as 1.5 s.
void TrendWindow::showAchievedInterval() {
    const auto shortfall =
        poller_->isRunning() ? intervalMeter_.shortfallMs(poller_->interval()) : std::nullopt;
    achieved_->setVisible(shortfall.has_value());
    if (shortfall)
        achieved_->setText(kAchieved.arg(QLocale().toString(*shortfall / kMsPerSecond, 'f', 1)));
}

void TrendWindow::takeLineBack(const QString& cause) {
    // Read before abandon(), since afterwards it would no longer tell whether a run was cut short.
    // Without a run there is nothing to explain and no entry is added.
    const bool wasRunning = poller_->isRunning();
    poller_->abandon();
    if (!wasRunning) return;
    // Says why the readings end, on screen and in the file, instead of a stale "读数正常".
    device::TemperatureSample ended;
    ended.time = QDateTime::currentDateTime();
    ended.note = cause;
    appendSample(ended);
}

// Asks only when there is something to lose. The axis range is forgotten so that the next readings
// are fitted afresh, and the crosshair goes because its sample no longer exists. An open recording
// is not touched.
void TrendWindow::clearHistory() {
    if (!store_.empty() && !dialogs_->confirmClear(this)) return;
    store_.clear();
    shownAxis_.reset();
    hideCrosshair();
    redraw();
}

// The one way in for live samples. The order matters: the limit check may add to the note, so it
// runs on a copy before that copy is stored, recorded and shown.
void TrendWindow::appendSample(const device::TemperatureSample& taken) {
    device::TemperatureSample sample = taken;
    noteLimitCrossings(sample);
    store_.append(sample);
    if (recorder_.isOpen()) {
        // A failed write ends the recording but not the polling; the sample is already in the
        // store. As the recorder is closed by then, the status line below does not name the file.
        if (const auto failure = recorder_.write(sample)) stopRecording(*failure);
    }
    showStatus(sample);
    redraw();
}

// The lowest value of a box stands for "none", so the comparison is strict and that exact
// temperature cannot serve as a limit.
trend::Limits TrendWindow::limitsOf(std::size_t s) const {
    trend::Limits limits;
    if (lowLimit_[s]->value() > kNoLimit) limits.low = lowLimit_[s]->value();
    if (highLimit_[s]->value() > kNoLimit) limits.high = highLimit_[s]->value();
    return limits;
}

// The watches judge new samples, while the redraw applies the limits to the samples already drawn.
// The axis range is reset because limits count towards it.
void TrendWindow::limitsChanged() {
    for (std::size_t s = 0; s < watches_.size(); ++s) watches_[s].setLimits(limitsOf(s));
    shownAxis_.reset();
    redraw();
    saveSettings();
}

// Runs each reading through its series' watch and handles only the crossings reported. The three
// arrays share one order, ch1, ch2, module, which must match the order of kLooks.
void TrendWindow::noteLimitCrossings(device::TemperatureSample& sample) {
    const std::array<std::optional<double>, trend::kSeriesCount> readings{sample.ch1, sample.ch2,
                                                                          sample.module};
    // Gathered over the series so that a sample crossing several limits beeps once; coming back
    // within the limits is noted but silent.
    bool beyond = false;
    for (std::size_t s = 0; s < readings.size(); ++s) {
        const auto side = watches_[s].take(readings[s]);
        if (!side) continue;
        const QString series = QString::fromLatin1(kLooks[s].noteName);
        QString cause;
        switch (*side) {
            case trend::LimitSide::Above:
                cause = device::SampleNote::aboveHighLimit(series);
                beyond = true;
                break;
            case trend::LimitSide::Below:
                cause = device::SampleNote::belowLowLimit(series);
                beyond = true;
                break;
            case trend::LimitSide::Within:
                cause = device::SampleNote::withinLimits(series);
                break;
        }
        // Once a crossing: a note in the file and a line in the monitor.
        device::SampleNote::append(sample.note, cause);
        // The note keeps the cause in its stored form, while the monitor line shows the form meant
        // for reading.
        panel_.showLine(kLimitLine.arg(sample.time.toString(kCrosshairTime),
                                       device::SampleNote::shown(cause), degreesText(readings[s])));
    }
    if (beyond && beep_->isChecked()) QApplication::beep();
}

// Adds earlier samples to the store alone: they pass no limit watch, sound no beep and are not
// recorded. The single redraw at the end avoids drawing once per sample.
void TrendWindow::loadHistory(const std::vector<device::TemperatureSample>& samples) {
    for (const auto& sample : samples) store_.append(sample);
    if (!samples.empty()) showStatus(samples.back());
    redraw();
}

// Choosing a different entry fires the same slots as a user's choice, so zoom and pin are dropped
// too.
void TrendWindow::setSpanEntry(int entry) {
    span_->setCurrentIndex(entry);
}

void TrendWindow::showStatus(const device::TemperatureSample& sample) {
    const QString time = sample.time.toString(QStringLiteral("HH:mm:ss"));
    // An empty note means a good reading; otherwise the note replaces the "normal" text. The
    // poller's counts are added in both cases.
    QString text = sample.note.isEmpty()
                       ? kAllGood.arg(time)
                       : kMissing.arg(time, device::SampleNote::shown(sample.note));
    const TrendPoller::LineCounts& counts = poller_->counts();
    text += kCounts.arg(counts.replies).arg(counts.timeouts).arg(counts.badFrames);
    if (recorder_.isOpen()) text += kRecordingTo.arg(QDir::toNativeSeparators(recorder_.path()));
    status_->setText(text);
}

void TrendWindow::showFrame(MonitorLog::Direction direction, const Bytes& frame) {
    if (!monitorFrames_->isChecked()) return;
    if (direction == MonitorLog::Direction::Sent)
        panel_.showSent(frame);
    else
        panel_.showReceived(frame);
}

// The same button stops an open recording or starts a new one, decided by the recorder's state and
// not by the button's text.
void TrendWindow::toggleRecording() {
    if (recorder_.isOpen()) {
        recorder_.close();
        record_->setText(kRecord);
        return;
    }
    const QString path = dialogs_->recordingFile(this, AppSettings::folderOrDocuments(folder_));
    if (path.isEmpty()) return;
    rememberFolder(path);
    auto mode = device::CsvRecorder::Mode::Replace;
    const QFileInfo info(path);
    // A missing or empty file has nothing to lose, so the question is left out and Replace stands.
    if (info.exists() && info.size() > 0) {
        switch (dialogs_->askExisting(this, path)) {
            case TrendDialogs::ExistingFile::Append:
                mode = device::CsvRecorder::Mode::Append;
                break;
            case TrendDialogs::ExistingFile::Replace:
                break;
            case TrendDialogs::ExistingFile::Cancel:
                // Returns before the recorder is opened, so the existing file is left as it is.
                return;
        }
    }
    if (const auto failure = recorder_.open(path, mode)) {
        // Closed after a failed open so that isOpen() is false for the next sample and the next
        // click. The button still offers to record, as its text changes only on success.
        recorder_.close();
        services_.messages->show(kOpenFailed.arg(QDir::toNativeSeparators(path), *failure),
                                 kAppTitle, MessageBoxes::Icon::Information);
        return;
    }
    record_->setText(kStopRecording);
}

void TrendWindow::stopRecording(const QString& failure) {
    // The path is taken before close(), so the message does not depend on what a closed recorder
    // reports.
    const QString path = recorder_.path();
    recorder_.close();
    // The state is put right before the message appears, so a sample arriving while it is up is
    // not written to the failed file.
    record_->setText(kRecord);
    services_.messages->show(kWriteFailed.arg(QDir::toNativeSeparators(path), failure), kAppTitle,
                             MessageBoxes::Icon::Information);
}

void TrendWindow::saveImage() {
    const QString path = dialogs_->imageFile(this, AppSettings::folderOrDocuments(folder_));
    if (path.isEmpty()) return;
    rememberFolder(path);
    const QString range =
        QStringLiteral("%1 至 %2")
            .arg(QDateTime::fromMSecsSinceEpoch(plot_->fromMs()).toString(kPictureTime),
                 QDateTime::fromMSecsSinceEpoch(plot_->toMs()).toString(kPictureTime));
    const QString title =
        kPictureTitle.arg(panel_.stationText().trimmed(), panel_.portName(), range);
    std::vector<TrendPicture::Entry> legend;
    for (std::size_t s = 0; s < shown_.size(); ++s) {
        // Hidden series are left out of the legend, as they are absent from the plot. The figures
        // are copied from the readouts, so picture and screen agree.
        if (!shown_[s]->isChecked()) continue;
        legend.push_back(
            {kLooks[s].colour, QString::fromUtf8(kLooks[s].name), readout_[s]->text()});
    }
    TrendPicture picture(title, std::move(legend), *plot_->view());
    const bool saved = picture.save(path);
    // Kept on failure as well; the picture is a local object and its list would be gone on return.
    pictureTexts_ = picture.drawnTexts();
    if (!saved)
        services_.messages->show(kImageFailed.arg(QDir::toNativeSeparators(path)), kAppTitle,
                                 MessageBoxes::Icon::Information);
}

void TrendWindow::exportHistory() {
    const QString path = dialogs_->exportFile(this, AppSettings::folderOrDocuments(folder_));
    if (path.isEmpty()) return;
    rememberFolder(path);
    // The whole store goes to the file, whatever span or series the plot shows at the moment.
    if (const auto failure = trend::exportHistoryCsv(store_, path))
        services_.messages->show(kExportFailed.arg(QDir::toNativeSeparators(path), *failure),
                                 kAppTitle, MessageBoxes::Icon::Information);
}

void TrendWindow::openRecording() {
    const QString path = dialogs_->recordingToOpen(this, AppSettings::folderOrDocuments(folder_));
    if (path.isEmpty()) return;
    rememberFolder(path);
    // A week's file takes a second or two to read.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    trend::RecordedRun run = trend::readRecordingFile(path);
    // The cursor is restored before the result is examined, so a message box does not appear under
    // a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (!run.ok()) {
        // A positive line number means the trouble lies in that row, which the message then names;
        // otherwise the problem concerns the file as a whole.
        const QString text = run.badLine > 0
                                 ? kBadCsvLine.arg(QDir::toNativeSeparators(path),
                                                   QString::number(run.badLine), run.problem)
                                 : kOpenCsvFailed.arg(QDir::toNativeSeparators(path), run.problem);
        services_.messages->show(text, kAppTitle, MessageBoxes::Icon::Information);
        return;
    }
    // A window of its own, so the live plot goes on beside the past run.
    auto* viewer = new TrendCsvViewer(std::move(run), path, this);
    viewer->show();
}

void TrendWindow::redraw() {
    // A zoomed width takes precedence over the list entry; zero in zoomSpanMs_ means there is no
    // zoom.
    const qint64 span = zoomSpanMs_ > 0 ? zoomSpanMs_ : span_->currentData().toLongLong();
    qint64 toMs = 0;
    qint64 fromMs = 0;
    if (store_.empty()) {
        // With no samples the axis ends at the present moment, and the whole-history entry falls
        // back to one minute.
        toMs = QDateTime::currentMSecsSinceEpoch();
        fromMs = toMs - (span == kAllSpan ? kMinuteMs : span);
    } else if (span == kAllSpan) {
        fromMs = store_.times().front();
        // At least a minute wide: samples covering 20 s are shown on a 60 s axis, and a single
        // sample does not give an empty span.
        toMs = std::max(store_.times().back(), fromMs + kMinuteMs);
    } else {
        // Ends at the pin or at the latest sample. With the latest at 12:00:00 and ten minutes
        // chosen, the view starts at 11:50:00.
        toMs = pinnedEndMs_ ? *pinnedEndMs_ : store_.times().back();
        fromMs = toMs - span;
    }
    std::array<bool, trend::kSeriesCount> shown{};
    for (std::size_t s = 0; s < shown.size(); ++s) shown[s] = shown_[s]->isChecked();
    // Must come first: drawLimits() reads the points drawn here, and the crosshair is placed by
    // the span recorded here.
    plot_->show(store_, fromMs, toMs, shown);
    for (std::size_t s = 0; s < shown.size(); ++s) drawLimits(s, fromMs, toMs);
    updateReadout(fromMs, toMs);
    if (crosshair_.isSet()) showCrosshair();
}

// Passes the end of the zoomed span to pinViewEnd(), which holds it to the data. With data and
// view from 0 to 600000 ms and the pointer at 150000, a notch in gives 30000 to 510000; that end
// lies before the latest sample, so following stops.
void TrendWindow::zoomAt(double chartX, bool in) {
    if (store_.empty()) return;
    const auto [from, span] = plot_->zoomedAt(chartX, in, kMinZoomSpanMs, kMaxZoomSpanMs);
    zoomSpanMs_ = span;
    pinViewEnd(from + span);
}

void TrendWindow::pinViewEnd(qint64 endMs) {
    // Back as far as the first sample, forward up to the latest, where the view follows again.
    if (zoomSpanMs_ <= 0) zoomSpanMs_ = std::max<qint64>(plot_->toMs() - plot_->fromMs(), 1);
    const qint64 latest = store_.empty() ? endMs : store_.times().back();
    const qint64 earliest = store_.empty() ? endMs : store_.times().front();
    if (endMs >= latest) {
        pinnedEndMs_.reset();
    } else {
        // The right edge stops at the first sample, so that sample at least stays in the view.
        pinnedEndMs_ = std::max(endMs, earliest);
    }
    // Blocked so that the box mirrors the state without running its own handler, which would
    // redraw a second time.
    const QSignalBlocker quiet(follow_);
    follow_->setChecked(!pinnedEndMs_);
    redraw();
}

// Drops both zoom and pin, so the view returns to the list entry's span, ending at the latest
// sample.
void TrendWindow::followLatest() {
    zoomSpanMs_ = 0;
    pinnedEndMs_.reset();
    const QSignalBlocker quiet(follow_);
    follow_->setChecked(true);
    redraw();
}

// Returns true for events used up here, which are double clicks, wheel turns and the three keys.
// Presses, moves, releases and leaving are acted upon but still passed on to the chart view.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_->view()->viewport()) {
        const auto chartPoint = [this](const QPointF& viewPos) {
            return plot_->chartPoint(viewPos);
        };
        if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF at = chartPoint(mouse->position());
            const QRectF plot = plot_->chart()->plotArea();
            // The held button is checked as well as the stored start, so a release that was missed
            // does not leave the view stuck to the mouse. While dragging, the crosshair is not
            // moved.
            if (dragStartX_ && (mouse->buttons() & Qt::LeftButton) && plot.width() > 0) {
                pinViewEnd(dragStartEndMs_ + plot_->dragShiftMs(*dragStartX_, at.x()));
            } else if (plot.width() > 0 && plot.contains(at)) {
                crosshairAtTime(plot_->timeAtX(at.x()));
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Position and view end are both kept from the press. Later moves are measured
                // from them and not from the previous move, so rounding does not add up along the
                // drag.
                dragStartX_ = chartPoint(mouse->position()).x();
                dragStartEndMs_ = plot_->toMs();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            dragStartX_.reset();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // The second press has no part in a drag, so any stored start is dropped before the
            // view jumps.
            dragStartX_.reset();
            followLatest();
            return true;
        } else if (event->type() == QEvent::Wheel) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            // A purely sideways turn does not zoom, but it is consumed like the others.
            if (wheel->angleDelta().y() != 0)
                zoomAt(chartPoint(wheel->position()).x(), wheel->angleDelta().y() > 0);
            return true;
        } else if (event->type() == QEvent::Leave) {
            hideCrosshair();
        }
    } else if (watched == plot_->view() && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Left:
                crosshairStep(-1);
                return true;
            case Qt::Key_Right:
                crosshairStep(1);
                return true;
            case Qt::Key_Escape:
                hideCrosshair();
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TrendWindow::crosshairAtTime(qint64 msSinceEpoch) {
    if (store_.empty()) return;
    // Snaps to the nearest sample, so the readout shows values actually taken and not ones
    // interpolated between them.
    crosshair_.set(store_, store_.indexNearest(msSinceEpoch));
    showCrosshair();
}

void TrendWindow::crosshairStep(int samples) {
    if (store_.empty()) return;
    if (const auto at = crosshair_.index(store_)) {
        // Worked out as signed: stepping left from index 0 gives -1, which the clamp returns to 0,
        // where an unsigned index would wrap to a huge value.
        const qint64 moved = qint64(*at) + samples;
        crosshair_.set(store_,
                       std::size_t(std::clamp<qint64>(moved, 0, qint64(store_.size()) - 1)));
    } else {
        // The first key press takes the latest sample in view.
        const std::size_t end = store_.indexAtOrAfter(plot_->toMs() + 1);
        // The search finds the first sample after the view, so the one before it is the last in
        // view. With samples at 1000, 2000 and 3000 and the view ending at 2000, index 2 is found
        // and 1 is used. If none lies at or before the end, the first sample is taken.
        crosshair_.set(store_, end > 0 ? end - 1 : 0);
    }
    showCrosshair();
}

// Looks the sample up anew each time, since redraw() calls this after the store may have changed.
// The line is placed even if the sample is out of view; the plot then hides it while the text
// stays.
void TrendWindow::showCrosshair() {
    // Its sample may have gone with the oldest part of the history.
    const auto at = crosshair_.index(store_);
    if (!at) {
        hideCrosshair();
        return;
    }
    const device::TemperatureSample sample = store_.sample(*at);
    QStringList parts{sample.time.toString(kCrosshairTime)};
    const std::array<std::optional<double>, trend::kSeriesCount> values{sample.ch1, sample.ch2,
                                                                        sample.module};
    for (std::size_t s = 0; s < values.size(); ++s) {
        // Only checked series are read out; a checked one without a reading shows a dash.
        if (!shown_[s]->isChecked()) continue;
        parts << QStringLiteral("%1 %2 °C")
                     .arg(QString::fromUtf8(kLooks[s].name), degreesText(values[s]));
    }
    crosshairReadout_->setText(parts.join(QStringLiteral("    ")));
    plot_->placeCrosshair(store_.times()[*at]);
}

// Forgets the sample as well as hiding the line; otherwise the next redraw would bring it back.
void TrendWindow::hideCrosshair() {
    crosshair_.reset();
    plot_->placeCrosshair(std::nullopt);
    crosshairReadout_->setText(kCrosshairHint);
}

// Relies on plot_->show() having drawn the same span just before, as the marks come from its
// points and not from the store.
void TrendWindow::drawLimits(std::size_t s, qint64 fromMs, qint64 toMs) {
    const trend::Limits limits = limitsOf(s);
    const bool shown = shown_[s]->isChecked();
    const auto drawLine = [&](QLineSeries* line, const std::optional<double>& limit) {
        if (!shown || !limit) {
            // Clearing only a line that has points avoids a needless chart update on each redraw.
            if (line->count() > 0) line->clear();
            return;
        }
        // Two points, one at either edge of the view, make the level line; it is set anew whenever
        // the span moves.
        line->replace(QList<QPointF>{{double(fromMs), *limit}, {double(toMs), *limit}});
    };
    drawLine(lowLine_[s], limits.low);
    drawLine(highLine_[s], limits.high);
    // The readings beyond a limit are marked; the drawn points hold every column's extremes,
    // so no excursion goes unmarked however long the span.
    QList<QPointF> beyond;
    if (shown && (limits.low || limits.high)) {
        // A watch of its own, used only to judge single points, leaves the state of the members
        // that follow the live samples undisturbed.
        trend::LimitWatch judge;
        judge.setLimits(limits);
        for (const QList<QPointF>& line : plot_->drawn(s)) {
            for (const QPointF& point : line) {
                const auto side = judge.sideOf(point.y());
                if (side && *side != trend::LimitSide::Within) beyond.append(point);
            }
        }
    }
    // Skipped when there were no marks and there are none now, the usual case without limits.
    if (!beyond.isEmpty() || marks_[s]->count() > 0) marks_[s]->replace(beyond);
}

// Works out figures for all series over the span, hidden ones included, but lets only the checked
// ones shape the value axis.
void TrendWindow::updateReadout(qint64 fromMs, qint64 toMs) {
    statsSpan_->setText(
        kStatsSpan.arg(QDateTime::fromMSecsSinceEpoch(fromMs).toString(kPictureTime),
                       QDateTime::fromMSecsSinceEpoch(toMs).toString(kPictureTime)));
    // Started the wrong way round so that the first real minimum and maximum replace them. If low
    // is still above high afterwards, no shown series had a reading.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int s = 0; s < trend::kSeriesCount; ++s) {
        const auto stats = trend::statistics(store_, Series(s), fromMs, toMs);
        // The first arg() fills the five texts at once; the count then takes the sixth place.
        readout_[std::size_t(s)]->setText(kFigures
                                              .arg(degreesText(trend::current(store_, Series(s))),
                                                   degreesText(stats.min), degreesText(stats.max),
                                                   degreesText(stats.mean, kMeanDecimals),
                                                   degreesText(stats.deviation, kMeanDecimals))
                                              .arg(stats.readings));
        if (shown_[std::size_t(s)]->isChecked() && stats.min && stats.max) {
            low = std::min(low, *stats.min);
            high = std::max(high, *stats.max);
            // A limit stays in sight with the readings it watches.
            const trend::Limits limits = limitsOf(std::size_t(s));
            for (const auto& limit : {limits.low, limits.high}) {
                if (!limit) continue;
                // Readings from 20 to 25 with a high limit of 30 give a range from 20 to 30.
                low = std::min(low, *limit);
                high = std::max(high, *limit);
            }
        }
    }
    if (low > high) {
        low = kDefaultLow;
        high = kDefaultHigh;
    }
    const trend::AxisRange range =
        fixedRange_->isChecked() ? trend::fixedValueAxis(fixedLow_->value(), fixedHigh_->value())
                                 : trend::keptValueAxis(shownAxis_, low, high);
    // With both ends unchanged the axis is left alone, sparing the chart a new layout on each
    // sample.
    if (shownAxis_ && range.low == shownAxis_->low && range.high == shownAxis_->high) return;
    shownAxis_ = range;
    plot_->showValueRange(range);
}

void TrendWindow::valueRangeChanged() {
    // The axis is chosen afresh: a range typed in, or one fitted to the readings again.
    shownAxis_.reset();
    redraw();
    saveSettings();
}

void TrendWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The plot's width decides the number of columns and the time ticks, and the crosshair sits at
    // a pixel position, so all of them are worked out again.
    redraw();
}

// Sets the flag first, so closeEvent() skips the question and stops polling and recording
// outright.
void TrendWindow::closeForExit() {
    closingForExit_ = true;
    close();
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    // Asked only when something is running. The answer to stop, an idle window and an exit all
    // take the common path below.
    if (!closingForExit_ && (poller_->isRunning() || recorder_.isOpen())) {
        switch (dialogs_->askCloseWhileBusy(this, recorder_.isOpen())) {
            case TrendDialogs::BusyClose::KeepInBackground:
                event->accept();  // the window only hides; polling and recording go on
                return;
            case TrendDialogs::BusyClose::Cancel:
                event->ignore();
                return;
            case TrendDialogs::BusyClose::Stop:
                break;
        }
    }
    stopPollingAndRecording();
    event->accept();
}

void TrendWindow::stopPollingAndRecording() {
    // The history stays for the next look.
    poller_->stop();
    if (recorder_.isOpen()) {
        recorder_.close();
        // The text is reset by hand because no signal reports the recorder closing, unlike the
        // start button, which follows the poller.
        record_->setText(kRecord);
    }
}
