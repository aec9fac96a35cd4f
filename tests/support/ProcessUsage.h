#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

// What this process costs, as the kernel counts it: CPU time against wall time over a stretch,
// its resident memory and its heap. Plain C++ and POSIX, so that the tests and every bench,
// also those that link no Qt, read the figures the same way.

// Figures are long long, Qt's qint64, so that tests can mix them with Qt's numbers.

// A field of /proc/self/status in KiB ("VmRSS": resident now, "VmHWM": its peak); 0 where
// there is none.
inline long long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stoll(line.substr(length + 1));
    return 0;
}

// Resident set size in KiB.
inline long long residentKiB() {
    return statusKiB("VmRSS");
}

// Bytes the C allocator has handed out and not had back. Unlike the resident size it does not
// count freed memory the allocator keeps; under a sanitizer, which brings its own allocator,
// it stays near zero.
inline long long heapInUseBytes() {
    return static_cast<long long>(mallinfo2().uordblks);
}

// User plus system CPU time of this process so far, in microseconds.
inline std::int64_t cpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& t) { return std::int64_t(t.tv_sec) * 1000000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// The CPU time this process spends per wall time from construction on.
class CpuMeter {
public:
    CpuMeter() : cpuStartUs_(cpuMicroseconds()), wallStart_(std::chrono::steady_clock::now()) {}

    // 1.0 is one core kept busy.
    double load() const {
        const double wallUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart_)
                .count();
        return wallUs > 0 ? double(cpuMicroseconds() - cpuStartUs_) / wallUs : 0.0;
    }

private:
    std::int64_t cpuStartUs_;
    std::chrono::steady_clock::time_point wallStart_;
};
