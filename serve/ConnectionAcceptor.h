#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <optional>

#include "MsTimer.h"

class QTcpSocket;

namespace serve {

class Journal;

// Takes the connections of one listening address. When the system refuses one (out of file
// descriptors, most likely), it rests from accepting for a back-off instead of trying again
// at once: the refused connection waits in the kernel's queue, so the listening socket stays
// readable and trying on would spin. Qt 6.4's QTcpServer does just that, for ever, so it only
// binds and listens here. The journal hears of a shortage once, and of its end.
class ConnectionAcceptor : public QObject {
    Q_OBJECT
public:
    static constexpr int kBackoffMs = 1000;
    // Taking connections this many back-offs without a refusal ends a shortage: while clients
    // come and go at the limit, accepting goes on and off, and that is one shortage to tell.
    static constexpr int kSettleBackoffs = 3;

    // Each connection taken, with no parent: the handler owns it.
    using Handler = std::function<void(QTcpSocket*)>;

    // `who` names the listener in the journal: "[metrics]", "line bench".
    ConnectionAcceptor(QString who, Journal& journal, std::unique_ptr<MsTimer> backoffTimer,
                       Handler handler, int backoffMs = kBackoffMs);
    ~ConnectionAcceptor() override;

    // The port listened on (the one asked for, or the one given for port 0); none with
    // *error set to the system's word when it cannot be taken.
    std::optional<quint16> listen(const QHostAddress& host, quint16 port, QString* error);
    void close();

private:
    void acceptPending();
    void rest(int error);
    void onTimer();

    QString who_;
    Journal& journal_;
    std::unique_ptr<MsTimer> backoffTimer_;
    Handler handler_;
    int backoffMs_;
    QTcpServer server_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool failing_ = false;  // a shortage told and not yet over
    enum class Waiting { Nothing, BackOff, Settle };
    Waiting waiting_ = Waiting::Nothing;
};

}  // namespace serve
