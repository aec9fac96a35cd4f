// 总线清单 of stations 1-247 at 9600 bit/s on a paced line with one module, from the window
// while its trend polls every second, against tm48ctl inventory on the same line: the time
// each takes, and the share of its samples the trend kept meanwhile.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>

#include "AppSettings.h"
#include "PacedRelay.h"
#include "ToolRig.h"
#include "TrendStore.h"
#include "TrendWindow.h"
#include "frmMain.h"

namespace {
constexpr int kRate = 9600;
constexpr int kLastStation = 247;
constexpr int kRunWaitMs = 600000;
constexpr double kGoalRatio = 1.2;
constexpr double kGoalKeptPercent = 90;
constexpr double kTrendIntervalS = 1.0;

void stopProcess(QProcess& process) {
    // Tries a polite end first, with 3 s to comply, then kills. The last wait collects the killed
    // process; it returns at once if the process has already finished.
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished();
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_inventory TM48CTL TM48SIM\n");
        return 2;
    }
    const QString ctl = QString::fromLocal8Bit(argv[1]);
    PacedRelay relay(kRate);
    if (!relay.isOpen()) return 1;
    relay.start();
    QProcess sim;
    // With both channels merged, "listening" is found below whether the simulator writes it to
    // stdout or stderr.
    sim.setProcessChannelMode(QProcess::MergedChannels);
    // The simulator takes the module end of the relay; tm48ctl and later the window take the
    // master end, so their traffic crosses the same paced line.
    sim.start(QString::fromLocal8Bit(argv[2]), {"--device", relay.module().appPath, "--hold"});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000) ||
        !sim.readAll().contains("listening")) {
        std::fprintf(stderr, "tm48sim did not start on the paced line\n");
        return 1;
    }

    // tm48ctl first, on its own.
    QProcess run;
    QElapsedTimer clock;
    // Started before the process is, so tm48ctl's time includes its launch as well as the scan.
    clock.start();
    run.start(ctl, {"-p", relay.master().appPath, "-b", QString::number(kRate), "inventory", "--to",
                    QString::number(kLastStation)});
    if (!run.waitForFinished(kRunWaitMs) || run.exitCode() != 0) {
        std::fprintf(stderr, "tm48ctl inventory failed: %s\n",
                     run.readAllStandardError().constData());
        return 1;
    }
    // tm48ctl has exited by now, which leaves the master end to the window alone; two masters at
    // once would disturb each other's replies and timings.
    const double ctlSeconds = double(clock.elapsed()) / 1e3;

    // The window on the same line, its trend polling.
    ToolRig rig;
    AppSettings settings = ToolRig::appSettings();
    // Port 1 has to lead to the relay before openPort(1) below tries it.
    settings.mapOnlyPort(1, relay.master().appPath);
    rig.load().show();
    if (!rig.openPort(1, QString::number(kRate))) {
        std::fprintf(stderr, "the window could not open the paced line\n");
        return 1;
    }
    rig.window().showTrendWindow();
    TrendWindow& trend = *rig.window().trendWindow();
    trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
    // qWait() keeps the event loop running, so the trend is already polling when the inventory
    // begins.
    QTest::qWait(3000);
    rig.window().menu().actionInventory->trigger();
    auto* dialog = rig.find<QDialog>(QStringLiteral("busInventoryDialog"));
    dialog->findChild<QSpinBox*>("inventoryFirst")->setValue(1);
    dialog->findChild<QSpinBox*>("inventoryLast")->setValue(kLastStation);
    auto* start = dialog->findChild<QPushButton*>("inventoryStart");
    // Samples from the warm-up are counted here and subtracted later, so they do not raise the
    // share kept.
    const std::size_t samplesBefore = trend.store().size();
    clock.restart();
    start->click();
    // The enabled button is the sign of the end. This relies on click() having disabled it before
    // returning; otherwise the wait would be over at once.
    if (!QTest::qWaitFor([&] { return start->isEnabled(); }, kRunWaitMs)) {
        std::fprintf(stderr, "the window's inventory did not end\n");
        return 1;
    }
    const double windowSeconds = double(clock.elapsed()) / 1e3;
    const std::size_t samples = trend.store().size() - samplesBefore;
    // Rounds down to whole intervals: 60.5 s makes 60 samples due, and 57 taken are 95 % kept. A
    // run under one interval has none due and counts as 100 %.
    const int due = int(windowSeconds / kTrendIntervalS);
    const double kept = due > 0 ? 100.0 * double(samples) / due : 100.0;
    // Above 1 the window is slower: 66 s against 60 s gives 1.10, within the goal. A missed goal
    // is printed but does not change the exit code.
    const double ratio = windowSeconds / ctlSeconds;
    std::printf(
        "inventory of stations 1-%d at %d bit/s, paced line, one module: window %.1f s, tm48ctl "
        "%.1f s, ratio %.2f (goal <= %.1f: %s)\n",
        kLastStation, kRate, windowSeconds, ctlSeconds, ratio, kGoalRatio,
        ratio <= kGoalRatio ? "met" : "missed");
    std::printf(
        "trend at %.0f s during the window's inventory: %zu samples of %d due, %.0f %% kept "
        "(goal >= %.0f %%: %s)\n",
        kTrendIntervalS, samples, due, kept, kGoalKeptPercent,
        kept >= kGoalKeptPercent ? "met" : "missed");
    std::fflush(stdout);
    stopProcess(sim);
    return 0;
}
