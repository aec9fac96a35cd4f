#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"

class cComm;
class MsTimer;

// Finds the port and rate at which a module answers: ports 1 to 16, on each the rates of a
// fixed list, one probe an attempt (a Modbus TCP gateway port gets one attempt only). It borrows
// the owner's serial port object and a timer and does all its work in that timer's ticks, so the
// window stays responsive; progress is only reported through the four signals. One detector serves
// one scan.
//
// Connect every signal directly (same thread, Qt::AutoConnection or Qt::DirectConnection):
// RecvData hands its arguments by reference so that a listener can set isContinue, and the
// detector reads it back as soon as the emit returns.
class cAutoComm : public QObject {
    Q_OBJECT
public:
    enum State : std::int32_t { Idle = 0, AttemptDue = 1, AwaitingReply = 2, ReplySignalled = 3 };

    static constexpr std::int32_t kLastPort = 16;
    static constexpr const char* kBaudListText =
        "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
    static constexpr int kStartDelayMs = 300;      // from StartAutoDetect to the first attempt
    static constexpr int kPauseMs = 10;            // between two attempts
    static constexpr int kReplyTakeDelayMs = 300;  // from a signalled frame end to taking it
    static constexpr int kMinReplyWaitMs = 100;
    // How much longer an attempt waits for a frame that began in its wait and is still open
    // when the wait runs out. The serial object needs more than 100 ms of silence to end a
    // frame, which is as long as the whole wait at the fast rates; without this every answer
    // there would be credited to the next rate. Capped so that a line that never falls quiet
    // cannot stall the scan.
    static constexpr int kOpenFrameGraceMs = 1000;

    // `yield` lets the events pending at that moment run once (the window passes
    // QCoreApplication::processEvents); tests pass their own.
    explicit cAutoComm(std::function<void()> yield = {}, QObject* parent = nullptr);

    // Closes the port, switches the timer off with 300 ms, subscribes to the port's frame
    // ends and the timer's ticks, and keeps a copy of the probe. Neither object is owned.
    void InitComm(cComm* oFrmComm, MsTimer* oFrmTimer, const Bytes& arrSendBuff);
    void StartAutoDetect();

    std::int32_t ComPort() const { return comPort_; }
    // The rate of the current attempt; 0 while there is none (before a port's first rate).
    std::int32_t Baudrate() const;
    std::int32_t DetState() const { return detState_; }

signals:
    // A reply was taken (the port is closed again). Set isContinue to go on with the next rate.
    void RecvData(Bytes& outData, bool& isContinue);
    void StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    // Once, when the scan is over. The owner may let go of the detector from here
    // (deleteLater); the detector touches nothing after this returns.
    void AllOK();

private:
    void onFrameEnd();
    void onTick();
    void tryNextAttempt();
    void waitRanOut();
    void takeReply();
    void restartTimer(int ms);
    std::int32_t lastBaudIdx() const { return std::int32_t(baudList_.size()) - 1; }

    std::int32_t detState_ = Idle;
    std::vector<std::int32_t> baudList_;
    std::int32_t comPort_ = 0;
    std::int32_t baudIdx_ = -1;
    Bytes sendBuff_;
    Bytes replyData_;
    bool isContinue_ = false;
    QPointer<cComm> oComm_;
    QPointer<MsTimer> oTimer_;

    std::function<void()> yield_;
    // Bytes the serial object held right after the probe went out, and whether the wait has
    // already been stretched for an open frame.
    std::int32_t dataLenAtProbe_ = 0;
    bool graceTaken_ = false;
    bool inTick_ = false;  // a tick is being handled, maybe inside its yield
    // The current port answers at any rate (a Modbus TCP gateway): it gets one attempt.
    bool anyRate_ = false;
};
