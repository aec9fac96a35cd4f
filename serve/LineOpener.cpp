/*
 * Opens a configured line in three steps: the port text is resolved to a device, the device is
 * parsed into an endpoint, and the endpoint is opened with the line's serial settings. A step that
 * fails writes its reason to *error and ends the attempt with null.
 */
#include "LineOpener.h"

#include "OpenedLine.h"
#include "PortEndpoint.h"

namespace serve {

std::unique_ptr<SerialLine> openServedLine(const LineConfig& line, const PortResolver& resolve,
                                           QString* error, QString* device) {
    // Without a resolver the port text itself is taken as the device.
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
    OpenedLine::Settings settings;
    settings.rate = line.baud;
    settings.parity = line.parity;
    settings.stopBits = line.stopBits;
    // Each request goes to the station it names.
    if (endpoint->isNetwork()) endpoint->unit.reset();
    OpenedLine::Opening opening = OpenedLine::open(*endpoint, settings);
    if (opening.line) {
        // Written only on success, so after a failure the caller's string is as it was.
        if (device) *device = resolved.device;
        // The line is a member of a local, which a plain return would not move.
        return std::move(opening.line);
    }
    if (endpoint->isNetwork())
        *error = QStringLiteral("cannot open %1: %2").arg(line.port, opening.error);
    else
        *error = QStringLiteral("cannot open %1 (%2) at %3 bit/s: %4")
                     .arg(line.port, endpoint->device)
                     .arg(line.baud)
                     .arg(opening.error);
    return nullptr;
}

}  // namespace serve
