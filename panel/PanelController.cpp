#include "PanelController.h"

#include <QLocale>
#include <algorithm>

#include "LineArbiter.h"
#include "MsTimer.h"
#include "PanelButtons.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "TrendPoller.h"
#include "cComm.h"

PanelController::PanelController(MakeTimer makeTimer, const MonotonicClock& clock, PanelTexts texts,
                                 QObject* parent)
    : QObject(parent), makeTimer_(std::move(makeTimer)), clock_(clock), texts_(std::move(texts)) {
    replyTimer_ = makeTimer_(this);
    replyTimer_->setObjectName(QStringLiteral("Timer1"));
    replyTimer_->setInterval(kReplyWaitMs);
    // The panel's handling of a tick comes first; a scan's detector subscribes later.
    connect(replyTimer_, &MsTimer::tick, this, &PanelController::replyWaitEnded);
}

void PanelController::attach(cComm* comm) {
    comm_ = comm;
    if (comm_) connect(comm_, &cComm::OnComm, this, &PanelController::frameEnded);
}

bool PanelController::portOpen() const {
    return comm_ && comm_->PortOpen();
}

// ---- the panel's requests ----------------------------------------------------------------

void PanelController::send(const Bytes& frame) {
    if (portOpen() && arbiter_ && arbiter_->panelMustWait()) {
        // A poll waits for its answer: the click goes the moment that answer is in.
        arbiter_->queuePanelSend([this, frame] { sendNow(frame); });
        return;
    }
    sendNow(frame);
}

void PanelController::sendNow(const Bytes& frame) {
    if (!portOpen()) {
        emit portNotOpen();
        return;
    }
    comm_->SendData(frame);
    lastPanelFrame_ = frame;
    if (arbiter_) arbiter_->panelSent();
    emit panelSent(frame);
}

void PanelController::closePort() {
    emit portClosing();
    if (comm_) comm_->CloseComm();
}

void PanelController::beginScan() {
    emit scanStarting();
    reqMode_ = panel::ReqCode::Scan;
}

// ---- replies -----------------------------------------------------------------------------

void PanelController::frameEnded() {
    if (arbiter_) arbiter_->frameEnded();
    // A poll's answer is taken as every answer is, also while ReqMode still says "scan".
    const bool pollReply = arbiter_ && arbiter_->takesReply();
    if (reqMode_ == panel::ReqCode::Scan && !pollReply) return;
    replyTimer_->setEnabled(false);
    replyTimer_->setEnabled(true);
}

void PanelController::replyWaitEnded() {
    replyTimer_->setEnabled(false);
    if (arbiter_ && arbiter_->takesReply() && comm_) {
        arbiter_->takeReply(comm_->GetData());
        return;
    }
    if (reqMode_ != panel::ReqCode::Scan) parseReply();
    if (arbiter_) arbiter_->panelReplyTaken();
}

void PanelController::parseReply() {
    if (!comm_) return;
    const Bytes reply = comm_->GetData();
    if (reply.size() < 2) return;
    emit replyArrived(reply, panel::decodeAwaited(reply, reqMode_, QLocale()),
                      looksLikeEcho(reply));
}

bool PanelController::looksLikeEcho(const Bytes& reply) const {
    // A write's answer repeats the request, so only more than that, or a read that came back
    // as sent, is the adapter's own copy of the request.
    namespace Frame = codec::RtuFrame;
    const Bytes& sent = lastPanelFrame_;
    if (sent.size() < 2) return false;
    return Frame::startsWithEcho(sent, reply) ||
           (reply == sent && sent[Frame::kFunctionPos] == Frame::kReadHolding);
}

// ---- the trend's polls -------------------------------------------------------------------

LineArbiter& PanelController::arbiter() {
    makeTrendLine();
    return *arbiter_;
}

TrendPoller& PanelController::poller() {
    makeTrendLine();
    return *poller_;
}

void PanelController::makeTrendLine() {
    if (arbiter_) return;
    // Made only when the trend first asks: until a poll is sent, the panel's line behaves as
    // if there were no trend at all.
    MsTimer* waitTimer = makeTimer_(this);
    waitTimer->setObjectName(QStringLiteral("trendReplyWait"));
    arbiter_ = new LineArbiter(waitTimer, clock_, this);
    if (comm_) arbiter_->setSendHoldMs(comm_->turnaroundMs());
    MsTimer* cycleTimer = makeTimer_(this);
    cycleTimer->setObjectName(QStringLiteral("trendCycle"));
    TrendPoller::Line line;
    line.send = [this](const Bytes& frame) {
        if (!portOpen()) return false;
        comm_->SendData(frame);
        return true;
    };
    line.station = [this] { return device::stationAddress(texts_.station(), QLocale()); };
    poller_ = new TrendPoller(*arbiter_, cycleTimer, std::move(line), this);
    // A poll's answer is taken the moment it is whole, not after the panel's reply wait.
    if (comm_) connect(comm_, &cComm::DataReceived, this, &PanelController::takeCompleteReply);
}

void PanelController::takeCompleteReply() {
    if (!comm_ || !arbiter_->pollInFlight() || !poller_->completesReply(comm_->PeekData())) return;
    arbiter_->takeReply(comm_->TakeFrame());
}
