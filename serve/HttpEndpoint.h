#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ConnectionAcceptor.h"
#include "Journal.h"
#include "JournalThrottle.h"
#include "MonotonicClock.h"
#include "MsTimer.h"

class QTcpSocket;

namespace serve {

// The bounds of an HttpEndpoint, with those serve uses as defaults.
struct HttpEndpointLimits {
    static constexpr int kMaxConnections = 32;
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr int kIdleTimeoutMs = 30000;
    static constexpr int kHeadTimeoutMs = 10000;
    // How long accepting rests after the system refused a connection (out of descriptors).
    static constexpr int kAcceptBackoffMs = 1000;
    // How long a connection closed on a fault may go on sending, read and dropped, so that the
    // answer that says why is not lost to a reset.
    static constexpr int kLingerMs = 2000;
    static constexpr int kSweepMs = 500;
    // Full, a new connection takes the place of the one idle longest, if that one has sat
    // idle this long: a scraper is never locked out by connections that only sit there.
    static constexpr int kYieldAfterIdleMs = 1000;

    int maxConnections = kMaxConnections;
    qsizetype maxHeadBytes = kMaxHeadBytes;
    int idleTimeoutMs = kIdleTimeoutMs;
    int headTimeoutMs = kHeadTimeoutMs;
    int acceptBackoffMs = kAcceptBackoffMs;
    int lingerMs = kLingerMs;
    // How often the time-outs are checked: the most they may be late by.
    int sweepMs = kSweepMs;
    int yieldAfterIdleMs = kYieldAfterIdleMs;
};

// The clock the time-outs are measured with and the timers that drive them; left empty, a
// steady clock and Qt timers of its own.
struct HttpEndpointSeams {
    const MonotonicClock* clock = nullptr;
    std::function<std::unique_ptr<MsTimer>()> makeTimer;
};

// A small HTTP/1.1 server of GETs (and HEADs) over QTcpServer, bounded against hostile
// clients: a request head may not outgrow kMaxHeadBytes, nor take longer than the head
// time-out to arrive; a connection may idle only so long, and only so many may be open. It
// keeps connections alive as HTTP/1.1 expects, for a scraper reuses its own. What it serves
// comes from its routes, so it knows nothing of what it serves.
class HttpEndpoint : public QObject {
    Q_OBJECT
public:
    using Limits = HttpEndpointLimits;
    using Seams = HttpEndpointSeams;

    struct Reply {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    using Handler = std::function<Reply()>;
    // Path (without query) to the handler that answers a GET or HEAD of it.
    using Routes = std::map<QByteArray, Handler>;

    // `name` opens its lines in the journal: "[metrics] ...".
    HttpEndpoint(QString name, Routes routes, Journal& journal, Limits limits = {},
                 Seams seams = {});
    ~HttpEndpoint() override;

    // The port listened on (the one asked for, or the one given for port 0); none with
    // *error set to the system's word when it cannot be taken.
    std::optional<quint16> listen(const QHostAddress& host, quint16 port, QString* error);

    int connectionCount() const { return int(connections_.size()); }
    // Connections in the middle of a request head, and the bytes of request heads held here
    // and in the sockets' own buffers: what a flood could grow.
    int incompleteHeads() const;
    qsizetype bufferedBytes() const;
    const Limits& limits() const { return limits_; }

private:
    struct Connection {
        QByteArray buffer;  // of a request head not yet complete, or of pipelined ones
        std::int64_t lastActivityMs = 0;
        std::optional<std::int64_t> headStartedMs;   // while a head is incomplete
        std::optional<std::int64_t> closingSinceMs;  // once the last answer is on its way
    };

    void adopt(QTcpSocket* socket);
    // The connection idle longest that may give its place to a new one; null when none may.
    QTcpSocket* yieldingConnection() const;
    void onReadable(QTcpSocket* socket);
    void onWritten(QTcpSocket* socket);
    // Answers what complete requests the connection holds, one at a time.
    void serve(QTcpSocket* socket, Connection& connection);
    void answer(QTcpSocket* socket, int status, const QByteArray& contentType,
                const QByteArray& body, bool withBody, bool keepAlive, bool http10KeepAlive);
    void closeAfterAnswer(QTcpSocket* socket, Connection& connection);
    void sweep();
    void drop(QTcpSocket* socket);
    void tell(Journal::Priority priority, const QString& kind, const QString& text);

    QString name_;
    Routes routes_;
    Journal& journal_;
    Limits limits_;
    std::unique_ptr<MonotonicClock> ownClock_;
    const MonotonicClock* clock_;
    JournalThrottle throttle_;
    std::unique_ptr<MsTimer> sweepTimer_;
    std::map<QTcpSocket*, Connection> connections_;
    std::unique_ptr<ConnectionAcceptor> acceptor_;
};

}  // namespace serve
