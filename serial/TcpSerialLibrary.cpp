#include "TcpSerialLibrary.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>

#include "Global.h"
#include "MbapFramer.h"

namespace {

bool connected(const QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::ConnectedState;
}

}  // namespace

struct TcpSerialLibrary::Connection {
    std::unique_ptr<QTcpSocket> socket;
    std::optional<MbapFramer> mbap;  // set for a Modbus TCP gateway
    long rate = 0;                   // as set, for the callers' time-out arithmetic only
    std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    QByteArray queue;  // received and not yet read, oldest first; RTU frames for a gateway

    void takeArrivals() {
        const QByteArray fresh = socket->readAll();
        if (fresh.isEmpty()) return;
        const auto keep = [this](const char* data, qint64 size) {
            queue.append(data, std::min<qint64>(kQueueBytes - queue.size(), size));
        };
        if (!mbap) {
            keep(fresh.constData(), fresh.size());
            return;
        }
        const auto replies = mbap->takeReplies(
            reinterpret_cast<const std::uint8_t*>(fresh.constData()), std::size_t(fresh.size()));
        for (const Bytes& rtu : replies)
            keep(reinterpret_cast<const char*>(rtu.data()), qint64(rtu.size()));
    }
};

// A connection tried in the background while a lost port waits for its endpoint to return.
struct TcpSerialLibrary::Probe {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QElapsedTimer started;
};

TcpSerialLibrary::TcpSerialLibrary(Resolver resolve) : resolve_(std::move(resolve)) {}

TcpSerialLibrary::~TcpSerialLibrary() = default;

TcpSerialLibrary::Connection* TcpSerialLibrary::find(int port) const {
    const auto it = open_.constFind(port);
    return it == open_.constEnd() ? nullptr : it->get();
}

int TcpSerialLibrary::sio_open(int port) {
    if (find(port)) return kError;
    openErrors_.remove(port);
    const std::optional<PortEndpoint> endpoint = resolve_ ? resolve_(port) : std::nullopt;
    if (!endpoint || !endpoint->isNetwork()) return kError;
    auto entry = std::make_shared<Connection>();
    if (endpoint->kind == PortEndpoint::Kind::ModbusTcp) entry->mbap.emplace(endpoint->unit);

    // A background attempt that got through is taken over instead of connecting again.
    const std::shared_ptr<Probe> probe = probes_.take(port);
    if (probe && connected(*probe->socket)) {
        entry->socket = std::move(probe->socket);
    } else {
        entry->socket = std::make_unique<QTcpSocket>();
        entry->socket->connectToHost(endpoint->host, endpoint->tcpPort);
        if (!entry->socket->waitForConnected(kConnectLimitMs)) {
            openErrors_.insert(port, QStringLiteral("%1: %2").arg(endpoint->address(),
                                                                  entry->socket->errorString()));
            entry->socket->abort();
            return kError;
        }
    }
    // Requests are short and answered at once: do not hold them back to fill a segment.
    entry->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A flood waits in the kernel until it is read, rather than growing the socket's buffer.
    entry->socket->setReadBufferSize(kQueueBytes);
    open_.insert(port, std::move(entry));
    return 0;
}

int TcpSerialLibrary::sio_close(int port) {
    probes_.remove(port);
    if (auto it = open_.find(port); it != open_.end()) {
        std::shared_ptr<Connection> entry = *it;
        open_.erase(it);
        entry->socket->abort();
    }
    return 0;
}

int TcpSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    (void)mode;  // the server owns the line's format
    Connection* c = find(port);
    const long rate = Global::RateOfCode(baudCode);
    if (!c || rate <= 0) return kError;
    c->rate = rate;
    return 0;
}

int TcpSerialLibrary::sio_flowctrl(int port, int mode) {
    (void)mode;
    return find(port) ? 0 : kError;
}

int TcpSerialLibrary::sio_DTR(int port, int state) {
    (void)state;
    return find(port) ? 0 : kError;
}

int TcpSerialLibrary::sio_RTS(int port, int state) {
    (void)state;
    return find(port) ? 0 : kError;
}

long TcpSerialLibrary::sio_getbaud(int port) {
    const Connection* c = find(port);
    return c ? c->rate : 0;
}

int TcpSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    Connection* c = find(port);
    if (!c) return kError;
    c->writeTimeoutMs = totalMs;
    return 0;
}

int TcpSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) {
    const Connection* c = find(port);
    if (!c || !totalMs) return kError;
    *totalMs = c->writeTimeoutMs;
    return 0;
}

int TcpSerialLibrary::sio_write(int port, const char* buf, int len) {
    Connection* c = find(port);
    if (!c || !connected(*c->socket) || len <= 0) return kError;
    QByteArray out(buf, len);
    if (c->mbap) {
        // One request at a time: a gateway's answer to an earlier one is a frame not ours.
        c->mbap->forgetWaiting();
        const Bytes rtu(reinterpret_cast<const std::uint8_t*>(buf),
                        reinterpret_cast<const std::uint8_t*>(buf) + len);
        const Bytes request = c->mbap->request(rtu);
        if (request.empty()) return kError;  // not a frame: a gateway would not pass it on
        out = QByteArray(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
    }
    if (c->socket->write(out) < 0) return kError;
    const QDeadlineTimer deadline(qint64(c->writeTimeoutMs));
    while (connected(*c->socket) && c->socket->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!c->socket->waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1))))
            break;
    }
    return len;
}

int TcpSerialLibrary::sio_read(int port, char* buf, int len) {
    Connection* c = find(port);
    if (!c || len <= 0) return kError;
    // Take what the network holds right now without waiting for the event loop; this also
    // notices a connection that the far end has closed.
    if (c->queue.isEmpty() && c->socket->bytesAvailable() == 0 && connected(*c->socket))
        c->socket->waitForReadyRead(0);
    c->takeArrivals();
    const qint64 n = std::min<qint64>(len, c->queue.size());
    if (n == 0) return connected(*c->socket) ? 0 : kError;
    std::memcpy(buf, c->queue.constData(), std::size_t(n));
    c->queue.remove(0, n);
    return int(n);
}

bool TcpSerialLibrary::isLost(int port) {
    const Connection* c = find(port);
    return c && !connected(*c->socket) && c->queue.isEmpty();
}

bool TcpSerialLibrary::waitForBytes(int port, int waitMs) {
    Connection* c = find(port);
    if (!c) return false;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        c->takeArrivals();
        if (!c->queue.isEmpty()) return true;
        if (!connected(*c->socket)) return false;
        // A gateway's reply may come in pieces; only a whole one is something to read.
        const int left = int(std::max<qint64>(deadline.remainingTime(), 0));
        if (!c->socket->waitForReadyRead(left) || left == 0) {
            c->takeArrivals();
            return !c->queue.isEmpty();
        }
    }
}

QString TcpSerialLibrary::lostReason(int port) {
    const Connection* c = find(port);
    return c && isLost(port) ? c->socket->errorString() : QString();
}

bool TcpSerialLibrary::isAvailable(int port) {
    const std::optional<PortEndpoint> endpoint = resolve_ ? resolve_(port) : std::nullopt;
    if (!endpoint || !endpoint->isNetwork()) return false;
    std::shared_ptr<Probe>& probe = probes_[port];
    if (probe && connected(*probe->socket)) return true;
    const bool failed = probe && (probe->socket->state() == QAbstractSocket::UnconnectedState ||
                                  probe->started.hasExpired(kConnectLimitMs));
    if (failed) probe.reset();
    if (!probe) {
        probe = std::make_shared<Probe>();
        probe->started.start();
        probe->socket->connectToHost(endpoint->host, endpoint->tcpPort);
    }
    return false;
}

int TcpSerialLibrary::droppedFrames(int port) {
    const Connection* c = find(port);
    return c && c->mbap ? c->mbap->dropped() : 0;
}

std::optional<QString> TcpSerialLibrary::enableRs485(int port, int beforeMs, int afterMs) {
    (void)port;
    (void)beforeMs;
    (void)afterMs;
    return QStringLiteral("a network port has no RS-485 mode: its server drives the line");
}

QString TcpSerialLibrary::openError(int port) {
    return openErrors_.value(port);
}

PortEndpoint::Kind TcpSerialLibrary::portKind(int port) {
    const std::optional<PortEndpoint> endpoint = resolve_ ? resolve_(port) : std::nullopt;
    return endpoint ? endpoint->kind : PortEndpoint::Kind::Serial;
}
