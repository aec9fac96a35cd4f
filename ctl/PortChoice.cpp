#include "PortChoice.h"

#include <QRegularExpression>
#include <QSettings>
#include <vector>

#include "ModuleItems.h"
#include "MonotonicClock.h"
#include "QtSerialLibrary.h"
#include "cComm.h"

namespace ctl {
namespace {

// Until one settings owner serves both programs, these mirror the window's names.
const QString kOrganization = QStringLiteral("TM48");
const QString kWindowApplication = QStringLiteral("tm48tool");
const QString kComPortKey = QStringLiteral("Config/ComPort");
const QString kBaudrateKey = QStringLiteral("Config/Baudrate");
const QString kComPrefix = QStringLiteral("COM");
constexpr int kDefaultPort = 1;
constexpr int kDefaultRate = 9600;
std::optional<int> savedPosition(const QSettings& settings, const QString& key) {
    if (!settings.contains(key)) return std::nullopt;
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok, 10);
    // The window reads anything it never writes as 0.
    return ok && value >= 0 ? value : 0;
}

}  // namespace

std::unique_ptr<QSettings> windowSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganization,
                                       kWindowApplication);
}

PortTable windowPortTable() {
    return PortTable::fromSettings(*windowSettings());
}

QString comName(int port) {
    return kComPrefix + QString::number(port);
}

ResolvedPort resolvePort(const QString& text, const PortTable& table) {
    static const QRegularExpression kComPattern(QStringLiteral("^COM(\\d{1,3})$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const auto match = kComPattern.match(text.trimmed());
    if (!match.hasMatch()) return {text, text, {}};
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

QString windowDefaultPort(const PortTable& table) {
    const auto position = savedPosition(*windowSettings(), kComPortKey);
    if (!position) return comName(kDefaultPort);
    QtSerialLibrary library(table);
    SteadyClock clock;
    cComm comm(library, clock);
    std::vector<std::int32_t> ports;
    const std::int32_t count = comm.GetComPortList(ports);
    if (count <= 0) return comName(kDefaultPort);
    return comName(ports[std::size_t(*position < count ? *position : 0)]);
}

int windowDefaultRate() {
    const auto position = savedPosition(*windowSettings(), kBaudrateKey);
    if (!position) return kDefaultRate;
    // The window's rate list is the module's; like the window, a position beyond it selects
    // the first entry.
    const int rate = rateOfCode(*position);
    return rate != 0 ? rate : rateOfCode(0);
}

}  // namespace ctl
