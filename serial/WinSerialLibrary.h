#pragma once

#include <QHash>
#include <memory>

#include "PortTable.h"
#include "SerialLibrary.h"
#include "WinComPort.h"

// The serial library on Windows, over the Win32 comm API (WinComPort). Port n is the COM port
// the PortTable names for it, COMn unless the settings say otherwise. Reads never wait; writes
// wait at most the port's write time-out.
class WinSerialLibrary final : public SerialLibrary {
public:
    static constexpr int kError = -1;

    explicit WinSerialLibrary(PortTable table);
    ~WinSerialLibrary() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    long sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) override;
    int sio_write(int port, const char* buf, int len) override;
    int sio_read(int port, char* buf, int len) override;
    bool isLost(int port) override;
    QString openError(int port) override;
    std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) override;

    bool waitForBytes(int port, int waitMs) override;

private:
    WinComPort* find(int port) const;

    PortTable table_;
    QHash<int, std::shared_ptr<WinComPort>> open_;
    QHash<int, QString> openErrors_;
};
