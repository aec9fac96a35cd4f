#include "PortTable.h"

#include <QSettings>

namespace {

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

const QString kSection = QStringLiteral("Ports");
const QString kDefaultsKey = QStringLiteral("Defaults");

}  // namespace

PortTable PortTable::fromSettings(QSettings& settings) {
    settings.beginGroup(kSection);
    const QString defaults = settings.value(kDefaultsKey, QStringLiteral("true")).toString();
    PortTable table(defaults.trimmed().compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0);
    for (const QString& key : settings.childKeys()) {
        if (!key.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) continue;
        bool ok = false;
        const int port = key.mid(3).toInt(&ok);
        const QString device = settings.value(key).toString().trimmed();
        if (ok && port >= kFirstPort && port <= kLastPort && !device.isEmpty())
            table.map(port, device);
    }
    settings.endGroup();
    return table;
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
