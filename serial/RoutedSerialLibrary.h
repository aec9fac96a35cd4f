/*
 * Presents a serial-device library and a network library as one. Each forwarded call asks route()
 * for the library behind the port and returns that library's result unchanged; portKind() is
 * answered here instead, from the port table. This class holds no open state itself, and because a
 * port's kind is cached on first use, its calls keep reaching the same library from open to close.
 */
#pragma once

#include <QHash>

#include "PortTable.h"
#include "SerialLibrary.h"
#include "TcpSerialLibrary.h"

// Serial devices: Win32's comm API on Windows, QSerialPort elsewhere.
#ifdef Q_OS_WIN
#include "WinSerialLibrary.h"
using PlatformSerialLibrary = WinSerialLibrary;
#else
#include "QtSerialLibrary.h"
using PlatformSerialLibrary = QtSerialLibrary;
#endif

// The serial library the tool runs on: each port number goes to the serial device or to the
// network endpoint that its port table entry names.
class RoutedSerialLibrary final : public SerialLibrary {
public:
    explicit RoutedSerialLibrary(PortTable table);

    int sio_open(int port) override { return route(port).sio_open(port); }
    int sio_close(int port) override { return route(port).sio_close(port); }
    int sio_ioctl(int port, int baudCode, int mode) override {
        return route(port).sio_ioctl(port, baudCode, mode);
    }
    int sio_flowctrl(int port, int mode) override { return route(port).sio_flowctrl(port, mode); }
    int sio_DTR(int port, int state) override { return route(port).sio_DTR(port, state); }
    int sio_RTS(int port, int state) override { return route(port).sio_RTS(port, state); }
    long sio_getbaud(int port) override { return route(port).sio_getbaud(port); }
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override {
        return route(port).sio_SetWriteTimeouts(port, totalMs);
    }
    int sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) override {
        return route(port).sio_GetWriteTimeouts(port, totalMs);
    }
    int sio_write(int port, const char* buf, int len) override {
        return route(port).sio_write(port, buf, len);
    }
    int sio_read(int port, char* buf, int len) override {
        return route(port).sio_read(port, buf, len);
    }
    // From here on the base class has default answers, so a forward left out would still compile
    // and would report, for example, that a port is never lost.
    bool isLost(int port) override { return route(port).isLost(port); }
    bool waitForBytes(int port, int waitMs) override {
        return route(port).waitForBytes(port, waitMs);
    }
    QString lostReason(int port) override { return route(port).lostReason(port); }
    bool isAvailable(int port) override { return route(port).isAvailable(port); }
    QString openError(int port) override { return route(port).openError(port); }
    std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) override {
        return route(port).enableRs485(port, beforeMs, afterMs);
    }
    int droppedFrames(int port) override { return route(port).droppedFrames(port); }
    PortEndpoint::Kind portKind(int port) override;

private:
    SerialLibrary& route(int port);

    // Must stay declared before both libraries: members are built in this order, and serial_ is
    // constructed from the table. The resolver in network_ reads it later through a pointer to
    // this object.
    PortTable table_;
    PlatformSerialLibrary serial_;
    TcpSerialLibrary network_;
    QHash<int, PortEndpoint::Kind> kinds_;  // the table does not change: resolved once a port
};
