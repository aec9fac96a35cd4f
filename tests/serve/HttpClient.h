#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <optional>

// A client of serve's HTTP endpoint that sends raw bytes and reads answers one at a time,
// turning the event loop while it waits, so that an endpoint in the same thread runs too.
class HttpClient {
public:
    static constexpr int kWaitMs = 5000;

    struct Answer {
        int status = 0;
        QByteArray head;
        QByteArray body;
        bool hasField(const QByteArray& field) const {
            return head.toLower().contains("\r\n" + field.toLower() + "\r\n");
        }
    };

    bool connectTo(quint16 port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        return QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    void get(const QByteArray& path, const QByteArray& fields = {}) {
        send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n");
    }

    // The next answer; none when none came whole in time. A HEAD's answer has no body.
    std::optional<Answer> answer(bool toHead = false, int timeoutMs = kWaitMs) {
        std::optional<Answer> got;
        if (QTest::qWaitFor([&] { return (got = take(toHead)).has_value() || closed(); },
                            timeoutMs) &&
            got)
            return got;
        return take(toHead);
    }
    // Whether the endpoint closed the connection within the time.
    bool closedWithin(int timeoutMs = kWaitMs) {
        return QTest::qWaitFor([this] { return closed(); }, timeoutMs);
    }
    bool closed() {
        received_ += socket_.readAll();
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }
    QTcpSocket& socket() { return socket_; }

private:
    std::optional<Answer> take(bool toHead) {
        received_ += socket_.readAll();
        const qsizetype end = received_.indexOf("\r\n\r\n");
        if (end < 0) return std::nullopt;
        static const QRegularExpression kLength(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QByteArray head = received_.left(end + 2);
        const auto length = kLength.match(QString::fromLatin1(head));
        const qsizetype bodyLength =
            toHead || !length.hasMatch() ? 0 : length.captured(1).toLongLong();
        if (received_.size() < end + 4 + bodyLength) return std::nullopt;
        Answer answer;
        answer.head = head;
        answer.status = head.mid(head.indexOf(' ') + 1, 3).toInt();
        answer.body = received_.mid(end + 4, bodyLength);
        received_.remove(0, end + 4 + bodyLength);
        return answer;
    }

    QTcpSocket socket_;
    QByteArray received_;
};
