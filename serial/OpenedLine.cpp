/*
 * Opens one port in a library of its own and hands it out as a line, or says why it did not open.
 * The OpenedLine is built only after sio_open succeeds; from then on its destructor closes the
 * port, also when a later setting is refused. Network endpoints return before the line settings.
 */
#include "OpenedLine.h"

#include "Global.h"
#include "RoutedSerialLibrary.h"

namespace {

// The one port of the line's own library.
constexpr int kPort = 1;

// A parity other than odd or even adds no flag, and stop bits other than two leave the mode as it
// is.
int modeOf(const OpenedLine::Settings& settings) {
    int mode = sio::kDataBits8;
    if (settings.parity == QSerialPort::OddParity)
        mode |= sio::kOddParity;
    else if (settings.parity == QSerialPort::EvenParity)
        mode |= sio::kEvenParity;
    if (settings.stopBits == QSerialPort::TwoStop) mode |= sio::kTwoStopBits;
    return mode;
}

}  // namespace

// library_ must stay declared before line_, which is built with a reference to the library.
OpenedLine::OpenedLine(std::unique_ptr<RoutedSerialLibrary> library)
    : library_(std::move(library)), line_(*library_, kPort) {}

OpenedLine::~OpenedLine() {
    library_->sio_close(kPort);
}

OpenedLine::Opening OpenedLine::open(const PortEndpoint& endpoint, const Settings& settings) {
    const qint32 code = Global::BaudCode(settings.rate);
    // The code is used only for serial devices, so a network endpoint may carry a rate outside the
    // table.
    if (!endpoint.isNetwork() && code < 0)
        return {nullptr,
                QStringLiteral("%1 bit/s is not a rate a port can be set to").arg(settings.rate)};
    PortTable table(false);
    if (!table.map(kPort, endpoint.entry())) return {nullptr, QStringLiteral("not a port entry")};
    auto library = std::make_unique<RoutedSerialLibrary>(std::move(table));
    if (library->sio_open(kPort) != 0) {
        const QString why = library->openError(kPort);
        return {nullptr, why.isEmpty() ? QStringLiteral("the port did not open") : why};
    }
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<OpenedLine> opened(new OpenedLine(std::move(library)));
    SerialLibrary& port = *opened->library_;
    if (endpoint.isNetwork()) return {std::move(opened), {}};
    if (port.sio_ioctl(kPort, code, modeOf(settings)) != 0 || port.sio_flowctrl(kPort, 0) != 0 ||
        port.sio_SetWriteTimeouts(kPort, kWriteTimeoutMs) != 0)
        return {nullptr, QStringLiteral("the port refused its line settings")};
    port.sio_DTR(kPort, 1);
    port.sio_RTS(kPort, 1);
    // What the device held before we set it up is no reply of ours.
    char stale[LibraryLine::kReadChunk];
    while (port.sio_read(kPort, stale, int(sizeof stale)) > 0) {
    }
    return {std::move(opened), {}};
}

std::optional<QString> OpenedLine::enableRs485(int beforeMs, int afterMs) {
    return library_->enableRs485(kPort, beforeMs, afterMs);
}
