#pragma once

#include <QHash>
#include <QSerialPort>
#include <memory>
#include <optional>

#include "PortTable.h"
#include "SerialLibrary.h"

// The serial library over QSerialPort. Each port number maps to a device through the
// PortTable. Reads never wait; writes wait at most the port's write time-out.
class QtSerialLibrary final : public SerialLibrary {
public:
    static constexpr int kError = -1;
    // What the library keeps queued between two reads; bytes that arrive while it is full are
    // lost, as on a UART whose receive queue overflows.
    static constexpr qint64 kQueueBytes = 64 * 1024;
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 500;

    explicit QtSerialLibrary(PortTable table);
    ~QtSerialLibrary() override;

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
    bool waitForBytes(int port, int waitMs) override;
    QString lostReason(int port) override;
    bool isAvailable(int port) override;
    QString openError(int port) override;
    std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) override;

    // The line format the library has asked of an open port, as the port object holds it: a
    // pseudo-terminal drops parity, so this is what shows which parity was meant.
    struct LineFormat {
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
        bool operator==(const LineFormat&) const = default;
    };
    std::optional<LineFormat> askedFormat(int port) const;
    // The format of sio_ioctl's mode bits; none for bits that name no format.
    static std::optional<LineFormat> formatOfMode(int mode);

private:
    struct OpenPort;
    OpenPort* find(int port) const;

    PortTable table_;
    QHash<int, std::shared_ptr<OpenPort>> open_;
    QHash<int, QString> openErrors_;
};
