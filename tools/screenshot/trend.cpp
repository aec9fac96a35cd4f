// Renders the trend window with a few minutes of data to a PNG: trendshot [out.png]. The
// samples are made up here (a PT100 warming towards a set point, CH2 settling after a step,
// the module slowly warming, one short sensor error on CH2); nothing is polled. CH1 has a high
// limit and CH2 a low one, both crossed, so the picture shows their lines and marks.
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <cmath>
#include <vector>

#include "AppSettings.h"
#include "MessageBoxes.h"
#include "ProductionServices.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {

constexpr int kSamples = 5 * 60;  // five minutes at 1 s
constexpr int kTenMinuteSpan = 1;
constexpr int kWidth = 900;
constexpr int kHeight = 560;
constexpr int kErrorFrom = 170;
constexpr int kErrorTo = 178;

class SilentMessageBoxes final : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override {}
    bool ask(const QString&, const QString&) override { return false; }
};

std::vector<device::TemperatureSample> fiveMinutes() {
    std::vector<device::TemperatureSample> samples;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-kSamples);
    for (int i = 0; i < kSamples; ++i) {
        device::TemperatureSample s;
        s.time = start.addSecs(i);
        const double wobble = 0.15 * std::sin(i / 7.0) + 0.1 * std::sin(i / 2.3);
        s.ch1 = std::round((25.3 + 11.0 * (1 - std::exp(-i / 60.0)) + wobble) * 10) / 10;
        const double step = i < 90 ? 30.1 : 24.0 + 6.1 * std::exp(-(i - 90) / 25.0);
        s.ch2 = std::round((step + 0.5 * wobble) * 10) / 10;
        if (i >= kErrorFrom && i < kErrorTo) {
            s.ch2.reset();
            s.note = device::SampleNote::sensorError(QStringLiteral("ch2"));
        }
        s.module = std::round((24.5 + 0.004 * i) * 10) / 10;
        samples.push_back(s);
    }
    return samples;
}

constexpr int kCrosshairStepsBack = 120;
constexpr double kCh1HighLimit = 35.0;
constexpr double kCh2LowLimit = 24.5;

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("trend.png");
    PortTable table(false);
    SilentMessageBoxes messages;
    ProductionServices production(table, AppSettings(QStringLiteral("tm48tool-screenshot")),
                                  messages);
    frmMain window(production.services());
    window.showTrendWindow();
    TrendWindow& trend = *window.trendWindow();
    trend.resize(kWidth, kHeight);
    trend.setSpanEntry(kTenMinuteSpan);
    trend.findChild<QDoubleSpinBox*>(QStringLiteral("highLimitCh1"))->setValue(kCh1HighLimit);
    trend.findChild<QDoubleSpinBox*>(QStringLiteral("lowLimitCh2"))->setValue(kCh2LowLimit);
    QCoreApplication::processEvents();
    trend.loadHistory(fiveMinutes());
    QCoreApplication::processEvents();
    // The crosshair on a sample two minutes back, as the arrow keys put it there.
    for (int i = 0; i < kCrosshairStepsBack; ++i) {
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QCoreApplication::sendEvent(trend.chartView(), &left);
    }
    QCoreApplication::processEvents();
    const bool saved = trend.grab().save(out);
    window.close();
    return saved ? 0 : 1;
}
