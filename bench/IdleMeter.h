#pragma once

#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "BenchCommon.h"

namespace bench {

// Runs the event loop for `ms` of wall time.
inline void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets whatever start-up work is left finish for `settleMs`, then prints the CPU time the
// process spends over `seconds` of wall time with nothing to do.
inline void printIdleCpu(int settleMs, int seconds) {
    constexpr int kMsPerS = 1000;
    runEventsFor(settleMs);
    const double cpuBefore = cpuSeconds();
    const std::int64_t wallBefore = monotonicNs();
    runEventsFor(seconds * kMsPerS);
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1e3;
    const double wallMs = double(monotonicNs() - wallBefore) / 1e6;
    std::printf("idle_cpu_ms=%.2f wall_ms=%.1f\n", cpuMs, wallMs);
    std::fflush(stdout);
}

}  // namespace bench
