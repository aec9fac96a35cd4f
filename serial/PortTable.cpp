/*
 * Resolves a port number in two steps: an entry stored by map() wins, otherwise the platform's
 * default applies if defaults are on. map() parses an entry only to check it and keeps the text;
 * endpoint() parses what device() returns on each call, so both answers come from the same string.
 */
#include "PortTable.h"

#include <QDebug>

namespace {

// Ports firstPort to lastPort, both included, take consecutive device numbers from firstIndex on:
// port 20 lies in 17..40, so 8 + 20 - 17 = 11 gives /dev/ttyUSB11.
struct Range {
    int firstPort;
    int lastPort;
    const char* prefix;
    int firstIndex;
};

// COM1-8 USB adapters, COM9-12 CDC-ACM, COM13-16 on-board; then the rest of each kind.
constexpr Range kLinuxRanges[] = {
    {1, 8, "/dev/ttyUSB", 0},   {9, 12, "/dev/ttyACM", 0},  {13, 16, "/dev/ttyS", 0},
    {17, 40, "/dev/ttyUSB", 8}, {41, 68, "/dev/ttyACM", 4}, {69, 96, "/dev/ttyS", 4},
};

// Where the entries come from, for the warning about one that cannot be used.
const QString kSettingsSection = QStringLiteral("Ports");

}  // namespace

// A refused entry leaves an earlier mapping of the port in place; an accepted one replaces it.
bool PortTable::map(int port, const QString& entry) {
    QString why;
    if (!PortEndpoint::fromEntry(entry, &why)) {
        // The last arg() fills in entry and reason together, so a "%4" inside the entry is not
        // taken for a marker.
        qWarning().noquote() << QStringLiteral("[%1] COM%2=%3 ignored: %4")
                                    .arg(kSettingsSection)
                                    .arg(port)
                                    .arg(entry, why);
        return false;
    }
    mapped_.insert(port, entry.trimmed());
    return true;
}

std::optional<PortEndpoint> PortTable::endpoint(int port) const {
    const QString entry = device(port);
    if (entry.isEmpty()) return std::nullopt;
    return PortEndpoint::fromEntry(entry);
}

QString PortTable::device(int port) const {
    if (port < kFirstPort || port > kLastPort) return {};
    const auto it = mapped_.constFind(port);
    if (it != mapped_.constEnd()) return *it;
    if (!useDefaults_) return {};
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return linuxDefault(port);
#endif
}

QString PortTable::linuxDefault(int port) {
    for (const Range& range : kLinuxRanges)
        if (port >= range.firstPort && port <= range.lastPort)
            return QString::fromLatin1(range.prefix) +
                   QString::number(range.firstIndex + port - range.firstPort);
    return {};
}
