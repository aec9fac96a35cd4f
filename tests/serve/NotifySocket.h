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
// NOTIFY_SOCKET, and every message the service sent to it, in order, with the pid that sent
// it (a unit of NotifyAccess=main takes messages from its main pid alone).
class NotifySocket {
public:
    NotifySocket() {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = this->path().toLocal8Bit();
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        const int passCredentials = 1;
        bound_ = fd_ >= 0 &&
                 ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &passCredentials,
                              sizeof(passCredentials)) == 0 &&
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
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        for (;;) {
            iovec data{buffer, sizeof(buffer)};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            const ssize_t got = ::recvmsg(fd_, &message, 0);
            if (got <= 0) break;
            pid_t sender = 0;
            for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr;
                 part = CMSG_NXTHDR(&message, part))
                if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
                    ucred credentials{};
                    std::memcpy(&credentials, CMSG_DATA(part), sizeof(credentials));
                    sender = credentials.pid;
                }
            messages_.append(QByteArray(buffer, qsizetype(got)));
            senders_.append(sender);
        }
        return messages_;
    }
    // The pid that sent each message of messages().
    const QList<pid_t>& senders() {
        messages();
        return senders_;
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
    QList<pid_t> senders_;
};
