#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProcessUsage.h"

// Small helpers the benchmarks share: a monotonic clock, medians, and the process's own
// memory and CPU figures as the kernel counts them.
namespace bench {

// The launcher hands its spawn time (CLOCK_MONOTONIC, ns) to the windows it starts, so
// that start-up counts from before the process exists.
inline constexpr const char* kStartEnv = "TM48_BENCH_T0_NS";

inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Milliseconds since the launcher spawned this process, or, when started by hand, since the
// kernel started it (/proc/self/stat counts in clock ticks: 10 ms steps).
inline double msSinceLaunch() {
    const std::int64_t now = monotonicNs();
    if (const char* t0 = std::getenv(kStartEnv)) return double(now - std::stoll(t0)) / 1e6;
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends at the last ')'; starttime is field 22.
    constexpr int kStartTimeField = 22;
    constexpr int kFirstFieldAfterName = 3;
    std::size_t pos = text.rfind(')') + 1;
    for (int field = kFirstFieldAfterName; field < kStartTimeField; ++field)
        pos = text.find(' ', pos + 1);
    const double startS = std::stod(text.substr(pos + 1)) / double(sysconf(_SC_CLK_TCK));
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return (double(boot.tv_sec) + boot.tv_nsec / 1e9 - startS) * 1e3;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The value below which `fraction` of the values lie (0.95: the 95th percentile).
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// User plus system CPU time of this process so far.
inline double cpuSeconds() {
    return double(cpuMicroseconds()) / 1e6;
}

// Resident memory now, by what backs it: shared libraries, font files, and the process's
// private pages (heap, stacks, anonymous maps). File pages are shared with every process
// that maps the same files.
struct Resident {
    long librariesKb = 0;
    long fontsKb = 0;
    long privateKb = 0;
    long otherKb = 0;
};

inline Resident residentByKind() {
    Resident r;
    std::ifstream smaps("/proc/self/smaps");
    std::string line, path;
    long* bucket = &r.otherKb;
    while (std::getline(smaps, line)) {
        if (line.compare(0, 4, "Rss:") == 0) {
            *bucket += std::stol(line.substr(4));
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        const std::size_t dash = line.find('-');
        if (dash == std::string::npos || dash == 0 || line.find(':') < dash ||
            !std::isxdigit(static_cast<unsigned char>(line[0])))
            continue;
        const std::size_t slash = line.find_first_of("/[");
        path = slash == std::string::npos ? std::string() : line.substr(slash);
        if (path.empty() || path[0] == '[')
            bucket = &r.privateKb;
        else if (path.find(".so") != std::string::npos)
            bucket = &r.librariesKb;
        else if (path.find("/fonts/") != std::string::npos ||
                 path.find("/fontconfig/") != std::string::npos)
            bucket = &r.fontsKb;
        else
            bucket = &r.otherKb;
    }
    return r;
}

// The start-up programs' report line, read by bench_launch.
inline void printStartup(int ports = -1) {
    const double ms = msSinceLaunch();
    const Resident r = residentByKind();
    std::printf("startup_ms=%.2f hwm_kb=%ld lib_kb=%ld font_kb=%ld private_kb=%ld ports=%d\n", ms,
                long(statusKiB("VmHWM")), r.librariesKb, r.fontsKb, r.privateKb, ports);
    std::fflush(stdout);
}

}  // namespace bench
