#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "SerialLibrary.h"

class MsTimer;
class MonotonicClock;
class SerialLibrary;

// Owns one serial port: opens and configures it, writes frames, and cuts the received byte
// stream into frames by silence. A lent timer polls the library every 50 ms; once the line
// has been quiet for more than 100 ms after the last bytes, OnComm is raised once and the
// owner takes everything with GetData.
class cComm : public QObject {
    Q_OBJECT
public:
    enum OpenResult : std::int32_t { Opened = 0, Failed = 1, AlreadyOpen = 2, UnknownRate = 3 };

    static constexpr int kReadBufSize = 1024;
    static constexpr int kRecvBufSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kFrameGapMs = 100;
    static constexpr int kMaxPorts = sio::kLastPort;

    cComm(SerialLibrary& library, const MonotonicClock& clock, QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(MsTimer* oFrmTimer);
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const Bytes& arrData);
    Bytes GetData();
    std::int32_t DataLen() const { return dataLen_; }
    bool PortOpen() const { return portOpen_; }

    // The line fields as the last OpenComm left them.
    std::int32_t portNo() const { return portNo_; }
    std::int16_t rateCode() const { return rateCode_; }
    std::int16_t stopCode() const { return stopCode_; }
    std::int16_t parityCode() const { return parityCode_; }
    // Bytes dropped because they arrived while RecvBuf was full.
    std::int64_t droppedBytes() const { return dropped_; }

signals:
    void OnComm();
    void OnSend(const Bytes& SendBytes);

private:
    bool ApplyLineSettings();
    void pollTick();
    int flowMode() const;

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
};
