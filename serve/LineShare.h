#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <deque>
#include <map>
#include <memory>

#include "ClientTimeouts.h"
#include "ConnectionAcceptor.h"
#include "MbapRequests.h"
#include "RefusalLog.h"
#include "RtuTransport.h"
#include "ServeConfig.h"

class MonotonicClock;
class MsTimer;

namespace serve {

class Journal;
class LinePoller;

// Shares one served line with Modbus TCP clients: each client's requests go to the line's
// poller one at a time, and each reply goes back to the client that asked, with its own
// transaction id. A client may have one request on the line and at most kMaxRequestsPerSecond;
// one that sends garbage, floods, stays silent past the line's idle time-out or leaves a
// request incomplete is dropped without harm to the others. Only the line's allowed networks
// get in, at most its max_clients at once, and a read-only share refuses every write with
// exception 01. Each client let in, refused or dropped is told to the journal.
class LineShare : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestsPerSecond = 20;
    // Requests a client may have waiting here; more is a flood.
    static constexpr std::size_t kMaxWaiting = 32;
    // How often the time-outs are looked at: a fraction of the shortest one.
    static constexpr int kCheckMs = 250;

    LineShare(const LineConfig& line, LinePoller& poller, Journal& journal);
    // With the time-outs driven by `checkTimer` (interval set here) and read from `clock`.
    LineShare(const LineConfig& line, LinePoller& poller, Journal& journal, MsTimer& checkTimer,
              const MonotonicClock& clock);
    ~LineShare() override;

    // The port listened on; none with *error set.
    std::optional<std::uint16_t> listen(const ListenAddress& address, QString* error);
    int clientCount() const { return int(clients_.size()); }

signals:
    // A client came or went: how many there are now.
    void clientsChanged(int clients);

private:
    struct Client {
        std::unique_ptr<QTcpSocket> socket;
        QString name;  // address:port, kept for the journal after the peer is gone
        MbapRequests::Reader reader;
        std::deque<MbapRequests::Request> waiting;
        bool onLine = false;
        QElapsedTimer sinceLastSent;
    };

    void accept(QTcpSocket* socket);
    bool allowed(const QHostAddress& address) const;
    void check();
    void read(quint64 id);
    void reply(quint64 id, const Bytes& frame);
    void drop(quint64 id, const QString& why, bool warn);
    void dispatch(quint64 id);
    void answer(quint64 id, const MbapRequests::Request& request,
                const RtuTransport::Result& result);
    QString clientText(const QString& name) const;

    LineShare(const LineConfig& line, LinePoller& poller, Journal& journal,
              std::unique_ptr<MsTimer> ownTimer, std::unique_ptr<MonotonicClock> ownClock);

    QString lineName_;
    bool broadcast_;
    bool readOnly_;
    int maxClients_;
    int idleTimeoutMs_;
    std::vector<AllowedNetwork> allow_;
    LinePoller& poller_;
    Journal& journal_;
    std::unique_ptr<MsTimer> ownTimer_;
    std::unique_ptr<MonotonicClock> ownClock_;
    MsTimer& checkTimer_;
    const MonotonicClock& clock_;
    ClientTimeouts timeouts_;
    RefusalLog refusals_;
    std::map<quint64, Client> clients_;
    std::unique_ptr<ConnectionAcceptor> acceptor_;
    quint64 nextId_ = 1;
};

}  // namespace serve
