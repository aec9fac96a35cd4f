// Reading the trend window's plot at a technician's pace: each frame is the window's answer to
// one mouse event (the crosshair moved, a wheel notch, a drag step) plus the painting of the
// whole chart, as the screen would show it. Two workloads, each with its goal of 16 ms a frame
// (60 frames a second): the crosshair swept across a day at 0.5 s (172,800 samples a series)
// shown whole, and zooming in and out and panning over a week at 0.5 s (604,800 samples a
// series). Prints the median, the 95th percentile and the slowest frame of each, in wall time
// and in the CPU time of the thread, which a machine busy with other work does not inflate.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "AppRig.h"
#include "BenchCommon.h"
#include "TrendSamples.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {

constexpr int kDay = 172'800;  // a day at 0.5 s
constexpr qint64 kDayStepMs = 500;
constexpr int kWeek = 604'800;  // a week at 1 s
constexpr qint64 kWeekStepMs = 1000;
constexpr int kDaySpanEntry = 3;
constexpr int kAllSpanEntry = 4;
constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kCrosshairFrames = 200;
constexpr int kNotches = 30;  // a week down to some 12 minutes at 0.8 a notch
constexpr int kDrags = 3;
constexpr int kStepsPerDrag = 20;
constexpr int kWheelNotch = 120;
constexpr double kGoalMs = 16.0;
constexpr double kTail = 0.95;

struct Frames {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    void print(const char* what, int samplesPerSeries) const {
        const auto figures = [](const std::vector<double>& values) {
            return std::array<double, 3>{bench::median(values), bench::percentile(values, kTail),
                                         *std::max_element(values.begin(), values.end())};
        };
        const auto wall = figures(ms);
        const auto cpu = figures(cpuMs);
        std::printf(
            "trend %s: %d samples a series, %zu frames: median %.2f ms, 95%% %.2f ms, slowest "
            "%.2f ms a frame; CPU median %.2f ms, 95%% %.2f ms, slowest %.2f ms (goal < %.0f ms "
            "for 95%%: %s in wall time, %s in CPU time)\n",
            what, samplesPerSeries, ms.size(), wall[0], wall[1], wall[2], cpu[0], cpu[1], cpu[2],
            kGoalMs, wall[1] < kGoalMs ? "met" : "missed", cpu[1] < kGoalMs ? "met" : "missed");
    }
};

std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Times one event's handling and the painting of the chart that follows.
class FrameTimer {
public:
    explicit FrameTimer(TrendWindow& trend)
        : trend_(trend), image_(trend.chartView()->size(), QImage::Format_ARGB32_Premultiplied) {}

    void frame(const std::function<void()>& event) {
        const std::int64_t start = bench::monotonicNs();
        const std::int64_t cpuStart = threadCpuNs();
        event();
        QPainter painter(&image_);
        trend_.chartView()->render(&painter);
        painter.end();
        frames.ms.push_back(double(bench::monotonicNs() - start) / 1e6);
        frames.cpuMs.push_back(double(threadCpuNs() - cpuStart) / 1e6);
    }

    Frames frames;

private:
    TrendWindow& trend_;
    QImage image_;
};

TrendWindow& windowWith(frmMain& main, int count, qint64 stepMs, int spanEntry) {
    main.showTrendWindow();
    TrendWindow& trend = *main.trendWindow();
    trend.resize(kWidth, kHeight);
    trend.setSpanEntry(spanEntry);
    trend.loadHistory(bench::trendSamples(count, stepMs));
    QCoreApplication::processEvents();
    return trend;
}

// A point over the plot, `fraction` of the way across it, in the view's viewport.
QPoint overPlot(TrendWindow& trend, double fraction) {
    QChartView* view = trend.chartView();
    const QRectF plot = view->chart()->plotArea();
    const QPointF at(plot.left() + fraction * plot.width(), plot.center().y());
    return view->mapFromScene(view->chart()->mapToScene(at));
}

void mouse(TrendWindow& trend, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
    QWidget* viewport = trend.chartView()->viewport();
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void wheel(TrendWindow& trend, const QPoint& pos, int notches) {
    QWidget* viewport = trend.chartView()->viewport();
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, notches * kWheelNotch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

Frames crosshairOverADay(frmMain& main) {
    TrendWindow& trend = windowWith(main, kDay, kDayStepMs, kDaySpanEntry);
    FrameTimer timer(trend);
    for (int i = 0; i < kCrosshairFrames; ++i) {
        const QPoint at = overPlot(trend, (i + 0.5) / kCrosshairFrames);
        timer.frame([&] { mouse(trend, QEvent::MouseMove, at, Qt::NoButton); });
    }
    return timer.frames;
}

Frames zoomAndPanOverAWeek(frmMain& main) {
    TrendWindow& trend = windowWith(main, kWeek, kWeekStepMs, kAllSpanEntry);
    FrameTimer timer(trend);
    const QPoint middle = overPlot(trend, 0.5);
    for (int i = 0; i < kNotches; ++i) timer.frame([&] { wheel(trend, middle, 1); });
    // Dragged back into the history: from the left of the plot to the right, in small steps.
    constexpr double kFrom = 0.1;
    constexpr double kTo = 0.9;
    for (int drag = 0; drag < kDrags; ++drag) {
        mouse(trend, QEvent::MouseButtonPress, overPlot(trend, kFrom), Qt::LeftButton);
        QPoint at;
        for (int step = 1; step <= kStepsPerDrag; ++step) {
            at = overPlot(trend, kFrom + (kTo - kFrom) * step / kStepsPerDrag);
            timer.frame([&] { mouse(trend, QEvent::MouseMove, at, Qt::LeftButton); });
        }
        mouse(trend, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    for (int i = 0; i < kNotches; ++i) timer.frame([&] { wheel(trend, middle, -1); });
    return timer.frames;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir settings;
    AppRig::useSettingsFolder(settings.path());
    {
        AppRig day;
        crosshairOverADay(day.load()).print("crosshair sweep over a day", kDay);
    }
    {
        AppRig week;
        zoomAndPanOverAWeek(week.load()).print("zoom and pan over a week", kWeek);
    }
    std::fflush(stdout);
    return 0;
}
