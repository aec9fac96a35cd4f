// The baseline for start-up, memory and idle: the least a Qt Widgets program does to show a
// window of the tool's size.
//   bench_empty_window            prints launch-to-first-frame time and peak memory, quits
//   bench_empty_window --idle S [--tick MS]
//                                 shows the window and prints its CPU time over S seconds
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "BenchCommon.h"
#include "FirstFrame.h"
#include "IdleMeter.h"

namespace {
constexpr int kWidth = 686;
constexpr int kHeight = 529;
constexpr int kSettleMs = 500;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(kWidth, kHeight);

    const QStringList args = QCoreApplication::arguments();
    const qsizetype idleAt = args.indexOf(QStringLiteral("--idle"));
    if (idleAt >= 0 && idleAt + 1 < args.size()) {
        const int seconds = args[idleAt + 1].toInt();
        // With --tick MS, a bare timer at the tool's poll interval ticks meanwhile.
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [] {});
        const qsizetype tickAt = args.indexOf(QStringLiteral("--tick"));
        if (tickAt >= 0 && tickAt + 1 < args.size()) tick.start(args[tickAt + 1].toInt());
        window.show();
        bench::printIdleCpu(kSettleMs, seconds);
        return 0;
    }
    bench::FirstFrame firstFrame(&window, [] {
        bench::printStartup();
        QCoreApplication::quit();
    });
    window.show();
    return app.exec();
}
