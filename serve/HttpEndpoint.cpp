/*
 * Serves HTTP requests from a table of routes, on one thread of events and with a record in
 * connections_ for each open socket. The acceptor hands a socket to adopt(); from then on
 * readyRead and bytesWritten both lead to serve(), which answers one request and goes on only when
 * that answer has left. A connection that must end passes through closeAfterAnswer(), which only
 * marks it: onWritten() then ends our sending side. The sweep timer enforces the time-outs, and
 * drop() is the way out for every adopted socket while the endpoint lives.
 */
#include "HttpEndpoint.h"

#include <sys/socket.h>

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <vector>

#include "HttpRequestHead.h"
#include "QtMsTimer.h"

namespace serve {
namespace {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kRequestTimeout = 408;
constexpr int kHeadTooLarge = 431;
constexpr int kInternalError = 500;
constexpr int kUnavailable = 503;

constexpr const char* kPlainText = "text/plain; charset=utf-8";

QByteArray reason(int status) {
    switch (status) {
        case kOk:
            return "OK";
        case kBadRequest:
            return "Bad Request";
        case kNotFound:
            return "Not Found";
        case kMethodNotAllowed:
            return "Method Not Allowed";
        case kRequestTimeout:
            return "Request Timeout";
        case kHeadTooLarge:
            return "Request Header Fields Too Large";
        case kInternalError:
            return "Internal Server Error";
        case kUnavailable:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The date an origin server with a clock puts on its answers, in HTTP's own form.
QByteArray httpDate() {
    // The C locale keeps the day and month names English whatever the system's language, as HTTP
    // demands.
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1() +
           " GMT";
}

}  // namespace

// The order of the members matters here: ownClock_ is declared before clock_, and clock_ before
// throttle_, so the clock exists by the time the throttle is given it.
HttpEndpoint::HttpEndpoint(QString name, Routes routes, Journal& journal, Limits limits,
                           Seams seams)
    : name_(std::move(name)),
      routes_(std::move(routes)),
      journal_(journal),
      limits_(limits),
      ownClock_(seams.clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(seams.clock ? seams.clock : ownClock_.get()),
      throttle_(journal_, *clock_) {
    const auto makeTimer =
        seams.makeTimer ? seams.makeTimer : [] { return std::unique_ptr<MsTimer>(new QtMsTimer); };
    sweepTimer_ = makeTimer();
    sweepTimer_->setInterval(limits_.sweepMs);
    connect(sweepTimer_.get(), &MsTimer::tick, this, &HttpEndpoint::sweep);
    acceptor_ = std::make_unique<ConnectionAcceptor>(
        QStringLiteral("[%1]").arg(name_), journal_, makeTimer(),
        [this](QTcpSocket* socket) {
            socket->setParent(this);
            adopt(socket);
        },
        limits_.acceptBackoffMs);
}

HttpEndpoint::~HttpEndpoint() {
    // The acceptor goes first, so no new connection can be adopted while the present ones are
    // taken down.
    acceptor_.reset();
    // Each socket's signals would reach a half-destroyed endpoint.
    for (auto& [socket, connection] : connections_) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

std::optional<quint16> HttpEndpoint::listen(const QHostAddress& host, quint16 port,
                                            QString* error) {
    const std::optional<quint16> listening = acceptor_->listen(host, port, error);
    if (listening) sweepTimer_->setEnabled(true);
    return listening;
}

int HttpEndpoint::incompleteHeads() const {
    int count = 0;
    for (const auto& [socket, connection] : connections_)
        if (connection.headStartedMs) ++count;
    return count;
}

// Counts both places where unread input can sit, our buffer and the socket's. Each is bounded by
// maxHeadBytes, so with the defaults a connection holds at most 2 x 8192 bytes.
qsizetype HttpEndpoint::bufferedBytes() const {
    qsizetype bytes = 0;
    for (const auto& [socket, connection] : connections_)
        bytes += connection.buffer.size() + socket->bytesAvailable();
    return bytes;
}

void HttpEndpoint::tell(Journal::Priority priority, const QString& kind, const QString& text) {
    throttle_.tell(priority, kind, QStringLiteral("[%1] %2").arg(name_, text));
}

QTcpSocket* HttpEndpoint::yieldingConnection() const {
    const std::int64_t now = clock_->nowMs();
    QTcpSocket* oldest = nullptr;
    std::int64_t oldestMs = 0;
    for (const auto& [socket, connection] : connections_) {
        // Not one in the middle of a request, or of its answer.
        if (connection.headStartedMs || connection.closingSinceMs || !connection.buffer.isEmpty() ||
            socket->bytesToWrite() > 0)
            continue;
        if (now - connection.lastActivityMs < limits_.yieldAfterIdleMs) continue;
        if (!oldest || connection.lastActivityMs < oldestMs) {
            oldest = socket;
            oldestMs = connection.lastActivityMs;
        }
    }
    return oldest;
}

// Takes over the socket: it ends up either in connections_ or deleted. The limit is tested twice
// because the first test may free a place; if no connection may yield, the second turns the
// newcomer away.
void HttpEndpoint::adopt(QTcpSocket* socket) {
    if (int(connections_.size()) >= limits_.maxConnections) {
        if (QTcpSocket* idle = yieldingConnection()) {
            tell(Journal::Priority::Warning, QStringLiteral("yield"),
                 QStringLiteral("%1 connections open: the one idle longest, from %2, closed "
                                "for a new one")
                     .arg(limits_.maxConnections)
                     .arg(idle->peerAddress().toString()));
            idle->abort();
            // The abort normally has dropped it already through the disconnected signal, and this
            // call then finds nothing to erase. The pointer is still valid, since drop() deletes
            // later.
            drop(idle);
        }
    }
    if (int(connections_.size()) >= limits_.maxConnections) {
        tell(Journal::Priority::Warning, QStringLiteral("full"),
             QStringLiteral("connection from %1 closed: %2 open already")
                 .arg(socket->peerAddress().toString())
                 .arg(limits_.maxConnections));
        socket->abort();
        delete socket;
        return;
    }
    // Qt's own buffer is bounded too, so a flood waits in the kernel, not in us.
    socket->setReadBufferSize(limits_.maxHeadBytes);
    connections_[socket].lastActivityMs = clock_->nowMs();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { onWritten(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
}

void HttpEndpoint::onReadable(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    // Neither time stamp is touched here, so a client that keeps sending cannot stretch its linger
    // time.
    if (connection.closingSinceMs) {
        // Closing: what still comes is read and dropped.
        socket->skip(socket->bytesAvailable());
        return;
    }
    serve(socket, connection);
}

void HttpEndpoint::onWritten(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& connection = found->second;
    connection.lastActivityMs = clock_->nowMs();
    // The signal comes for each part written, so a long answer may raise it several times; only
    // the last one goes further.
    if (socket->bytesToWrite() > 0) return;
    // Only the sending side is shut, so the client can read the whole answer and then close. If it
    // does not, sweep() aborts the connection once lingerMs has passed.
    if (connection.closingSinceMs) {
        // The answer is out: our side ends, the client's may linger a moment.
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        return;
    }
    serve(socket, connection);
}

// Called when bytes arrive and again when an answer has left, since pipelined requests may already
// be waiting in the buffer with no further readyRead to announce them.
void HttpEndpoint::serve(QTcpSocket* socket, Connection& connection) {
    // One answer at a time: a client that sends many requests and reads none is not answered
    // into memory.
    while (socket->bytesToWrite() == 0) {
        // Reads no more than still fits: with 8000 of 8192 bytes buffered, at most 192 are taken
        // and the rest stays in the socket.
        const qsizetype room = limits_.maxHeadBytes - connection.buffer.size();
        if (room > 0 && socket->bytesAvailable() > 0) {
            const QByteArray got = socket->read(room);
            if (!got.isEmpty()) {
                const std::int64_t now = clock_->nowMs();
                // Only the first bytes of a head start its clock. Later ones leave it alone, so
                // sending a byte now and then does not put off the head time-out.
                if (connection.buffer.isEmpty()) connection.headStartedMs = now;
                connection.buffer += got;
                connection.lastActivityMs = now;
            }
        }
        const std::optional<qsizetype> end = HttpRequestHead::end(connection.buffer);
        if (!end) {
            // The end is looked for first, so a head of exactly maxHeadBytes is still served; only
            // a full buffer without an end is refused.
            if (connection.buffer.size() < limits_.maxHeadBytes) return;
            tell(Journal::Priority::Info, QStringLiteral("431"),
                 QStringLiteral("request head from %1 over %2 bytes; closed")
                     .arg(socket->peerAddress().toString())
                     .arg(limits_.maxHeadBytes));
            answer(socket, kHeadTooLarge, kPlainText, "request head too large\n", true, false,
                   false);
            closeAfterAnswer(socket, connection);
            return;
        }
        const QByteArray head = connection.buffer.left(*end);
        connection.buffer.remove(0, *end);
        // What is left belongs to the next pipelined request, whose time starts now rather than
        // with the head just taken.
        if (connection.buffer.isEmpty())
            connection.headStartedMs.reset();
        else
            connection.headStartedMs = clock_->nowMs();

        const std::optional<HttpRequestHead> request = HttpRequestHead::parse(head);
        if (!request) {
            answer(socket, kBadRequest, kPlainText, "bad request\n", true, false, false);
            closeAfterAnswer(socket, connection);
            return;
        }
        // A body we would have to read past; we answer and close rather than parse it.
        const bool keepAlive = request->keepAlive && !request->hasBody;
        // HTTP/1.1 keeps a connection open unless told otherwise, but a 1.0 client has to be told
        // that its wish was granted.
        const bool http10KeepAlive = keepAlive && !request->http11;
        const bool isHead = request->method == "HEAD";
        const auto route = routes_.find(request->path);
        if (request->method != "GET" && !isHead) {
            answer(socket, kMethodNotAllowed, kPlainText, "only GET and HEAD\n", true, keepAlive,
                   http10KeepAlive);
        } else if (route == routes_.end()) {
            answer(socket, kNotFound, kPlainText, "not found\n", !isHead, keepAlive,
                   http10KeepAlive);
        } else {
            const Reply reply = route->second();
            answer(socket, reply.status, reply.contentType, reply.body, !isHead, keepAlive,
                   http10KeepAlive);
        }
        if (!keepAlive) {
            closeAfterAnswer(socket, connection);
            return;
        }
    }
}

void HttpEndpoint::answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                          const QByteArray& body, bool withBody, bool keepAlive,
                          bool http10KeepAlive) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Date: " + httpDate() + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // The length is that of the body even when the body is held back: a HEAD for an unknown path
    // gets "Content-Length: 10" for "not found\n" and no body.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (status == kMethodNotAllowed) out += "Allow: GET, HEAD\r\n";
    if (!keepAlive)
        out += "Connection: close\r\n";
    else if (http10KeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (withBody) out += body;
    // The bytes wait in the socket's buffer until the event loop sends them, which is what makes
    // serve() stop and onWritten() resume it.
    socket->write(out);
}

// Call it after answer(): nothing is closed here, but from now on onReadable() discards input and
// onWritten() shuts the sending side once the answer is out.
void HttpEndpoint::closeAfterAnswer(QTcpSocket* socket, Connection& connection) {
    connection.closingSinceMs = clock_->nowMs();
    connection.buffer.clear();
    connection.buffer.squeeze();
    connection.headStartedMs.reset();
    socket->skip(socket->bytesAvailable());
}

void HttpEndpoint::sweep() {
    const std::int64_t now = clock_->nowMs();
    // The sockets are collected first and dealt with afterwards, because drop() erases from the
    // map and would break the loop over it.
    std::vector<QTcpSocket*> overdue, tooSlow, idle;
    for (auto& [socket, connection] : connections_) {
        // One limit applies at a time, closing before head before idle. A head begun at 0 is found
        // too slow at the first sweep from 10000 ms on, so with the defaults by about 10500.
        if (connection.closingSinceMs) {
            if (now - *connection.closingSinceMs >= limits_.lingerMs) overdue.push_back(socket);
        } else if (connection.headStartedMs) {
            if (now - *connection.headStartedMs >= limits_.headTimeoutMs) tooSlow.push_back(socket);
        } else if (now - connection.lastActivityMs >= limits_.idleTimeoutMs) {
            idle.push_back(socket);
        }
    }
    // Aborting emits disconnected at once, which drops the connection from the map.
    for (QTcpSocket* socket : overdue) {
        socket->abort();
        drop(socket);
    }
    for (QTcpSocket* socket : tooSlow) {
        tell(Journal::Priority::Info, QStringLiteral("408"),
             QStringLiteral("request head from %1 not complete after %2 ms; closed")
                 .arg(socket->peerAddress().toString())
                 .arg(limits_.headTimeoutMs));
        const auto found = connections_.find(socket);
        if (found == connections_.end()) continue;
        // With an earlier answer still unsent, a 408 would only queue behind bytes the client is
        // not reading, so the connection is cut instead.
        if (socket->bytesToWrite() == 0) {
            answer(socket, kRequestTimeout, kPlainText, "request head too slow\n", true, false,
                   false);
            closeAfterAnswer(socket, found->second);
        } else {
            socket->abort();
            drop(socket);
        }
    }
    for (QTcpSocket* socket : idle) {
        // One that has not read its answer all this while is cut off, not waited for.
        if (socket->bytesToWrite() > 0)
            socket->abort();
        else
            socket->close();
        drop(socket);
    }
}

// May be called twice for one socket, by the disconnected signal and by the code that aborted it;
// the erase count lets only the first call through. The deletion is put off because the call may
// come from within one of the socket's own signals.
void HttpEndpoint::drop(QTcpSocket* socket) {
    if (connections_.erase(socket) == 0) return;
    socket->disconnect(this);
    socket->deleteLater();
}

}  // namespace serve
