#include "PortChoice.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "CodeLists.h"
#include "ModuleItems.h"
#include "MonotonicClock.h"
#include "RoutedSerialLibrary.h"
#include "cComm.h"

namespace ctl {
namespace {

// The window's settings are named after its executable.
const QString kWindowApplication = QStringLiteral("tm48tool");
const QString kComPrefix = QStringLiteral("COM");
constexpr int kDefaultPort = 1;
constexpr int kDefaultRate = 9600;

}  // namespace

AppSettings windowSettings() {
    return AppSettings(kWindowApplication);
}
QString comName(int port) {
    return kComPrefix + QString::number(port);
}

namespace {

QRegularExpressionMatch comMatch(const QString& text) {
    static const QRegularExpression kComPattern(QStringLiteral("^COM(\\d{1,3})$"),
                                                QRegularExpression::CaseInsensitiveOption);
    return kComPattern.match(text.trimmed());
}

}  // namespace

bool isComName(const QString& text) {
    return comMatch(text).hasMatch();
}

namespace {

// A device path as the user wrote it: relative to the working directory or absolute, never
// looked up under /dev/ behind the user's back. The device opened is the file it leads to, so
// that two names of one device share its lock.
ResolvedPort devicePath(const QString& text) {
#ifdef Q_OS_UNIX
    if (!text.contains(QLatin1Char('/')))
        return {
            text,
            {},
            QStringLiteral("%1: a device is given by its path, e.g. /dev/%1 (or COMn)").arg(text)};
    const QFileInfo file(text);
    const QString canonical = file.canonicalFilePath();
    return {text, canonical.isEmpty() ? file.absoluteFilePath() : canonical, {}};
#else
    return {text, text, {}};
#endif
}

}  // namespace

ResolvedPort resolvePort(const QString& text, const PortTable& table) {
    const auto match = comMatch(text);
    if (!match.hasMatch()) {
        if (text.contains(QLatin1String("://"))) return {text, text, {}};
        return devicePath(text);
    }
    const int port = match.captured(1).toInt();
    const QString name = comName(port);
    const QString device = table.device(port);
    if (device.isEmpty())
        return {name,
                {},
                QStringLiteral("%1: no device behind it (ports COM%2..COM%3, see [Ports])")
                    .arg(name)
                    .arg(PortTable::kFirstPort)
                    .arg(PortTable::kLastPort)};
    return {name, device, {}};
}

std::vector<int> portsThatOpen(const PortTable& table) {
    RoutedSerialLibrary library(table);
    SteadyClock clock;
    cComm comm(library, clock);
    std::vector<std::int32_t> ports;
    const std::int32_t count = comm.GetComPortList(ports);
    return {ports.begin(), ports.begin() + std::max(count, 0)};
}

DefaultPort windowDefaultPort(const AppSettings& settings, const PortTable& table) {
    if (!settings.hasSavedPositions()) return {comName(kDefaultPort), {}};
    if (const QString name = settings.savedPortName(); !name.isEmpty()) {
        const ResolvedPort port = resolvePort(name, table);
        const bool gone =
            !port.error.isEmpty() || (!port.device.contains(QLatin1String("://")) &&
                                      !QFileInfo::exists(port.device) && !isComName(port.device));
        if (gone)
            return {name, QStringLiteral("the window's saved port %1 (%2) is no longer there; "
                                         "give the port with -p")
                              .arg(name, port.device)};
        return {name, {}};
    }
    const std::vector<int> ports = portsThatOpen(table);
    if (ports.empty()) return {comName(kDefaultPort), {}};
    return {comName(ports[std::size_t(settings.portPosition(int(ports.size())))]), {}};
}

int windowDefaultRate(const AppSettings& settings) {
    if (!settings.hasSavedPositions()) return kDefaultRate;
    // The window's rate list is the module's.
    return rateOfCode(settings.ratePosition(device::entryCount(device::CodeList::Baud)));
}

}  // namespace ctl
