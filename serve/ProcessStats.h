#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace serve {

// What Prometheus' client libraries report of every process (the process_* families).
struct ProcessSample {
    double cpuSeconds = 0;  // user and system
    std::int64_t residentBytes = 0;
    std::int64_t virtualBytes = 0;
    double startTimeSeconds = 0;  // since the Unix epoch
    std::optional<std::int64_t> openFds;
    std::optional<std::int64_t> maxFds;  // none when unlimited
};

// Reads this process's figures from procfs, as the client libraries do: /proc/self/stat for
// the CPU time, memory and start, /proc/stat for the boot time the start counts from,
// /proc/self/fd and /proc/self/limits for the descriptors. The root is a parameter so that a
// test can lay out a procfs of its own.
class ProcessStats {
public:
    explicit ProcessStats(QString procRoot = QStringLiteral("/proc"));

    // None when /proc/self/stat cannot be read or understood.
    std::optional<ProcessSample> read() const;

private:
    QString root_;
    double ticksPerSecond_;
    std::int64_t pageBytes_;
};

}  // namespace serve
