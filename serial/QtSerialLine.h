#pragma once

#include <QSerialPort>
#include <QString>
#include <optional>

#include "SerialLine.h"

// A serial line over QSerialPort that sleeps in the kernel until bytes arrive, so a reply is
// taken the moment its last byte is in. It opens only the device it is given.
class QtSerialLine final : public SerialLine {
public:
    struct Settings {
        qint32 rate = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    static constexpr int kWriteTimeoutMs = 2000;
    // What is buffered here at most; a flood waits in the kernel until it is read.
    static constexpr qint64 kReadBufferBytes = 65536;

    // Opens and configures the device (8 data bits, no flow control, DTR and RTS on where the
    // device has them); gives the reason when it cannot.
    std::optional<QString> open(const QString& device, const Settings& settings);

    // Turns on the driver's RS-485 mode: RTS drives the transmitter while sending, with these
    // delays before and after in ms. Gives the reason when the driver or the system has none.
    std::optional<QString> enableRs485(int delayBeforeMs, int delayAfterMs);

    bool write(const Bytes& frame) override;
    Bytes read(int waitMs) override;
    bool isLost() const override;
    std::string lostReason() const override;

private:
    QSerialPort port_;
};
