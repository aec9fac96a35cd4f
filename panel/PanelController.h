#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "Bytes.h"
#include "ReplyDecoder.h"

class LineArbiter;
class MonotonicClock;
class MsTimer;
class TrendPoller;
class cComm;

// The panel's side of the line: what a click sends, which reply the panel waits for (ReqMode)
// and when it takes it (300 ms after the frame ends, on Timer1). It owns the line's sharing
// with the trend's polls, so the trend window and the main window meet only here.
class PanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 300;

    // What the controller reads off the panel when it needs it.
    struct PanelTexts {
        std::function<QString()> station;  // "地址": the station the panel and the polls ask
        std::function<QString()> port;     // the selected port's name, "COM3"
    };
    using MakeTimer = std::function<MsTimer*(QObject* parent)>;

    PanelController(MakeTimer makeTimer, const MonotonicClock& clock, PanelTexts texts,
                    QObject* parent = nullptr);

    // ---- the main window
    // The panel's port from load on; none once it is gone.
    void attach(cComm* comm);
    MsTimer* replyTimer() const { return replyTimer_; }
    std::int32_t reqMode() const { return reqMode_; }
    // The next reply is read as the answer to this request (a panel::ReqCode).
    void expectReply(std::int32_t reqMode) { reqMode_ = reqMode; }
    // Sends the panel's request now, or as soon as a poll in flight has its answer.
    void send(const Bytes& frame);
    // "关闭": the trend gives the line up, then the port closes.
    void closePort();
    // A scan takes the line: the trend gives it up, and replies are no longer the panel's.
    void beginScan();

    // ---- the trend window
    // The polls' arbiter and poller, made with the trend's first look at them.
    LineArbiter& arbiter();
    TrendPoller& poller();
    bool portOpen() const;
    QString stationText() const { return texts_.station(); }
    QString portName() const { return texts_.port(); }
    // Lines and frames for the panel's monitor, which shows them when it shows anything.
    void showLine(const QString& text) { emit monitorLine(text); }
    void showSent(const Bytes& frame) { emit monitorSent(frame); }
    void showReceived(const Bytes& frame) { emit monitorReceived(frame); }

signals:
    // A reply for the panel: the window fills its fields from `decoded` and logs it.
    // `echoed`: the reply begins with the request itself, as an adapter's echo does.
    void replyArrived(const Bytes& reply, const device::DecodedReply& decoded, bool echoed);
    // The panel's request went out, or could not for want of an open port.
    void panelSent(const Bytes& frame);
    void portNotOpen();
    // The line is about to be taken from the trend.
    void portClosing();
    void scanStarting();
    void monitorLine(const QString& text);
    void monitorSent(const Bytes& frame);
    void monitorReceived(const Bytes& frame);

private:
    void makeTrendLine();
    void sendNow(const Bytes& frame);
    void frameEnded();
    void replyWaitEnded();
    void takeCompleteReply();
    void parseReply();
    bool looksLikeEcho(const Bytes& reply) const;

    MakeTimer makeTimer_;
    const MonotonicClock& clock_;
    PanelTexts texts_;
    MsTimer* replyTimer_ = nullptr;
    QPointer<cComm> comm_;
    std::int32_t reqMode_ = 0;
    Bytes lastPanelFrame_;  // to tell an adapter's echo in a reply
    LineArbiter* arbiter_ = nullptr;
    TrendPoller* poller_ = nullptr;
};
