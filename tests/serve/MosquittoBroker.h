#pragma once

#include <pwd.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

// Debian's mosquitto broker on a free port of 127.0.0.1, anonymous, nothing kept on disk; and
// mosquitto_sub clients that record what they receive. Everything stops with the object.
class MosquittoBroker {
public:
    struct Received {
        QString topic;
        bool retained = false;
        QByteArray payload;
    };

    ~MosquittoBroker() { stop(); }

    // The port the broker will listen on, chosen before it starts: for a client that is
    // there before its broker.
    quint16 reservePort() {
        if (port_ == 0) {
            QTcpServer probe;  // a port free now; the broker takes it at once
            if (probe.listen(QHostAddress::LocalHost)) port_ = probe.serverPort();
        }
        return port_;
    }

    bool start() {
        if (reservePort() == 0) return false;
        const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(
            QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(port_).toUtf8());
        if (!tls_.certFile.isEmpty()) {
            // A second listener, with TLS, beside the plain one the test's subscribers use.
            file.write(QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\n"
                                      "keyfile %4\n")
                           .arg(tlsPort_)
                           .arg(tls_.caFile, tls_.certFile, tls_.keyFile)
                           .toUtf8());
        }
        file.write(passwordFile_.isEmpty()
                       ? QByteArray("allow_anonymous true\n")
                       : "allow_anonymous false\npassword_file " + passwordFile_.toUtf8() + '\n');
        // Started as root, the broker would switch to its own user, which cannot read the
        // test's private folder: it stays who the test is.
        if (const passwd* self = ::getpwuid(::geteuid()))
            file.write(QByteArray("user ") + self->pw_name + '\n');
        file.close();
        broker_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
        if (!broker_.waitForStarted()) return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (socket.waitForConnected(100)) return true;
            QTest::qWait(50);
        }
        return false;
    }
    struct Tls {
        QString caFile, certFile, keyFile;
    };
    // From the next start on, a TLS listener too on a port of its own, with this certificate.
    bool listenWithTls(const Tls& tls) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) return false;
        tlsPort_ = probe.serverPort();
        tls_ = tls;
        return true;
    }
    quint16 tlsPort() const { return tlsPort_; }

    // From the next start on, only this user is let in.
    bool requireLogin(const QString& user, const QString& password) {
        passwordFile_ = dir_.filePath(QStringLiteral("passwords"));
        return QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                 {"-b", "-c", passwordFile_, user, password}) == 0;
    }
    void stop() {
        for (QProcess* process : subscribers_) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        subscribers_.clear();
        // Or a subscriber of the next start would be handed what its namesake received.
        buffers_.clear();
        if (broker_.state() != QProcess::NotRunning) {
            broker_.terminate();
            if (!broker_.waitForFinished(kWaitMs)) broker_.kill();
            broker_.waitForFinished();
        }
    }
    quint16 port() const { return port_; }

    // A subscriber to tm48/# and homeassistant/#; `retainedOnly` takes what the broker kept.
    int subscribe(bool retainedOnly = false, const QString& user = {},
                  const QString& password = {}) {
        auto* process = new QProcess;
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port_),
                         "-t", "tm48/#",    "-t", "homeassistant/#",
                         "-F", "%t\t%r\t%p"};
        if (!user.isEmpty()) args << "-u" << user << "-P" << password;
        if (retainedOnly)
            args << "--retained-only"
                 << "-W"
                 << "2";
        process->start(QStringLiteral("mosquitto_sub"), args);
        process->waitForStarted();
        subscribers_.push_back(process);
        return int(subscribers_.size()) - 1;
    }

    // Everything a subscriber received so far.
    std::vector<Received> received(int subscriber) {
        QProcess* process = subscribers_[std::size_t(subscriber)];
        process->waitForReadyRead(0);
        buffers_.resize(subscribers_.size());
        buffers_[std::size_t(subscriber)] += process->readAllStandardOutput();
        std::vector<Received> messages;
        for (const QByteArray& line : buffers_[std::size_t(subscriber)].split('\n')) {
            const QList<QByteArray> parts = line.split('\t');
            if (parts.size() < 3) continue;
            messages.push_back({QString::fromUtf8(parts[0]), parts[1] == "1",
                                line.mid(parts[0].size() + parts[1].size() + 2)});
        }
        return messages;
    }

    // Waits until a subscriber has a message on `topic` with `payload` (any when empty).
    std::optional<Received> waitFor(int subscriber, const QString& topic,
                                    const QByteArray& payload = {}, int timeoutMs = kWaitMs) {
        QElapsedTimer waited;
        waited.start();
        do {
            for (const Received& message : received(subscriber))
                if (message.topic == topic && (payload.isEmpty() || message.payload == payload))
                    return message;
            QTest::qWait(50);
        } while (waited.elapsed() < timeoutMs);
        return std::nullopt;
    }

    static constexpr int kWaitMs = 10000;

private:
    QTemporaryDir dir_;
    QProcess broker_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    Tls tls_;
    QString passwordFile_;
    std::vector<QProcess*> subscribers_;
    std::vector<QByteArray> buffers_;
};
