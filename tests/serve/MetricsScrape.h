#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTcpSocket>
#include <QtNumeric>

// serve's /metrics as Prometheus would fetch it, and one sample's value out of it.
namespace {

constexpr int kScrapeWaitMs = 5000;

// The whole /metrics body, or empty.
QByteArray scrape(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kScrapeWaitMs)) return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The server may keep the connection open: the body ends where its length says.
    QByteArray response;
    static const QRegularExpression kLength(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const qsizetype headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            const auto length = kLength.match(QString::fromLatin1(response.left(headerEnd)));
            const qsizetype body = headerEnd + 4;
            if (!response.startsWith("HTTP/1.1 200") || !length.hasMatch()) return {};
            if (response.size() - body >= length.captured(1).toLongLong())
                return response.mid(body, length.captured(1).toLongLong());
        }
        if (!socket.waitForReadyRead(kScrapeWaitMs)) return {};
        response += socket.readAll();
    }
}

// The value of one sample, or NaN when it is not there.
double sampleValue(const QByteArray& metrics, const QString& sample) {
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith(sample.toUtf8() + ' ')) return line.mid(sample.size() + 1).toDouble();
    return qQNaN();
}

}  // namespace
