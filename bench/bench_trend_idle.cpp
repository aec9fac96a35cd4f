// The tool while the trend polls: main window and trend window shown, COM1 open on a pty to
// the virtual module, a poll cycle every second. Prints the CPU time the process spends over
// the given seconds of wall time, and its share of one core.
#include <QApplication>
#include <QPushButton>
#include <cstdio>

#include "IdleMeter.h"
#include "ToolOnModule.h"
#include "TrendStore.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {
constexpr int kDefaultSeconds = 20;
constexpr int kSettleMs = 2000;
constexpr double kGoalPercent = 1.0;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ToolRig rig;
    if (!bench::openToolOnModule(rig)) return 1;
    rig.window().showTrendWindow();
    TrendWindow& trend = *rig.window().trendWindow();
    trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
    std::size_t samplesBefore = 0;
    const bench::CpuUse use = bench::measureCpu(kSettleMs, bench::secondsArgument(kDefaultSeconds),
                                                [&] { samplesBefore = trend.store().size(); });
    std::printf(
        "trend polling at 1 s: %.1f ms CPU in %.1f s, %.2f %% of a core, %zu samples "
        "(goal < %.0f %%: %s)\n",
        use.cpuMs, use.wallMs / 1e3, use.percentOfCore(), trend.store().size() - samplesBefore,
        kGoalPercent, use.percentOfCore() < kGoalPercent ? "met" : "missed");
    std::fflush(stdout);
    return 0;
}
