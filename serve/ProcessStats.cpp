#include "ProcessStats.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>

namespace serve {
namespace {

// Fields of /proc/[pid]/stat counted from the one after the command's closing parenthesis
// (field 3, the state, is 0 here): see proc(5).
constexpr int kUserTicks = 11;
constexpr int kSystemTicks = 12;
constexpr int kStartTicks = 19;
constexpr int kVirtualBytes = 20;
constexpr int kResidentPages = 21;

QByteArray readAll(const QString& path) {
    QFile file(path);
    // procfs files report no size; read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The boot time in seconds since the epoch, from the "btime" line of /proc/stat.
std::optional<std::int64_t> bootTime(const QByteArray& stat) {
    static constexpr QByteArrayView kKey = "btime ";
    for (const QByteArray& line : stat.split('\n'))
        if (line.startsWith(kKey)) {
            bool ok = false;
            const std::int64_t seconds = line.mid(kKey.size()).trimmed().toLongLong(&ok);
            if (ok) return seconds;
        }
    return std::nullopt;
}

// The soft limit of "Max open files" in /proc/self/limits; none when unlimited or missing.
std::optional<std::int64_t> maxOpenFiles(const QByteArray& limits) {
    static constexpr QByteArrayView kName = "Max open files";
    for (const QByteArray& line : limits.split('\n'))
        if (line.startsWith(kName)) {
            const QList<QByteArray> words = line.mid(kName.size()).simplified().split(' ');
            bool ok = false;
            const std::int64_t soft = words.value(0).toLongLong(&ok);
            if (ok) return soft;
        }
    return std::nullopt;
}

}  // namespace

ProcessStats::ProcessStats(QString procRoot)
    : root_(std::move(procRoot)),
      ticksPerSecond_(double(sysconf(_SC_CLK_TCK))),
      pageBytes_(sysconf(_SC_PAGESIZE)) {}

std::optional<ProcessSample> ProcessStats::read() const {
    const QByteArray stat = readAll(root_ + QStringLiteral("/self/stat"));
    // The command may hold spaces and parentheses itself; its last ')' ends it.
    const qsizetype commandEnd = stat.lastIndexOf(')');
    if (commandEnd < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(commandEnd + 1).simplified().split(' ');
    if (fields.size() <= kResidentPages) return std::nullopt;
    const auto field = [&](int index) { return fields[index].toLongLong(); };

    ProcessSample sample;
    sample.cpuSeconds = double(field(kUserTicks) + field(kSystemTicks)) / ticksPerSecond_;
    sample.virtualBytes = field(kVirtualBytes);
    sample.residentBytes = field(kResidentPages) * pageBytes_;
    const auto boot = bootTime(readAll(root_ + QStringLiteral("/stat")));
    if (!boot) return std::nullopt;
    sample.startTimeSeconds = double(*boot) + double(field(kStartTicks)) / ticksPerSecond_;

    const QDir fds(root_ + QStringLiteral("/self/fd"));
    if (fds.exists())
        sample.openFds =
            fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    sample.maxFds = maxOpenFiles(readAll(root_ + QStringLiteral("/self/limits")));
    return sample;
}

}  // namespace serve
