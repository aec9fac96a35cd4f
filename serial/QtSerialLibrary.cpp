#include "QtSerialLibrary.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <algorithm>
#include <cstring>

#include "DeviceKind.h"
#include "Global.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#endif

namespace {

const QByteArray kUnknownUartType = "0";
const QString kNoSuchDevice = QStringLiteral("No such file or directory");
const QString kNoUart = QStringLiteral("no UART behind this device");

// Why a missing device node, or a legacy UART slot with no chip behind it (the kernel reports
// its type as 0, unknown), cannot be opened; empty where it may. Saying so up front spares
// QSerialPort's lock file, which it creates, syncs to disk and removes for every attempt: the
// start-up probe of 100 ports spent most of its time there.
QString plainlyAbsent(const QString& device) {
#ifdef Q_OS_LINUX
    const QFileInfo node(device);
    if (!node.exists()) return kNoSuchDevice;
    QFile type(QStringLiteral("/sys/class/tty/%1/type")
                   .arg(QFileInfo(node.canonicalFilePath()).fileName()));
    if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == kUnknownUartType)
        return kNoUart;
    return {};
#else
    Q_UNUSED(device);
    return {};
#endif
}

// True when the device has hung up: the far end of a pty is gone, or the adapter was pulled
// out. Such a device reads as empty at once, for ever, and the error it reports depends on a
// stale errno, so the reported error alone cannot tell.
bool hasHungUp(const QSerialPort& serial) {
#ifdef Q_OS_UNIX
    pollfd device{serial.handle(), POLLIN, 0};
    return ::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    Q_UNUSED(serial);
    return false;
#endif
}

}  // namespace

struct QtSerialLibrary::OpenPort {
    QSerialPort serial;
    QString device;
    bool pty = false;
    bool dead = false;  // the device went away under us (an unplugged adapter)
    std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    // Received and not yet read, oldest first. Like a UART's receive queue it holds a fixed
    // amount and loses what arrives while it is full: a babbling device never stalls, and the
    // tool is never further behind the line than one queue-full.
    QByteArray queue;

    void takeArrivals() {
        const QByteArray fresh = serial.readAll();
        queue.append(fresh.constData(), std::min<qint64>(kQueueBytes - queue.size(), fresh.size()));
    }
};

QtSerialLibrary::QtSerialLibrary(PortTable table) : table_(std::move(table)) {}

QtSerialLibrary::~QtSerialLibrary() = default;

QtSerialLibrary::OpenPort* QtSerialLibrary::find(int port) const {
    const auto it = open_.constFind(port);
    return it == open_.constEnd() ? nullptr : it->get();
}

int QtSerialLibrary::sio_open(int port) {
    if (find(port)) return kError;  // already open through this library
    openErrors_.remove(port);
    const QString device = table_.device(port);
    if (device.isEmpty()) return kError;
    if (const QString absent = plainlyAbsent(device); !absent.isEmpty()) {
        openErrors_.insert(port, absent);
        return kError;
    }
    auto entry = std::make_shared<OpenPort>();
    entry->device = device;
    entry->pty = isPseudoTerminal(device);
    entry->serial.setPortName(device);
    entry->serial.setReadBufferSize(kQueueBytes);
    if (!entry->serial.open(QIODevice::ReadWrite)) {
        openErrors_.insert(port, entry->serial.errorString());
        return kError;
    }
    OpenPort* raw = entry.get();
    QObject::connect(&entry->serial, &QSerialPort::readyRead, &entry->serial,
                     [raw] { raw->takeArrivals(); });
    QObject::connect(&entry->serial, &QSerialPort::errorOccurred, &entry->serial,
                     [raw](QSerialPort::SerialPortError error) {
                         // A vanished device keeps waking the event loop with errors; close it
                         // once so that nothing polls a dead descriptor.
                         if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                             return;
                         if (error == QSerialPort::ResourceError ||
                             error == QSerialPort::PermissionError || hasHungUp(raw->serial)) {
                             raw->dead = true;
                             raw->serial.close();
                         }
                     });
    open_.insert(port, std::move(entry));
    return 0;
}

int QtSerialLibrary::sio_close(int port) {
    if (auto it = open_.find(port); it != open_.end()) {
        std::shared_ptr<OpenPort> entry = *it;
        open_.erase(it);
        entry->serial.close();
    }
    return 0;
}

std::optional<QtSerialLibrary::LineFormat> QtSerialLibrary::formatOfMode(int mode) {
    LineFormat format;
    format.dataBits =
        static_cast<QSerialPort::DataBits>(sio::kDataBitsBase + (mode & sio::kDataBitsMask));
    switch (mode & sio::kParityMask) {
        case sio::kNoParity:
            format.parity = QSerialPort::NoParity;
            break;
        case sio::kOddParity:
            format.parity = QSerialPort::OddParity;
            break;
        case sio::kEvenParity:
            format.parity = QSerialPort::EvenParity;
            break;
        default:
            return std::nullopt;
    }
    format.stopBits = (mode & sio::kTwoStopBits) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return format;
}

std::optional<QtSerialLibrary::LineFormat> QtSerialLibrary::askedFormat(int port) const {
    const OpenPort* p = find(port);
    if (!p || p->dead) return std::nullopt;
    return LineFormat{p->serial.dataBits(), p->serial.parity(), p->serial.stopBits()};
}

int QtSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    OpenPort* p = find(port);
    if (!p || p->dead) return kError;
    const qint32 rate = Global::RateOfCode(baudCode);
    const std::optional<LineFormat> format = formatOfMode(mode);
    if (rate <= 0 || !format) return kError;
    const bool ok = p->serial.setBaudRate(rate) && p->serial.setDataBits(format->dataBits) &&
                    p->serial.setParity(format->parity) && p->serial.setStopBits(format->stopBits);
    return ok ? 0 : kError;
}

int QtSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* p = find(port);
    if (!p || p->dead) return kError;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if ((mode & sio::kHardwareFlow) == sio::kHardwareFlow)
        flow = QSerialPort::HardwareControl;
    else if ((mode & sio::kSoftwareFlow) == sio::kSoftwareFlow)
        flow = QSerialPort::SoftwareControl;
    return p->serial.setFlowControl(flow) ? 0 : kError;
}

int QtSerialLibrary::sio_DTR(int port, int state) {
    OpenPort* p = find(port);
    if (!p || p->dead) return kError;
    if (p->pty) return 0;
    return p->serial.setDataTerminalReady(state != 0) ? 0 : kError;
}

int QtSerialLibrary::sio_RTS(int port, int state) {
    OpenPort* p = find(port);
    if (!p || p->dead) return kError;
    if (p->pty) return 0;
    return p->serial.setRequestToSend(state != 0) ? 0 : kError;
}

long QtSerialLibrary::sio_getbaud(int port) {
    OpenPort* p = find(port);
    return (p && !p->dead) ? long(p->serial.baudRate()) : 0;
}

int QtSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    OpenPort* p = find(port);
    if (!p) return kError;
    p->writeTimeoutMs = totalMs;
    return 0;
}

int QtSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) {
    OpenPort* p = find(port);
    if (!p || !totalMs) return kError;
    *totalMs = p->writeTimeoutMs;
    return 0;
}

int QtSerialLibrary::sio_write(int port, const char* buf, int len) {
    OpenPort* p = find(port);
    if (!p || p->dead || !p->serial.isOpen() || len <= 0) return kError;
    const qint64 queued = p->serial.write(buf, len);
    if (queued < 0) return kError;
    QDeadlineTimer deadline(qint64(p->writeTimeoutMs));
    while (p->serial.isOpen() && p->serial.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!p->serial.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    return int(queued);
}

int QtSerialLibrary::sio_read(int port, char* buf, int len) {
    OpenPort* p = find(port);
    if (!p || p->dead || !p->serial.isOpen() || len <= 0) return kError;
    // Take what the driver holds right now without waiting for the event loop.
    if (p->queue.isEmpty() && p->serial.bytesAvailable() == 0) p->serial.waitForReadyRead(0);
    if (!p->serial.isOpen()) return kError;
    p->takeArrivals();
    const qint64 n = std::min<qint64>(len, p->queue.size());
    std::memcpy(buf, p->queue.constData(), std::size_t(n));
    p->queue.remove(0, n);
    return int(n);
}

bool QtSerialLibrary::isLost(int port) {
    OpenPort* p = find(port);
    if (!p) return false;
    if (!p->dead && p->serial.isOpen() && hasHungUp(p->serial)) {
        p->dead = true;
        p->serial.close();
    }
    return p->dead || !p->serial.isOpen();
}

bool QtSerialLibrary::waitForBytes(int port, int waitMs) {
    OpenPort* p = find(port);
    if (!p || p->dead || !p->serial.isOpen()) return false;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        p->takeArrivals();
        if (!p->queue.isEmpty()) return true;
        if (isLost(port)) return false;
        const int left = int(std::max<qint64>(deadline.remainingTime(), 0));
        if (!p->serial.waitForReadyRead(left) || left == 0) {
            if (p->serial.isOpen()) p->takeArrivals();
            return !p->queue.isEmpty();
        }
    }
}

QString QtSerialLibrary::lostReason(int port) {
    const OpenPort* p = find(port);
    return p && isLost(port) ? p->serial.errorString() : QString();
}

bool QtSerialLibrary::isAvailable(int port) {
    const QString device = table_.device(port);
    return !device.isEmpty() && plainlyAbsent(device).isEmpty();
}

QString QtSerialLibrary::openError(int port) {
    return openErrors_.value(port);
}

std::optional<QString> QtSerialLibrary::enableRs485(int port, int beforeMs, int afterMs) {
    OpenPort* p = find(port);
    if (!p || p->dead || !p->serial.isOpen()) return QStringLiteral("the port is not open");
#ifdef Q_OS_LINUX
    serial_rs485 mode{};
    mode.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    mode.delay_rts_before_send = std::uint32_t(std::max(beforeMs, 0));
    mode.delay_rts_after_send = std::uint32_t(std::max(afterMs, 0));
    if (::ioctl(int(p->serial.handle()), TIOCSRS485, &mode) != 0)
        return QStringLiteral("its driver has no RS-485 mode (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
#else
    Q_UNUSED(beforeMs);
    Q_UNUSED(afterMs);
    return QStringLiteral("the kernel's RS-485 mode is there on Linux only");
#endif
}
