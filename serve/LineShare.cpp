#include "LineShare.h"

#include <QTimer>

#include "LinePoller.h"

namespace serve {
namespace {

constexpr int kMsPerSecond = 1000;
constexpr int kMinGapMs = kMsPerSecond / LineShare::kMaxRequestsPerSecond;

}  // namespace

LineShare::LineShare(const LineConfig& line, LinePoller& poller)
    : lineName_(line.name), broadcast_(line.broadcast), poller_(poller) {
    server_.setMaxPendingConnections(kMaxClients);
    connect(&server_, &QTcpServer::newConnection, this, &LineShare::accept);
}

LineShare::~LineShare() {
    // A socket deleted with the map would tell its disconnection to drop(), which would look
    // it up in the map being destroyed: every socket is cut off from this object first.
    server_.close();
    for (auto& [id, client] : clients_) {
        client.socket->disconnect(this);
        client.socket->abort();
    }
    clients_.clear();
}

std::optional<std::uint16_t> LineShare::listen(const ListenAddress& address, QString* error) {
    if (!server_.listen(address.host, address.port)) {
        *error = QStringLiteral("[line.%1] listen: cannot listen on %2: %3")
                     .arg(lineName_, address.text(), server_.errorString());
        return std::nullopt;
    }
    return server_.serverPort();
}

void LineShare::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (clients_.size() >= std::size_t(kMaxClients)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = nextId_++;
        Client& client = clients_[id];
        client.socket.reset(socket);
        client.sinceLastSent.start();
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
    }
}

void LineShare::drop(quint64 id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    // Not deleted here: this may run inside one of the socket's own signals.
    QTcpSocket* socket = found->second.socket.release();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    clients_.erase(found);
}

void LineShare::read(quint64 id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    const QByteArray bytes = client.socket->readAll();
    client.reader.add(Bytes(bytes.begin(), bytes.end()));
    while (auto request = client.reader.next()) {
        if (request->unit == 0 && !broadcast_) {
            // Station 0 writes every module on the line and none answers: only when allowed.
            const Bytes refusal = request->exceptionReply(MbapRequests::kPathUnavailable);
            client.socket->write(reinterpret_cast<const char*>(refusal.data()),
                                 qint64(refusal.size()));
            continue;
        }
        client.waiting.push_back(std::move(*request));
    }
    if (client.reader.broken() || client.waiting.size() > kMaxWaiting) {
        drop(id);
        return;
    }
    dispatch(id);
}

void LineShare::dispatch(quint64 id) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    if (client.onLine || client.waiting.empty()) return;
    const qint64 gap = client.sinceLastSent.elapsed();
    if (gap < kMinGapMs) {
        QTimer::singleShot(int(kMinGapMs - gap), this, [this, id] { dispatch(id); });
        return;
    }
    MbapRequests::Request request = std::move(client.waiting.front());
    client.waiting.pop_front();
    client.onLine = true;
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

void LineShare::answer(quint64 id, const MbapRequests::Request& request,
                       const RtuTransport::Result& result) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return;
    Client& client = found->second;
    client.onLine = false;
    Bytes reply;
    switch (result.status) {
        case RtuTransport::Status::Reply:
        case RtuTransport::Status::Exception:
            // A broadcast is answered by no one; its client hears nothing either.
            if (request.unit != 0) reply = request.replyFrom(result.frame);
            break;
        case RtuTransport::Status::NoReply:
        case RtuTransport::Status::LineLost:
            reply = request.exceptionReply(MbapRequests::kTargetNoAnswer);
            break;
        case RtuTransport::Status::Stopped:
            return;
    }
    if (!reply.empty())
        client.socket->write(reinterpret_cast<const char*>(reply.data()), qint64(reply.size()));
    dispatch(id);
}

}  // namespace serve
