// The tool while the trend polls: main window and trend window shown, COM1 open on a pty to
// the virtual module, a poll cycle every second. Prints the CPU time the process spends over
// the given seconds of wall time, and its share of one core.
#include <QApplication>
#include <QPushButton>
#include <cstdio>

#include "IdleMeter.h"
#include "ToolRig.h"
#include "TrendStore.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {
constexpr int kDefaultSeconds = 20;
constexpr int kSettleMs = 2000;
constexpr int kLineRate = 9600;
constexpr int kMsPerS = 1000;
constexpr double kGoalPercent = 1.0;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : kDefaultSeconds;
    ToolRig rig;
    if (!rig.startOpen({QStringLiteral("--hold")}, kLineRate)) {
        std::printf("error=%s\n", rig.errorString().toUtf8().constData());
        return 1;
    }
    rig.window().showTrendWindow();
    TrendWindow& trend = *rig.window().trendWindow();
    trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
    bench::runEventsFor(kSettleMs);
    const std::size_t samplesBefore = trend.store().size();
    const double cpuBefore = bench::cpuSeconds();
    const std::int64_t wallBefore = bench::monotonicNs();
    bench::runEventsFor(seconds * kMsPerS);
    const double cpuMs = (bench::cpuSeconds() - cpuBefore) * 1e3;
    const double wallMs = double(bench::monotonicNs() - wallBefore) / 1e6;
    const double percent = 100.0 * cpuMs / wallMs;
    std::printf(
        "trend polling at 1 s: %.1f ms CPU in %.1f s, %.2f %% of a core, %zu samples "
        "(goal < %.0f %%: %s)\n",
        cpuMs, wallMs / 1e3, percent, trend.store().size() - samplesBefore, kGoalPercent,
        percent < kGoalPercent ? "met" : "missed");
    std::fflush(stdout);
    return 0;
}
