#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "PortEndpoint.h"

// The bits of the library's line and flow modes, and its range of port numbers.
namespace sio {
constexpr int kFirstPort = 1;
constexpr int kLastPort = 100;

// sio_ioctl's mode: parity | data bits | stop bits.
constexpr int kNoParity = 0;
constexpr int kOddParity = 8;
constexpr int kEvenParity = 24;
constexpr int kParityMask = 24;
constexpr int kDataBits8 = 3;  // the data bits less 5
constexpr int kDataBitsMask = 3;
constexpr int kDataBitsBase = 5;
constexpr int kOneStopBit = 0;
constexpr int kTwoStopBits = 4;

// sio_flowctrl's mode.
constexpr int kHardwareFlow = 3;
constexpr int kSoftwareFlow = 12;
}  // namespace sio

// The serial library that cComm drives, one call per line operation, ports numbered from 1.
// Results follow the library's convention: 0 is success unless a call says otherwise.
class SerialLibrary {
public:
    virtual ~SerialLibrary() = default;

    // 0: the port is now open.
    virtual int sio_open(int port) = 0;
    // Always leaves the port free.
    virtual int sio_close(int port) = 0;
    // baudCode: 0..19 of the rate table; mode: parity | data bits | stop bits, the sio:: bits.
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    // mode: sio::kHardwareFlow, plus sio::kSoftwareFlow for XON/XOFF; 0 none.
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int state) = 0;
    virtual int sio_RTS(int port, int state) = 0;
    // The port's current rate in bit/s.
    virtual long sio_getbaud(int port) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) = 0;
    // Returns once the bytes are written or the write time-out has passed.
    virtual int sio_write(int port, const char* buf, int len) = 0;
    // Returns at once: > 0 bytes placed at buf, <= 0 nothing (errors included).
    virtual int sio_read(int port, char* buf, int len) = 0;

    // Beyond the sio_* calls, what reconnecting after a vanished device needs. Neither waits.
    // True once the device behind an open port has gone away (an adapter pulled out, the far
    // end of a pty ended); the port stays open in the library's books until sio_close.
    virtual bool isLost(int port) {
        (void)port;
        return false;
    }
    // Whether an sio_open of the port stands a chance now, e.g. its device node exists again.
    virtual bool isAvailable(int port) {
        (void)port;
        return true;
    }
    // Waits at most waitMs for bytes to read; true as soon as sio_read would return some; false
    // on time-out, and at once when the port is not open or lost. A library that cannot wait
    // answers false at once.
    virtual bool waitForBytes(int port, int waitMs) {
        (void)port;
        (void)waitMs;
        return false;
    }
    // Why an open port was lost (the connection closed, the device went), in the system's
    // words; empty while it is there or where the library cannot tell.
    virtual QString lostReason(int port) {
        (void)port;
        return {};
    }
    // Why the last sio_open of the port failed, where the library can tell; empty otherwise.
    virtual QString openError(int port) {
        (void)port;
        return {};
    }
    // How the port reaches its line: a serial device, or a network endpoint standing in for one.
    virtual PortEndpoint::Kind portKind(int port) {
        (void)port;
        return PortEndpoint::Kind::Serial;
    }
    // Turns on the driver's RS-485 mode on an open port: RTS drives the transmitter while
    // sending, held beforeMs before and afterMs after. None once it is on; otherwise the reason,
    // e.g. a driver without the mode, a network port, a system that has no such mode.
    virtual std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) {
        (void)port;
        (void)beforeMs;
        (void)afterMs;
        return QStringLiteral("this port has no RS-485 mode");
    }
    // Frames the library itself dropped on the port so far as not ours, e.g. a gateway's reply
    // to an earlier request; a reader counts them as bad frames.
    virtual int droppedFrames(int port) {
        (void)port;
        return 0;
    }
};
