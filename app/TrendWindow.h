#pragma once

#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "IntervalMeter.h"
#include "LimitWatch.h"
#include "MonitorLog.h"
#include "SampleCsv.h"
#include "SampleCursor.h"
#include "TemperatureSample.h"
#include "TrendPlot.h"
#include "TrendStore.h"
#include "TrendView.h"

class QChartView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QPushButton;

class LineArbiter;
class TrendDialogs;
class TrendPoller;
class PanelController;
struct frmMainServices;

// "实时曲线": polls the module's three temperatures, plots them against local time, shows
// each series' figures over the visible span and records the samples to a CSV file.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    // Opens beside `owner`, over the line the panel controller shares with the panel.
    TrendWindow(QWidget& owner, PanelController& panel, const frmMainServices& services);
    ~TrendWindow() override;

    // Takes one sample into the history, the recording, the readout and the plot.
    void appendSample(const device::TemperatureSample& sample);
    // Takes many samples into the history at once (no recording), then draws once.
    void loadHistory(const std::vector<device::TemperatureSample>& samples);
    // Shows the given visible-span entry (0: 1 min ... 4: all).
    void setSpanEntry(int entry);
    // Draws the visible span again from the history.
    void redraw();

    const trend::TrendStore& store() const { return store_; }
    LineArbiter& arbiter() const { return *arbiter_; }
    TrendPoller& poller() const { return *poller_; }
    QChartView* chartView() const { return plot_->view(); }
    // The texts drawn in the last picture saved: its title and legend.
    const QStringList& pictureTexts() const { return pictureTexts_; }
    // The sample under the crosshair, none while it is off.
    std::optional<std::size_t> crosshairSample() const { return crosshair_.index(store_); }
    bool isRecording() const { return recorder_.isOpen(); }
    // Closes without asking: polling and recording end (the tool is quitting).
    void closeForExit();
    // Starts polling again at the window's interval, as 开始 does, when it is stopped and the
    // port is open (after the window reopened the port to follow the module).
    void resume();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(class QCloseEvent* event) override;
    void showEvent(class QShowEvent* event) override;
    void hideEvent(class QHideEvent* event) override;
    void resizeEvent(class QResizeEvent* event) override;

private:
    void buildUi();
    void applySettings();
    void saveSettings() const;
    void place();
    void rememberFolder(const QString& path);
    void toggleRunning();
    // "关闭" or a scan: polling stops and does not resume; `cause` goes in a note row.
    void takeLineBack(const QString& cause);
    void stopPollingAndRecording();
    void clearHistory();
    void toggleRecording();
    void stopRecording(const QString& failure);
    void saveImage();
    void exportHistory();
    void openRecording();
    void showFrame(MonitorLog::Direction direction, const Bytes& frame);
    void showStatus(const device::TemperatureSample& sample);
    void updateReadout(qint64 fromMs, qint64 toMs);
    void valueRangeChanged();
    trend::Limits limitsOf(std::size_t series) const;
    void limitsChanged();
    // A reading that crosses a limit: a cause in the sample's note, a monitor line, a beep.
    void noteLimitCrossings(device::TemperatureSample& sample);
    void drawLimits(std::size_t series, qint64 fromMs, qint64 toMs);
    void runningChanged(bool running);
    // The crosshair: at the sample nearest to a time, or one sample on by keyboard.
    void crosshairAtTime(qint64 msSinceEpoch);
    void crosshairStep(int samples);
    void showCrosshair();
    void hideCrosshair();
    // Zoom and pan: the view's end stays at `endMs` (none: the latest sample) with a span.
    void zoomAt(double chartX, bool in);
    void pinViewEnd(qint64 endMs);
    void followLatest();
    void pollSampled(const device::TemperatureSample& sample);
    void showAchievedInterval();

    QWidget& owner_;
    PanelController& panel_;
    const frmMainServices& services_;
    std::unique_ptr<TrendDialogs> ownDialogs_;
    TrendDialogs* dialogs_;
    trend::TrendStore store_;
    LineArbiter* arbiter_ = nullptr;
    TrendPoller* poller_ = nullptr;
    device::CsvRecorder recorder_;
    trend::IntervalMeter intervalMeter_;

    QDoubleSpinBox* interval_ = nullptr;
    QLabel* achieved_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* clear_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* saveImage_ = nullptr;
    QPushButton* exportHistory_ = nullptr;
    QPushButton* openRecording_ = nullptr;
    QCheckBox* monitorFrames_ = nullptr;
    QCheckBox* fixedRange_ = nullptr;
    QCheckBox* beep_ = nullptr;
    std::array<QDoubleSpinBox*, trend::kSeriesCount> lowLimit_{};
    std::array<QDoubleSpinBox*, trend::kSeriesCount> highLimit_{};
    std::array<trend::LimitWatch, trend::kSeriesCount> watches_{};
    std::array<QLineSeries*, trend::kSeriesCount> lowLine_{};
    std::array<QLineSeries*, trend::kSeriesCount> highLine_{};
    std::array<QScatterSeries*, trend::kSeriesCount> marks_{};
    QDoubleSpinBox* fixedLow_ = nullptr;
    QDoubleSpinBox* fixedHigh_ = nullptr;
    std::array<QCheckBox*, trend::kSeriesCount> shown_{};
    std::array<QLabel*, trend::kSeriesCount> readout_{};
    QLabel* status_ = nullptr;
    QLabel* statsSpan_ = nullptr;
    QLabel* crosshairReadout_ = nullptr;
    trend::SampleCursor crosshair_;
    QCheckBox* follow_ = nullptr;
    qint64 zoomSpanMs_ = 0;  // 0: the span list's
    std::optional<qint64> pinnedEndMs_;
    std::optional<double> dragStartX_;
    qint64 dragStartEndMs_ = 0;
    std::unique_ptr<TrendPlot> plot_;
    std::optional<trend::AxisRange> shownAxis_;
    bool closingForExit_ = false;
    QStringList pictureTexts_;
    bool placed_ = false;
    bool settingsApplied_ = false;  // changes before then are the kept values going in
    QString folder_;
    QByteArray keptGeometry_;
};
