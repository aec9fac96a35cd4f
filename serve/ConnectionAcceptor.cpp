/*
 * Accepts connections by hand on the descriptor a QTcpServer listens on, and gives each to the
 * handler as a ready QTcpSocket. The notifier starts acceptPending(), which drains the queue; an
 * error it cannot pass over leads to rest(), and onTimer() takes up accepting again. One timer
 * serves both the back-off and the settling time after it, and waiting_ tells which of the two is
 * running.
 */
#include "ConnectionAcceptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Journal.h"

namespace serve {

ConnectionAcceptor::ConnectionAcceptor(QString who, Journal& journal,
                                       std::unique_ptr<MsTimer> backoffTimer, Handler handler,
                                       int backoffMs)
    : who_(std::move(who)),
      journal_(journal),
      backoffTimer_(std::move(backoffTimer)),
      handler_(std::move(handler)),
      backoffMs_(backoffMs) {
    connect(backoffTimer_.get(), &MsTimer::tick, this, &ConnectionAcceptor::onTimer);
}

void ConnectionAcceptor::onTimer() {
    backoffTimer_->setEnabled(false);
    const Waiting was = std::exchange(waiting_, Waiting::Nothing);
    if (was == Waiting::Settle) {
        failing_ = false;
        journal_.info(QStringLiteral("%1: taking connections again").arg(who_));
        return;
    }
    if (!notifier_) return;
    notifier_->setEnabled(true);
    acceptPending();
}

ConnectionAcceptor::~ConnectionAcceptor() {
    close();
}

std::optional<quint16> ConnectionAcceptor::listen(const QHostAddress& host, quint16 port,
                                                  QString* error) {
    if (!server_.listen(host, port)) {
        *error = server_.errorString();
        return std::nullopt;
    }
    // Stops the server's own accepting, so that only the notifier below answers to the descriptor.
    server_.pauseAccepting();
    notifier_ =
        std::make_unique<QSocketNotifier>(server_.socketDescriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ConnectionAcceptor::acceptPending);
    return server_.serverPort();
}

void ConnectionAcceptor::close() {
    // The notifier goes before the descriptor it watches is closed. Its absence also tells
    // acceptPending() to stop its loop.
    notifier_.reset();
    backoffTimer_->setEnabled(false);
    server_.close();
}

void ConnectionAcceptor::acceptPending() {
    const int listening = int(server_.socketDescriptor());
    for (;;) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return;
            rest(error);
            return;
        }
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        // The first connection taken after a shortage starts the settling time, 3 x 1000 ms by
        // default; later ones do not restart it. A refusal meanwhile turns the wait back into a
        // back-off in rest(), and failing_ stays set, so no second warning is written.
        if (failing_ && waiting_ == Waiting::Nothing) {
            waiting_ = Waiting::Settle;
            backoffTimer_->setInterval(backoffMs_ * kSettleBackoffs);
            backoffTimer_->setEnabled(true);
        }
        handler_(socket);
        // The handler may have closed us.
        if (!notifier_) return;
    }
}

void ConnectionAcceptor::rest(int error) {
    notifier_->setEnabled(false);
    waiting_ = Waiting::BackOff;
    backoffTimer_->setInterval(backoffMs_);
    backoffTimer_->setEnabled(true);
    if (failing_) return;
    failing_ = true;
    journal_.warning(QStringLiteral("%1: cannot take a connection (%2); trying again every %3 ms")
                         .arg(who_, QString::fromLocal8Bit(std::strerror(error)))
                         .arg(backoffMs_));
}

}  // namespace serve
