#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <cstdint>

// What this process costs: CPU time against wall time over a stretch, and its resident memory.
class CpuMeter {
public:
    CpuMeter() {
        cpuStartUs_ = cpuUs();
        wall_.start();
    }
    // CPU time spent per wall time since construction, 1.0 being one core kept busy.
    double load() const {
        const double wallUs = double(wall_.nsecsElapsed()) / 1000.0;
        return wallUs > 0 ? double(cpuUs() - cpuStartUs_) / wallUs : 0.0;
    }

    static std::int64_t cpuUs() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto us = [](const timeval& t) {
            return std::int64_t(t.tv_sec) * 1000000 + t.tv_usec;
        };
        return us(usage.ru_utime) + us(usage.ru_stime);
    }

private:
    std::int64_t cpuStartUs_ = 0;
    QElapsedTimer wall_;
};

// Resident set size in KiB, from /proc/self/status (0 where there is none).
inline qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Bytes the C allocator has handed out and not had back. Unlike the resident size it does not
// count freed memory the allocator keeps; under a sanitizer, which brings its own allocator,
// it stays near zero.
inline qint64 heapInUseBytes() {
    return qint64(mallinfo2().uordblks);
}
