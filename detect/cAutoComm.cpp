#include "cAutoComm.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "HexText.h"
#include "MsTimer.h"
#include "cComm.h"

namespace {

constexpr std::int32_t kOneStopBit = 0;
constexpr std::int32_t kNoParity = 0;
constexpr double kBitsPerByte = 10.0;  // start, 8 data, stop
constexpr double kReplyWaitFactor = 4.5;
constexpr double kMsPerSecond = 1000.0;

// How long to wait for an answer to a probe of `probeBytes` at `rate`, in ms: four and a half
// times the probe's time on the line, rounded half to even, never below the minimum.
int replyWaitMs(std::size_t probeBytes, std::int32_t rate) {
    if (rate <= 0) return cAutoComm::kMinReplyWaitMs;
    const double wait =
        double(probeBytes) * kBitsPerByte / double(rate) * kReplyWaitFactor * kMsPerSecond;
    const double rounded = std::nearbyint(wait);  // default rounding mode: halves to even
    const double capped = std::min(rounded, double(std::numeric_limits<int>::max()));
    return std::max(int(capped), cAutoComm::kMinReplyWaitMs);
}

// The steps before each state's point of no return go on with the next step when one fails,
// a listener that throws included.
template <typename Step>
void skipOnFailure(Step&& step) noexcept {
    try {
        std::forward<Step>(step)();
    } catch (...) {
    }
}

}  // namespace

cAutoComm::cAutoComm(std::function<void()> yield, QObject* parent)
    : QObject(parent),
      baudList_(codec::ParseLongList(kBaudListText).value_or(std::vector<std::int32_t>{})),
      yield_(std::move(yield)) {
    Q_ASSERT(!baudList_.empty());
}

void cAutoComm::InitComm(cComm* oFrmComm, MsTimer* oFrmTimer, const Bytes& arrSendBuff) {
    skipOnFailure([&] {
        if (oFrmComm) oFrmComm->CloseComm();
    });
    skipOnFailure([&] {
        if (oFrmTimer) {
            oFrmTimer->setEnabled(false);
            oFrmTimer->setInterval(kStartDelayMs);
        }
    });
    if (oComm_) disconnect(oComm_, nullptr, this, nullptr);
    if (oTimer_) disconnect(oTimer_, nullptr, this, nullptr);
    oComm_ = oFrmComm;
    oTimer_ = oFrmTimer;
    if (oComm_) connect(oComm_, &cComm::OnComm, this, &cAutoComm::onFrameEnd);
    if (oTimer_) connect(oTimer_, &MsTimer::tick, this, &cAutoComm::onTick);
    skipOnFailure([&] { sendBuff_ = arrSendBuff; });
    detState_ = Idle;
    comPort_ = 0;
    baudIdx_ = -1;
}

void cAutoComm::StartAutoDetect() {
    detState_ = AttemptDue;
    comPort_ = 0;
    anyRate_ = false;
    baudIdx_ = -1;
    // The interval stays as InitComm left it, so the first attempt comes 300 ms from now.
    if (oTimer_) oTimer_->setEnabled(true);
}

std::int32_t cAutoComm::Baudrate() const {
    if (baudIdx_ < 0 || baudIdx_ > lastBaudIdx()) return 0;
    return baudList_[std::size_t(baudIdx_)];
}

void cAutoComm::restartTimer(int ms) {
    if (!oTimer_) return;
    oTimer_->setEnabled(false);
    oTimer_->setInterval(ms);
    oTimer_->setEnabled(true);
}

// Whatever the state: a frame end means a reply to take 300 ms from now.
void cAutoComm::onFrameEnd() {
    // Frames that end while a signalled reply waits to be taken join it: restarting the wait
    // at each of them would let a line that babbles in short frames hold the scan for ever.
    if (detState_ == ReplySignalled && oTimer_ && oTimer_->isEnabled()) return;
    restartTimer(kReplyTakeDelayMs);
    detState_ = ReplySignalled;
}

void cAutoComm::onTick() {
    // A tick that comes while an attempt yields (a busy machine let the wait that a frame end
    // started there run out) belongs to no state yet: the attempt sets its own wait once it
    // has sent. Taken, it would end the attempt twice and could end the scan in the middle.
    if (inTick_) return;
    inTick_ = true;
    const QPointer<cAutoComm> alive(this);
    // A listener that fails after a point of no return abandons the rest of the tick; it must
    // not unwind into the event loop.
    try {
        if (oTimer_) oTimer_->setEnabled(false);
        switch (detState_) {
            case AttemptDue:
                tryNextAttempt();
                break;
            case AwaitingReply:
                waitRanOut();
                break;
            case ReplySignalled:
                takeReply();
                break;
            default:
                break;
        }
    } catch (...) {
        qWarning("cAutoComm: a listener failed; the rest of this tick is dropped");
    }
    // The owner may have let go of us inside the tick.
    if (alive) inTick_ = false;
}

void cAutoComm::tryNextAttempt() {
    bool scanOver = false;
    skipOnFailure([&] {
        if (baudIdx_ == lastBaudIdx() || comPort_ == 0 || anyRate_) {
            baudIdx_ = -1;
            ++comPort_;
            if (comPort_ > kLastPort) {
                scanOver = true;
                emit AllOK();
            }
        }
    });
    // The owner may have let go of us inside AllOK: touch nothing more.
    if (scanOver) return;

    ++baudIdx_;
    // A Modbus TCP gateway answers whatever rate the tool sets: one attempt, at the first
    // rate. A transparent network port is tried at every rate like a serial one, but all of
    // them reach the same line, so the first answer wins and is credited to the rate tried.
    anyRate_ = oComm_ && oComm_->portKind(comPort_) == PortEndpoint::Kind::ModbusTcp;
    skipOnFailure([&] { emit StartDetect(comPort_, Baudrate()); });
    skipOnFailure([&] {
        if (oComm_) oComm_->CloseComm();
    });
    const QPointer<cAutoComm> alive(this);
    skipOnFailure([&] {
        if (yield_) yield_();
    });
    if (!alive) return;
    std::int32_t opened = cComm::Failed;
    skipOnFailure([&] {
        if (oComm_) opened = oComm_->OpenComm(comPort_, Baudrate(), kOneStopBit, kNoParity);
    });

    // Failures are no longer skipped from here on.
    if (oComm_ && oComm_->PortOpen()) {
        oComm_->SendData(sendBuff_);
        dataLenAtProbe_ = oComm_->DataLen();
        graceTaken_ = false;
        if (yield_) yield_();
        if (!alive) return;
        detState_ = AwaitingReply;
        if (oTimer_) {
            oTimer_->setEnabled(false);
            // A probe held for the turnaround pause is not on the line yet.
            const int heldMs = oComm_->heldRequests() > 0 ? oComm_->turnaroundMs() : 0;
            oTimer_->setInterval(replyWaitMs(sendBuff_.size(), Baudrate()) + heldMs);
            oTimer_->setEnabled(true);
        }
    } else {
        emit EndDetect(comPort_, Baudrate(), false);
        // A rate the serial object has no code for says nothing about the port: its faster
        // rates are still worth a try. A port that refuses to open will refuse them all.
        if (opened != cComm::UnknownRate) baudIdx_ = lastBaudIdx();
        restartTimer(kPauseMs);
        detState_ = AttemptDue;
    }
}

void cAutoComm::waitRanOut() {
    // An answer still arriving belongs to this probe: give its frame time to end, once.
    const bool frameOpen = oComm_ && oComm_->DataLen() > dataLenAtProbe_;
    if (frameOpen && !graceTaken_) {
        graceTaken_ = true;
        restartTimer(kOpenFrameGraceMs);
        return;
    }

    skipOnFailure([&] {
        if (oComm_) oComm_->CloseComm();
    });

    // Failures are no longer skipped from here on.
    restartTimer(kPauseMs);
    detState_ = AttemptDue;
    emit EndDetect(comPort_, Baudrate(), false);
}

void cAutoComm::takeReply() {
    skipOnFailure([&] {
        if (oComm_) replyData_ = oComm_->GetData();
    });
    isContinue_ = false;
    skipOnFailure([&] {
        if (oComm_) oComm_->CloseComm();
    });

    // Failures are no longer skipped from here on.
    emit RecvData(replyData_, isContinue_);
    emit EndDetect(comPort_, Baudrate(), true);
    if (isContinue_) {
        restartTimer(kPauseMs);
        detState_ = AttemptDue;
    } else {
        emit AllOK();
    }
}
