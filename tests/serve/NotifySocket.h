#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

// systemd's side of a Type=notify unit: a datagram socket whose path goes to the service in
// NOTIFY_SOCKET, and every message the service sent to it, in order.
class NotifySocket {
public:
    NotifySocket() {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = this->path().toLocal8Bit();
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isBound() const { return bound_; }
    QString path() const { return dir_.filePath(QStringLiteral("notify")); }

    // Every message so far.
    const QList<QByteArray>& messages() {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd_, buffer, sizeof(buffer), 0)) > 0;)
            messages_.append(QByteArray(buffer, qsizetype(got)));
        return messages_;
    }

    // Waits for a message that holds `text` after the first `from` messages; its index, or -1.
    int waitFor(const QByteArray& text, int from = 0, int timeoutMs = 10000) {
        QElapsedTimer waited;
        waited.start();
        do {
            const QList<QByteArray>& all = messages();
            for (int i = from; i < all.size(); ++i)
                if (all[i].split('\n').contains(text)) return i;
            QTest::qWait(20);
        } while (waited.elapsed() < timeoutMs);
        return -1;
    }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    bool bound_ = false;
    QList<QByteArray> messages_;
};
