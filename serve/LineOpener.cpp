#include "LineOpener.h"

#include "PortEndpoint.h"
#include "QtSerialLine.h"
#include "TcpSerialLine.h"

namespace serve {

std::unique_ptr<SerialLine> openServedLine(const LineConfig& line, const PortResolver& resolve,
                                           QString* error) {
    const ResolvedDevice resolved = resolve ? resolve(line.port) : ResolvedDevice{line.port, {}};
    if (!resolved.error.isEmpty()) {
        *error = resolved.error;
        return nullptr;
    }
    QString why;
    std::optional<PortEndpoint> endpoint = PortEndpoint::fromEntry(resolved.device, &why);
    if (!endpoint) {
        *error = QStringLiteral("cannot open %1: %2").arg(line.port, why);
        return nullptr;
    }
    if (endpoint->isNetwork()) {
        // Each request goes to the station it names.
        endpoint->unit.reset();
        auto tcp = std::make_unique<TcpSerialLine>();
        if (const auto failure = tcp->open(*endpoint)) {
            *error = QStringLiteral("cannot open %1: %2").arg(line.port, *failure);
            return nullptr;
        }
        return tcp;
    }
    QtSerialLine::Settings settings;
    settings.rate = line.baud;
    settings.parity = line.parity;
    settings.stopBits = line.stopBits;
    auto serial = std::make_unique<QtSerialLine>();
    if (const auto failure = serial->open(endpoint->device, settings)) {
        *error = QStringLiteral("cannot open %1 (%2) at %3 bit/s: %4")
                     .arg(line.port, endpoint->device)
                     .arg(line.baud)
                     .arg(*failure);
        return nullptr;
    }
    return serial;
}

}  // namespace serve
