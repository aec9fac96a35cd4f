/*
 * Works out which port and rate to use from the window's saved settings, with COM1 at 9600 when
 * nothing was saved. A saved port name is only resolved and checked for existence, while a saved
 * position needs every port probed first, since it counts within the list of those that open.
 */
#include "PortChoice.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "CodeLists.h"
#include "ModuleItems.h"
#include "MonotonicClock.h"
#include "RoutedSerialLibrary.h"
#include "cComm.h"

namespace ctl {
namespace {

constexpr int kDefaultPort = 1;
constexpr int kDefaultRate = 9600;

}  // namespace

std::vector<int> portsThatOpen(const PortTable& table) {
    RoutedSerialLibrary library(table);
    SteadyClock clock;
    cComm comm(library, clock);
    std::vector<std::int32_t> ports;
    const std::int32_t count = comm.GetComPortList(ports);
    // A negative count gives an empty list; unclamped, the end would lie before the beginning.
    return {ports.begin(), ports.begin() + std::max(count, 0)};
}

DefaultPort windowDefaultPort(const AppSettings& settings, const PortTable& table) {
    if (!settings.hasSavedPositions()) return {comName(kDefaultPort), {}};
    if (const QString name = settings.savedPortName(); !name.isEmpty()) {
        const ResolvedPort port = resolvePort(name, table);
        // Only a device path can be looked up as a file, so URLs and COM names pass without that
        // check. An unplugged /dev/ttyUSB0 counts as gone.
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
    // The list is not empty here, so the position has an entry to select.
    return {comName(ports[std::size_t(settings.portPosition(int(ports.size())))]), {}};
}

int windowDefaultRate(const AppSettings& settings) {
    if (!settings.hasSavedPositions()) return kDefaultRate;
    // The window's rate list is the module's.
    return rateOfCode(settings.ratePosition(device::entryCount(device::CodeList::Baud)));
}

}  // namespace ctl
