/*
 * Carries requests from many TCP sockets to one LinePoller and the answers back. accept() gives a
 * socket an id and an entry in clients_, read() cuts its bytes into requests and queues them,
 * dispatch() submits the oldest one, and answer() sends the result back and calls dispatch() for
 * the next. Callbacks and timers keep the id, never a reference to the entry, and look it up
 * again, since drop() may have erased it meanwhile. The poller's thread does not touch clients_:
 * it only posts to this object's thread.
 */
#include "LineShare.h"

#include <QTimer>
#include <algorithm>

#include "Journal.h"
#include "LinePoller.h"
#include "MonotonicClock.h"
#include "QtMsTimer.h"

namespace serve {
namespace {

constexpr int kMsPerSecond = 1000;
// 1000 / 20 = 50 ms between two requests of one client.
constexpr int kMinGapMs = kMsPerSecond / LineShare::kMaxRequestsPerSecond;

// Must be called while the socket is still connected: Qt clears the peer's address and port once
// it is closed.
QString addressText(const QTcpSocket& socket) {
    return ListenAddress{socket.peerAddress(), socket.peerPort()}.text();
}

}  // namespace

LineShare::LineShare(const LineConfig& line, LinePoller& poller, Journal& journal)
    : LineShare(line, poller, journal, std::make_unique<QtMsTimer>(),
                std::make_unique<SteadyClock>()) {}

// The delegated constructor binds its references to the two objects before they are moved into the
// members. Moving a unique_ptr leaves the object where it is, so checkTimer_ and clock_ stay
// valid.
LineShare::LineShare(const LineConfig& line, LinePoller& poller, Journal& journal,
                     std::unique_ptr<MsTimer> ownTimer, std::unique_ptr<MonotonicClock> ownClock)
    : LineShare(line, poller, journal, *ownTimer, *ownClock) {
    ownTimer_ = std::move(ownTimer);
    ownClock_ = std::move(ownClock);
}

LineShare::LineShare(const LineConfig& line, LinePoller& poller, Journal& journal,
                     MsTimer& checkTimer, const MonotonicClock& clock)
    : lineName_(line.name),
      broadcast_(line.broadcast),
      readOnly_(line.readOnly),
      maxClients_(line.maxClients),
      idleTimeoutMs_(line.idleTimeoutMs),
      allow_(line.allow),
      poller_(poller),
      journal_(journal),
      checkTimer_(checkTimer),
      clock_(clock),
      timeouts_(line.idleTimeoutMs),
      refusals_(journal, clock) {
    acceptor_ = std::make_unique<ConnectionAcceptor>(
        QStringLiteral("line %1").arg(lineName_), journal_, std::make_unique<QtMsTimer>(),
        [this](QTcpSocket* socket) { accept(socket); });
    connect(&checkTimer_, &MsTimer::tick, this, &LineShare::check);
    checkTimer_.setInterval(kCheckMs);
    checkTimer_.setEnabled(true);
}

LineShare::~LineShare() {
    // A socket deleted with the map would tell its disconnection to drop(), which would look
    // it up in the map being destroyed: every socket is cut off from this object first.
    checkTimer_.disconnect(this);
    // The acceptor's callback calls accept() on this object, so it goes before the clients do and
    // no socket can be added during the loop.
    acceptor_.reset();
    for (auto& [id, client] : clients_) {
        client.socket->disconnect(this);
        client.socket->abort();
    }
    clients_.clear();
}

// *error is written only on failure, and then without a null check, so callers must pass a string.
std::optional<std::uint16_t> LineShare::listen(const ListenAddress& address, QString* error) {
    QString why;
    const std::optional<quint16> port = acceptor_->listen(address.host, address.port, &why);
    if (!port)
        *error = QStringLiteral("[line.%1] listen: cannot listen on %2: %3")
                     .arg(lineName_, address.text(), why);
    return port;
}

QString LineShare::clientText(const QString& name) const {
    return QStringLiteral("line %1: client %2").arg(lineName_, name);
}

// An empty list lets every address in; otherwise one matching network is enough.
bool LineShare::allowed(const QHostAddress& address) const {
    return allow_.empty() || std::any_of(allow_.begin(), allow_.end(), [&](const auto& network) {
               return network.contains(address);
           });
}

// Takes over the socket. The refusal is decided before any signal is connected, so aborting a
// refused socket cannot reach drop(), and a refused client never gets an id or an entry.
void LineShare::accept(QTcpSocket* socket) {
    socket->setParent(this);
    const QString name = addressText(*socket);
    QString refusal;
    if (!allowed(socket->peerAddress()))
        refusal = QStringLiteral("not allowed");
    else if (clients_.size() >= std::size_t(maxClients_))
        refusal = QStringLiteral("too many clients (%1)").arg(maxClients_);
    if (!refusal.isEmpty()) {
        socket->abort();
        socket->deleteLater();
        refusals_.refused(clientText(name) + QStringLiteral(" refused: ") + refusal);
        return;
    }
    // Ids are counted up and not reused, so a late timer or answer for a dropped client cannot hit
    // a newer one.
    const quint64 id = nextId_++;
    Client& client = clients_[id];
    client.socket.reset(socket);
    client.name = name;
    // Started here, the clock also holds the first request back until 50 ms after the connection
    // was accepted.
    client.sinceLastSent.start();
    timeouts_.opened(id, clock_.nowMs());
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, id] { drop(id, QStringLiteral("closed by the client"), false); });
    journal_.info(clientText(name) +
                  QStringLiteral(" accepted (%1 of %2)").arg(clients_.size()).arg(maxClients_));
    emit clientsChanged(int(clients_.size()));
}

void LineShare::check() {
    const std::int64_t now = clock_.nowMs();
    refusals_.tick();
    for (const ClientTimeouts::Due& due : timeouts_.due(now)) {
        if (due.reason == ClientTimeouts::Reason::Idle)
            drop(due.client, QStringLiteral("idle for %1 ms").arg(idleTimeoutMs_), false);
        else
            drop(due.client,
                 QStringLiteral("request incomplete for %1 ms").arg(ClientTimeouts::kIncompleteMs),
                 true);
    }
}

// Ends a client for whatever reason. An id already gone is ignored, so two causes for the same
// client do no harm. The entry is erased here, so a caller must not use its Client reference
// afterwards; read() returns at once for that reason.
void LineShare::drop(quint64 id, const QString& why, bool warn) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    // Built before the erase, because the name lives in the entry.
    const QString text = clientText(found->second.name) + QStringLiteral(" dropped: ") + why;
    // Not deleted here: this may run inside one of the socket's own signals.
    QTcpSocket* socket = found->second.socket.release();
    // Cut off before abort(), whose disconnected signal would otherwise call drop() again for the
    // same id.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    clients_.erase(found);
    timeouts_.closed(id);
    emit clientsChanged(int(clients_.size()));
    if (warn)
        journal_.warning(text);
    else
        journal_.info(text);
}

// The id must still be in clients_, since at() throws for an unknown one; read() and answer() look
// it up first.
void LineShare::reply(quint64 id, const Bytes& frame) {
    Client& client = clients_.at(id);
    client.socket->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    timeouts_.answered(id, clock_.nowMs());
}

void LineShare::read(quint64 id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    const QByteArray bytes = client.socket->readAll();
    client.reader.add(Bytes(bytes.begin(), bytes.end()));
    // One readyRead may bring several requests, or only part of one. A refused request is answered
    // at once, even ahead of earlier ones still waiting, and the transaction id tells the client
    // which is meant. The read-only test comes first, so a write to unit 0 on a read-only share
    // gets exception 01, not 0A.
    while (auto request = client.reader.next()) {
        if (readOnly_ && !request->onlyReads()) {
            // Refused here, so that no write of this client's ever reaches the line.
            reply(id, request->exceptionReply(MbapRequests::kIllegalFunction));
            continue;
        }
        if (request->unit == 0 && !broadcast_) {
            // Station 0 writes every module on the line and none answers: only when allowed.
            reply(id, request->exceptionReply(MbapRequests::kPathUnavailable));
            continue;
        }
        client.waiting.push_back(std::move(*request));
    }
    // Looked at after the loop, because next() stops on a fault just as it does on missing bytes.
    // Requests queued before a bad header go with the client: dispatch() has not run for them yet.
    switch (client.reader.fault()) {
        case MbapRequests::Reader::Fault::BadHeader:
            drop(id, QStringLiteral("bad header"), true);
            return;
        case MbapRequests::Reader::Fault::Flood:
            drop(id, QStringLiteral("flood"), true);
            return;
        case MbapRequests::Reader::Fault::None:
            break;
    }
    // The request on the line is not counted: 32 may wait behind it, and the 33rd drops the
    // client. Since dispatch() runs only after the whole read, 33 requests arriving together are
    // too many even for an idle client.
    if (client.waiting.size() > kMaxWaiting) {
        drop(id, QStringLiteral("flood"), true);
        return;
    }
    timeouts_.heard(id, clock_.nowMs(), client.reader.midRequest());
    dispatch(id);
}

// Submits the client's oldest request unless one is on the line. It is called after each read and
// each answer and by its own timer; extra calls are harmless, as every condition is tested again.
void LineShare::dispatch(quint64 id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    if (client.onLine || client.waiting.empty()) return;
    const qint64 gap = client.sinceLastSent.elapsed();
    // With 30 ms gone since the last request, this tries again in 20 ms. Several such timers may
    // be pending; the first to submit sets onLine and restarts the gap, which holds the others
    // back.
    if (gap < kMinGapMs) {
        QTimer::singleShot(int(kMinGapMs - gap), this, [this, id] { dispatch(id); });
        return;
    }
    MbapRequests::Request request = std::move(client.waiting.front());
    client.waiting.pop_front();
    client.onLine = true;
    timeouts_.onLine(id);
    client.sinceLastSent.restart();
    LinePoller::ClientRequest onLine;
    onLine.frame = request.rtuFrame();
    onLine.unanswered = request.unit == 0;
    // The answer comes on the poller's thread and is handed to this one. The pollers are
    // stopped before their shares go, so this object is there to post to; a client gone by
    // then is simply not found.
    onLine.done = [this, id, request](const RtuTransport::Result& result) {
        QMetaObject::invokeMethod(
            this, [this, id, request, result] { answer(id, request, result); },
            Qt::QueuedConnection);
    };
    poller_.submit(std::move(onLine));
}

// An exception from the module is passed on like any reply. No answer or a lost line becomes
// exception 0B, so the client need not wait for its own time-out.
void LineShare::answer(quint64 id, const MbapRequests::Request& request,
                       const RtuTransport::Result& result) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    client.onLine = false;
    Bytes frame;
    switch (result.status) {
        case RtuTransport::Status::Reply:
        case RtuTransport::Status::Exception:
            // A broadcast is answered by no one; its client hears nothing either.
            if (request.unit != 0) frame = request.replyFrom(result.frame);
            break;
        case RtuTransport::Status::NoReply:
        case RtuTransport::Status::LineLost:
            frame = request.exceptionReply(MbapRequests::kTargetNoAnswer);
            break;
        // No reply is sent and the next request is not submitted from here.
        case RtuTransport::Status::Stopped:
            return;
    }
    // Only a broadcast leaves the frame empty, since replies and exceptions carry at least a
    // header; the time-outs must still learn that the request is over.
    if (frame.empty())
        timeouts_.answered(id, clock_.nowMs());
    else
        reply(id, frame);
    dispatch(id);
}

}  // namespace serve
