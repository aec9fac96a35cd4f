#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "BenchCommon.h"

namespace bench {

// Runs the event loop for `ms` of wall time.
inline void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The seconds to measure: the first argument, if given.
inline int secondsArgument(int fallback) {
    const QStringList args = QCoreApplication::arguments();
    return args.size() > 1 ? args[1].toInt() : fallback;
}

struct CpuUse {
    double cpuMs = 0;
    double wallMs = 0;
    double percentOfCore() const { return 100.0 * cpuMs / wallMs; }
};

// Lets whatever start-up work is left finish for `settleMs`, then measures the CPU time the
// process spends over `seconds` of wall time; `atStart` runs just before.
inline CpuUse measureCpu(int settleMs, int seconds, const std::function<void()>& atStart = {}) {
    constexpr int kMsPerS = 1000;
    runEventsFor(settleMs);
    if (atStart) atStart();
    const double cpuBefore = cpuSeconds();
    const std::int64_t wallBefore = monotonicNs();
    runEventsFor(seconds * kMsPerS);
    return {(cpuSeconds() - cpuBefore) * 1e3, double(monotonicNs() - wallBefore) / 1e6};
}

// As measureCpu, printed for the launcher.
inline void printIdleCpu(int settleMs, int seconds) {
    const CpuUse use = measureCpu(settleMs, seconds);
    std::printf("idle_cpu_ms=%.2f wall_ms=%.1f\n", use.cpuMs, use.wallMs);
    std::fflush(stdout);
}

}  // namespace bench
