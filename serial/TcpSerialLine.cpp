#include "TcpSerialLine.h"

#include <QDeadlineTimer>
#include <algorithm>

std::optional<QString> TcpSerialLine::open(const PortEndpoint& endpoint) {
    if (!endpoint.isNetwork()) return QStringLiteral("not a network endpoint");
    mbap_.reset();
    if (endpoint.kind == PortEndpoint::Kind::ModbusTcp) mbap_.emplace(endpoint.unit);
    socket_.setReadBufferSize(kReadBufferBytes);
    socket_.connectToHost(endpoint.host, endpoint.tcpPort);
    if (!socket_.waitForConnected(kConnectLimitMs)) {
        const QString reason = socket_.errorString();
        socket_.abort();
        return QStringLiteral("%1: %2").arg(endpoint.address(), reason);
    }
    // Requests are short and answered at once: do not hold them back to fill a segment.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return std::nullopt;
}

bool TcpSerialLine::write(const Bytes& frame) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return false;
    // One request at a time: a gateway's answer to an earlier one is a frame not ours.
    if (mbap_) mbap_->forgetWaiting();
    const Bytes out = mbap_ ? mbap_->request(frame) : frame;
    if (out.empty()) return false;  // not one RTU frame: a gateway would not pass it on
    const auto size = static_cast<qint64>(out.size());
    if (socket_.write(reinterpret_cast<const char*>(out.data()), size) != size) return false;
    while (socket_.bytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(kWriteTimeoutMs)) return false;
    }
    return true;
}

Bytes TcpSerialLine::take() {
    const QByteArray data = socket_.readAll();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    if (!mbap_) return Bytes(bytes, bytes + data.size());
    Bytes replies;
    for (const Bytes& reply : mbap_->takeReplies(bytes, std::size_t(data.size())))
        replies.insert(replies.end(), reply.begin(), reply.end());
    return replies;
}

Bytes TcpSerialLine::read(int waitMs) {
    // A gateway's reply may come in pieces; only a whole one is something on the line.
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        Bytes got = take();
        if (!got.empty() || isLost()) return got;
        const int left = int(std::max<qint64>(deadline.remainingTime(), 0));
        if (!socket_.waitForReadyRead(left) || left == 0) return take();
    }
}

bool TcpSerialLine::isLost() const {
    return socket_.state() != QAbstractSocket::ConnectedState;
}

std::string TcpSerialLine::lostReason() const {
    return isLost() ? socket_.errorString().toStdString() : std::string();
}
