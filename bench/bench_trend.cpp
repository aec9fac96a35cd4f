// The trend window's plot: the time to draw a day at one sample a second (86,400 samples a
// series) against a ten-minute span (600 samples), both on the whole-history span, each time
// the decimation, the series update and the painting of the chart; and the memory a stored
// sample takes in a week of history. Prints one line per figure.
#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "AppRig.h"
#include "BenchCommon.h"
#include "ProcessUsage.h"
#include "TrendSamples.h"
#include "TrendStore.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {

constexpr int kSmall = 600;
constexpr int kDay = 86'400;
constexpr int kWeek = 7 * kDay;
constexpr int kRuns = 101;
constexpr int kAllSpanEntry = 4;
constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr qint64 kStepMs = 1000;
constexpr double kGoalRatio = 2.0;
constexpr double kGoalMs = 16.0;

// Median milliseconds of one redraw of the window's plot, painting included.
double redrawMs(frmMain& main, int count) {
    main.showTrendWindow();
    TrendWindow& trend = *main.trendWindow();
    trend.resize(kWidth, kHeight);
    trend.setSpanEntry(kAllSpanEntry);
    trend.loadHistory(bench::trendSamples(count, kStepMs));
    QCoreApplication::processEvents();
    QImage image(trend.chartView()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const std::int64_t start = bench::monotonicNs();
        trend.redraw();
        QPainter painter(&image);
        trend.chartView()->render(&painter);
        painter.end();
        times.push_back(double(bench::monotonicNs() - start) / 1e6);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir settings;
    AppRig::useSettingsFolder(settings.path());

    AppRig small;
    const double smallMs = redrawMs(small.load(), kSmall);
    AppRig day;
    const double dayMs = redrawMs(day.load(), kDay);
    const double ratio = dayMs / smallMs;
    std::printf(
        "trend redraw: %d samples a series %.2f ms, %d samples %.2f ms, ratio %.2f "
        "(goal <= %.0fx and < %.0f ms: %s)\n",
        kDay, dayMs, kSmall, smallMs, ratio, kGoalRatio, kGoalMs,
        ratio <= kGoalRatio && dayMs < kGoalMs ? "met" : "missed");

    trend::TrendStore store;
    const long long rssBeforeKb = residentKiB();
    for (int i = 0; i < kWeek; ++i)
        store.append(qint64(i) * kStepMs, {std::int16_t(i % 300), std::int16_t(i % 200), 220});
    const long long rssAfterKb = residentKiB();
    std::printf(
        "trend memory: %d samples (a week at 1 s) hold %.1f MB, %.1f bytes a sample "
        "(%zu of data; resident set grew %.1f MB)\n",
        kWeek, double(store.memoryBytes()) / 1e6,
        double(store.memoryBytes()) / double(store.size()), trend::TrendStore::kBytesPerSample,
        double(rssAfterKb - rssBeforeKb) / 1e3);
    std::fflush(stdout);
    return 0;
}
