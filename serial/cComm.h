#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <vector>

#include "Bytes.h"
#include "PortEndpoint.h"
#include "SerialLibrary.h"

class MsTimer;
class MonotonicClock;
class SerialLibrary;

// Owns one serial port: opens and configures it, writes frames, and cuts the received byte
// stream into frames by silence. A lent timer polls the library every 50 ms; once the line
// has been quiet for more than 100 ms after the last bytes, OnComm is raised once and the
// owner takes everything with GetData.
//
// A port whose device vanishes while it is open (an adapter pulled out, the far end gone) is
// lost: PortOpen turns false and PortLost is raised once. While lost, the poll tick tries to
// open the same port again with the same line settings every kReopenRetryMs; once that works,
// PortRestored is raised and the port is open as before. CloseComm and OpenComm end the lost
// state, so nothing reopens after the user has closed the port.
//
// For an RS-485 adapter the port can be put in the driver's RS-485 mode on every open (a
// driver without it is reported by Rs485Refused, and the port works on without), and each
// request can be held for a turnaround pause before it is sent, on a timer of its own.
class cComm : public QObject {
    Q_OBJECT
public:
    enum OpenResult : std::int32_t { Opened = 0, Failed = 1, AlreadyOpen = 2, UnknownRate = 3 };

    static constexpr int kReadBufSize = 1024;
    static constexpr int kRecvBufSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kFrameGapMs = 100;
    static constexpr int kMaxPorts = sio::kLastPort;
    // Often enough that a returning device is open again well within 2 s, seldom enough that a
    // device that exists but will not open yet costs next to nothing.
    static constexpr int kReopenRetryMs = 500;

    cComm(SerialLibrary& library, const MonotonicClock& clock, QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(MsTimer* oFrmTimer);
    // Asks for the driver's RS-485 mode (RTS on send, delayMs before and after) from the next
    // open on, a reopen after a loss included.
    void setRs485(bool on, int delayMs);
    // Holds each request turnaroundMs before it is sent, on the lent timer; 0 sends at once.
    // Requests that meet a waiting one queue behind it, each held in turn.
    void setTurnaround(int turnaroundMs, MsTimer* holdTimer);
    // The pause each request is held for; 0 when requests go at once.
    int turnaroundMs() const;
    // Requests held and not yet sent.
    std::size_t heldRequests() const { return held_.size(); }
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const Bytes& arrData);
    Bytes GetData();
    // The bytes received since the last GetData, left where they are.
    Bytes PeekData() const;
    // Takes the bytes received so far as one whole frame before the line falls silent: they
    // are gone from the buffer and raise no OnComm. For a reader that knows the length of the
    // reply it waits for.
    Bytes TakeFrame();
    std::int32_t DataLen() const { return dataLen_; }
    bool PortOpen() const { return portOpen_; }
    // True from the vanishing of an open port's device until it is open again or closed.
    bool portLost() const { return lost_; }
    // Why the last OpenComm failed to open its port, where the library can tell (a network
    // port's connection error); empty otherwise.
    QString lastOpenError() const { return openError_; }
    // How the port reaches its line; a Modbus TCP gateway answers at any rate.
    PortEndpoint::Kind portKind(int port) const;

    // The line fields as the last OpenComm left them.
    std::int32_t portNo() const { return portNo_; }
    std::int16_t rateCode() const { return rateCode_; }
    std::int16_t stopCode() const { return stopCode_; }
    std::int16_t parityCode() const { return parityCode_; }
    // Bytes dropped because they arrived while RecvBuf was full.
    std::int64_t droppedBytes() const { return dropped_; }

signals:
    void OnComm();
    // Bytes came in; the frame may still go on.
    void DataReceived();
    void OnSend(const Bytes& SendBytes);
    void PortLost(int port);
    void PortRestored(int port);
    // The port opened, but its driver has no RS-485 mode: the reason in the system's words.
    void Rs485Refused(int port, const QString& reason);

private:
    bool ApplyLineSettings();
    void pollTick();
    int flowMode() const;
    void checkLoss();
    void tryReopen();
    void applyRs485();
    void write(const Bytes& frame);
    void sendHeld();
    void dropHeld();

    SerialLibrary& library_;
    const MonotonicClock& clock_;

    std::vector<char> readBuf_;
    std::int64_t lastRecvMs_ = 0;
    bool frameDone_ = true;
    const std::int32_t frameGap_ = kFrameGapMs;
    Bytes recvBuf_;
    std::int32_t dataLen_ = 0;
    bool portOpen_ = false;
    std::int32_t portNo_ = 1;
    std::int16_t rateCode_ = 12;
    std::int16_t parityCode_ = 0;
    const std::int16_t dataBitsCode_ = sio::kDataBits8;
    std::int16_t stopCode_ = 0;
    const std::int16_t hwFlow_ = 0;
    const std::int16_t swFlow_ = 0;
    const std::int16_t dtrState_ = 1;
    const std::int16_t rtsState_ = 1;
    QPointer<MsTimer> oTimer_;
    std::int64_t dropped_ = 0;
    bool lost_ = false;
    QString openError_;
    std::int64_t lastReopenMs_ = 0;
    bool rs485_ = false;
    int rs485DelayMs_ = 0;
    int turnaroundMs_ = 0;
    QPointer<MsTimer> holdTimer_;
    std::deque<Bytes> held_;  // requests waiting for their turnaround, oldest first
};
