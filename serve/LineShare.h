#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <map>
#include <memory>

#include "MbapRequests.h"
#include "RtuTransport.h"
#include "ServeConfig.h"

namespace serve {

class LinePoller;

// Shares one served line with Modbus TCP clients: each client's requests go to the line's
// poller one at a time, and each reply goes back to the client that asked, with its own
// transaction id. A client may have one request on the line and at most kMaxRequestsPerSecond;
// one that sends garbage, or floods, is dropped without harm to the others.
class LineShare : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestsPerSecond = 20;
    // Requests a client may have waiting here; more is a flood.
    static constexpr std::size_t kMaxWaiting = 32;
    static constexpr int kMaxClients = 16;

    LineShare(const LineConfig& line, LinePoller& poller);
    ~LineShare() override;

    // The port listened on; none with *error set.
    std::optional<std::uint16_t> listen(const ListenAddress& address, QString* error);

private:
    struct Client {
        std::unique_ptr<QTcpSocket> socket;
        MbapRequests::Reader reader;
        std::deque<MbapRequests::Request> waiting;
        bool onLine = false;
        QElapsedTimer sinceLastSent;
    };

    void accept();
    void read(quint64 id);
    void drop(quint64 id);
    void dispatch(quint64 id);
    void answer(quint64 id, const MbapRequests::Request& request,
                const RtuTransport::Result& result);

    QString lineName_;
    bool broadcast_;
    LinePoller& poller_;
    QTcpServer server_;
    std::map<quint64, Client> clients_;
    quint64 nextId_ = 1;
};

}  // namespace serve
