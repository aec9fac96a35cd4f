#pragma once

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

    bool start() {
        if (port_ == 0) {
            QTcpServer probe;  // a port free now; the broker takes it at once
            if (!probe.listen(QHostAddress::LocalHost)) return false;
            port_ = probe.serverPort();
        }
        const QString conf = dir_.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                  "persistence false\n")
                       .arg(port_)
                       .toUtf8());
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
    void stop() {
        for (QProcess* process : subscribers_) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        subscribers_.clear();
        if (broker_.state() != QProcess::NotRunning) {
            broker_.terminate();
            if (!broker_.waitForFinished(kWaitMs)) broker_.kill();
            broker_.waitForFinished();
        }
    }
    quint16 port() const { return port_; }

    // A subscriber to tm48/# and homeassistant/#; `retainedOnly` takes what the broker kept.
    int subscribe(bool retainedOnly = false) {
        auto* process = new QProcess;
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port_),
                         "-t", "tm48/#",    "-t", "homeassistant/#",
                         "-F", "%t\t%r\t%p"};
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
    std::vector<QProcess*> subscribers_;
    std::vector<QByteArray> buffers_;
};
