/*
 * Runs one serial line with blocking calls on a single QSerialPort. open() comes first and sets
 * the line up; enableRs485(), write() and read() then work on the open port. open() and
 * enableRs485() return no value on success and the reason as text on failure.
 */
#include "QtSerialLine.h"

#include "DeviceKind.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#endif

std::optional<QString> QtSerialLine::open(const QString& device, const Settings& settings) {
    port_.setPortName(device);
    port_.setReadBufferSize(kReadBufferBytes);
    if (!port_.open(QIODevice::ReadWrite)) return port_.errorString();
    const bool configured =
        port_.setBaudRate(settings.rate) && port_.setDataBits(QSerialPort::Data8) &&
        port_.setParity(settings.parity) && port_.setStopBits(settings.stopBits) &&
        port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        // Taken before close(), which resets the port's error text.
        const QString reason = port_.errorString();
        port_.close();
        return reason;
    }
    // An RS-485 adapter may switch its driver on these lines; a pty has none to set.
    if (!isPseudoTerminal(device)) {
        port_.setDataTerminalReady(true);
        port_.setRequestToSend(true);
    }
    // Drops what arrived before the line settings were complete, since it may have been received
    // in another format.
    port_.clear(QSerialPort::AllDirections);
    return std::nullopt;
}

std::optional<QString> QtSerialLine::enableRs485(int delayBeforeMs, int delayAfterMs) {
#ifdef Q_OS_LINUX
    // The braces zero the fields that are not set below. The delays are in milliseconds and must
    // not be negative, because the casts are to unsigned.
    serial_rs485 mode{};
    mode.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    mode.delay_rts_before_send = std::uint32_t(delayBeforeMs);
    mode.delay_rts_after_send = std::uint32_t(delayAfterMs);
    if (::ioctl(int(port_.handle()), TIOCSRS485, &mode) != 0)
        return QStringLiteral("its driver has no RS-485 mode (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
#else
    Q_UNUSED(delayBeforeMs);
    Q_UNUSED(delayAfterMs);
    return QStringLiteral("the kernel's RS-485 mode is there on Linux only");
#endif
}

// Returns once QSerialPort has handed the whole frame to the system. The time-out applies to each
// wait, not to the frame, so a frame written in several steps may take longer. After false, part
// of the frame may already be sent.
bool QtSerialLine::write(const Bytes& frame) {
    const auto size = static_cast<qint64>(frame.size());
    if (port_.write(reinterpret_cast<const char*>(frame.data()), size) != size) return false;
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(kWriteTimeoutMs)) return false;
    }
    return true;
}

// Waits only when nothing is buffered, then returns whatever is there, which may be part of a
// frame or more than one. Empty means that nothing came in time or the wait failed; isLost() helps
// to tell these apart.
Bytes QtSerialLine::read(int waitMs) {
    if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(waitMs)) return {};
    const QByteArray data = port_.readAll();
    return Bytes(data.begin(), data.end());
}

// A line that was not opened, or whose open() failed, also counts as lost.
bool QtSerialLine::isLost() const {
    return !port_.isOpen() || port_.error() == QSerialPort::ResourceError;
}

std::string QtSerialLine::lostReason() const {
    return isLost() ? port_.errorString().toStdString() : std::string();
}
