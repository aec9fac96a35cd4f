#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "PortEndpoint.h"
#include "SerialLibrary.h"

class QTcpSocket;

// The serial library for ports that stand behind a serial device server on the network: each
// port number resolves to a tcp:// or modbus-tcp:// endpoint. Opening connects, with a limit of
// kConnectLimitMs; line settings are accepted and change nothing, since the server owns the
// line. A transparent port passes the bytes as they are; a Modbus TCP port converts RTU
// frames to MBAP and back. A dropped connection makes the port lost, and isAvailable() tries
// the endpoint in the background so that reconnecting never blocks the caller. Each request
// to a gateway forgets the ones before it: a late reply to one of them is dropped and counted.
class TcpSerialLibrary final : public SerialLibrary {
public:
    using Resolver = std::function<std::optional<PortEndpoint>(int port)>;

    static constexpr int kError = -1;
    static constexpr int kConnectLimitMs = 2000;
    // What is kept of received bytes between two reads, as with a serial port's queue.
    static constexpr qint64 kQueueBytes = 64 * 1024;
    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 500;

    explicit TcpSerialLibrary(Resolver resolve);
    ~TcpSerialLibrary() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    long sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t totalMs) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) override;
    int sio_write(int port, const char* buf, int len) override;
    int sio_read(int port, char* buf, int len) override;
    bool isLost(int port) override;
    bool waitForBytes(int port, int waitMs) override;
    QString lostReason(int port) override;
    bool isAvailable(int port) override;
    QString openError(int port) override;
    std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) override;
    // Gateway replies dropped as not ours: another transaction's id, another protocol, a
    // length that does not add up.
    int droppedFrames(int port) override;
    PortEndpoint::Kind portKind(int port) override;

private:
    struct Connection;
    struct Probe;
    Connection* find(int port) const;

    Resolver resolve_;
    QHash<int, std::shared_ptr<Connection>> open_;
    QHash<int, std::shared_ptr<Probe>> probes_;
    QHash<int, QString> openErrors_;
};
