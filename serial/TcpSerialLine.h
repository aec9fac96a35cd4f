#pragma once

#include <QString>
#include <QTcpSocket>
#include <optional>

#include "MbapFramer.h"
#include "PortEndpoint.h"
#include "SerialLine.h"

// A serial line that stands behind a serial device server: a transparent endpoint passes the
// line's bytes as they are, a Modbus TCP gateway gets each RTU request as MBAP and its replies
// come back as RTU frames with their CRC. The server owns the line, so it has no settings.
class TcpSerialLine final : public SerialLine {
public:
    static constexpr int kConnectLimitMs = 2000;
    static constexpr int kWriteTimeoutMs = 2000;
    // What is buffered here at most; a flood waits in the kernel until it is read.
    static constexpr qint64 kReadBufferBytes = 65536;

    // Connects within kConnectLimitMs; gives the reason when it cannot.
    std::optional<QString> open(const PortEndpoint& endpoint);

    bool write(const Bytes& frame) override;
    Bytes read(int waitMs) override;
    bool isLost() const override;
    std::string lostReason() const override;
    int droppedFrames() const override { return mbap_ ? mbap_->dropped() : 0; }

private:
    // Bytes from the socket as the line would carry them: RTU replies for a gateway.
    Bytes take();

    QTcpSocket socket_;
    std::optional<MbapFramer> mbap_;
};
