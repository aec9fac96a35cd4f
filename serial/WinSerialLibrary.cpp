/*
 * Maps port numbers to open COM ports and turns the numeric codes of the sio_ calls into
 * WinComPort settings. sio_open() gets a device name from the port table and stores the opened
 * port in open_, where the other port calls look it up through find(). Removing the entry closes
 * the port, because the WinComPort destructor does. The reason for a failed open is kept apart in
 * openErrors_, as no port object remains to ask.
 */
#include "WinSerialLibrary.h"

#include "Global.h"

WinSerialLibrary::WinSerialLibrary(PortTable table) : table_(std::move(table)) {}

WinSerialLibrary::~WinSerialLibrary() = default;

// The pointer stays owned by open_ and must not be used after sio_close() for that port.
WinComPort* WinSerialLibrary::find(int port) const {
    const auto it = open_.constFind(port);
    return it == open_.constEnd() ? nullptr : it->get();
}

int WinSerialLibrary::sio_open(int port) {
    if (find(port)) return kError;  // already open through this library
    const QString device = table_.device(port);
    if (device.isEmpty()) return kError;
    auto com = std::make_shared<WinComPort>();
    const QString why = com->open(device);
    if (!why.isEmpty()) {
        openErrors_.insert(port, why);
        return kError;
    }
    openErrors_.remove(port);
    open_.insert(port, std::move(com));
    return 0;
}

// Closing a port that is not open succeeds too, so cComm can call this after a failed open without
// checking.
int WinSerialLibrary::sio_close(int port) {
    open_.remove(port);
    return 0;
}

int WinSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    WinComPort* com = find(port);
    if (!com) return kError;
    WinComPort::Settings settings;
    settings.rate = Global::RateOfCode(baudCode);
    // mode packs data bits, parity and stop bits into one number, and each part is masked out on
    // its own.
    settings.dataBits = sio::kDataBitsBase + (mode & sio::kDataBitsMask);
    switch (mode & sio::kParityMask) {
        case sio::kNoParity:
            settings.parity = WinComPort::Parity::None;
            break;
        case sio::kOddParity:
            settings.parity = WinComPort::Parity::Odd;
            break;
        case sio::kEvenParity:
            settings.parity = WinComPort::Parity::Even;
            break;
        default:
            // Returns before configure(), so an unknown parity code leaves the line as it was.
            return kError;
    }
    settings.twoStopBits = (mode & sio::kTwoStopBits) != 0;
    return com->configure(settings) ? 0 : kError;
}

int WinSerialLibrary::sio_flowctrl(int port, int mode) {
    WinComPort* com = find(port);
    if (!com) return kError;
    // The full mask is compared, so a mask of several bits counts only when all of them are set.
    // Hardware wins when both kinds are asked for, as cComm::flowMode() can do by adding them.
    const bool hardware = (mode & sio::kHardwareFlow) == sio::kHardwareFlow;
    const bool software = !hardware && (mode & sio::kSoftwareFlow) == sio::kSoftwareFlow;
    return com->setFlowControl(hardware, software) ? 0 : kError;
}

int WinSerialLibrary::sio_DTR(int port, int state) {
    WinComPort* com = find(port);
    return com && com->setDtr(state != 0) ? 0 : kError;
}

int WinSerialLibrary::sio_RTS(int port, int state) {
    WinComPort* com = find(port);
    return com && com->setRts(state != 0) ? 0 : kError;
}

long WinSerialLibrary::sio_getbaud(int port) {
    WinComPort* com = find(port);
    // cComm takes this 0 as an unknown rate and reckons with 1 ms a bit.
    return com && !com->isLost() ? long(com->rate()) : 0;
}

int WinSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    WinComPort* com = find(port);
    return com && com->setWriteTimeout(totalMs) ? 0 : kError;
}

int WinSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) {
    WinComPort* com = find(port);
    if (!com || !totalMs) return kError;
    *totalMs = com->writeTimeout();
    return 0;
}

int WinSerialLibrary::sio_write(int port, const char* buf, int len) {
    WinComPort* com = find(port);
    return com ? com->write(buf, len) : kError;
}

int WinSerialLibrary::sio_read(int port, char* buf, int len) {
    WinComPort* com = find(port);
    return com ? com->read(buf, len) : kError;
}

bool WinSerialLibrary::isLost(int port) {
    WinComPort* com = find(port);
    // A port that is not open is not lost. Closing a lost port therefore erases that state here,
    // and cComm keeps a flag of its own.
    return com && com->isLost();
}

QString WinSerialLibrary::openError(int port) {
    return openErrors_.value(port);
}

bool WinSerialLibrary::waitForBytes(int port, int waitMs) {
    WinComPort* com = find(port);
    return com && com->waitForBytes(waitMs);
}

std::optional<QString> WinSerialLibrary::enableRs485(int port, int beforeMs, int afterMs) {
    (void)port;
    (void)beforeMs;
    (void)afterMs;
    // A text means refusal, where an empty optional would mean success; cComm passes it on with
    // Rs485Refused.
    return QStringLiteral("the driver's RS-485 mode is Linux only");
}
