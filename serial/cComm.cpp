/*
 * Runs one serial port from a timer and cuts the received bytes into frames by silence. Each
 * pollTick() appends what the library has read to recvBuf_ and emits DataReceived; once more than
 * frameGap_ ms pass without bytes it emits OnComm, and GetData() or TakeFrame() hands the bytes
 * over. SendData() writes at once or queues the frame in held_ for the hold timer. A lost port is
 * closed, and the same poll timer then tries to reopen it with the settings kept from OpenComm().
 */
#include "cComm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Global.h"
#include "MonotonicClock.h"
#include "MsTimer.h"
#include "SerialLibrary.h"

namespace {

constexpr int kMinConfiguredWriteTimeoutMs = 100;
constexpr int kWriteTimeoutBits = 256 * 2;

// Milliseconds per bit at the port's current rate; a rate the library cannot tell (0 or
// less) counts as 1 ms a bit rather than dividing by zero.
double msPerBit(long baud) {
    return baud > 0 ? 1000.0 / double(baud) : 1.0;
}

// Rounds to the nearest integer, halves to the even neighbour, clamped to 32 bits.
std::int32_t roundHalfEven(double value) {
    const double rounded = std::nearbyint(value);  // default rounding mode: to nearest even
    return static_cast<std::int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

}  // namespace

cComm::cComm(SerialLibrary& library, const MonotonicClock& clock, QObject* parent)
    : QObject(parent), library_(library), clock_(clock) {
    Global::InitLineTables();
    readBuf_.assign(kReadBufSize, 0);
    recvBuf_.assign(kRecvBufSize, 0);
}

cComm::~cComm() {
    if (oTimer_) oTimer_->setEnabled(false);
    CloseComm();
}

void cComm::InitObject(MsTimer* oFrmTimer) {
    // Without this, a timer replaced by another would go on calling pollTick().
    if (oTimer_) disconnect(oTimer_, nullptr, this, nullptr);
    oTimer_ = oFrmTimer;
    if (!oTimer_) return;
    oTimer_->setEnabled(false);
    oTimer_->setInterval(kPollIntervalMs);
    connect(oTimer_, &MsTimer::tick, this, &cComm::pollTick);
}

void cComm::setRs485(bool on, int delayMs) {
    rs485_ = on;
    rs485DelayMs_ = std::max(delayMs, 0);
}

void cComm::setTurnaround(int turnaroundMs, MsTimer* holdTimer) {
    // Must run while holdTimer_ is still the old timer, so that the old one is stopped.
    dropHeld();
    if (holdTimer_) disconnect(holdTimer_, nullptr, this, nullptr);
    turnaroundMs_ = std::max(turnaroundMs, 0);
    holdTimer_ = holdTimer;
    if (!holdTimer_) return;
    holdTimer_->setEnabled(false);
    holdTimer_->setInterval(std::max(turnaroundMs_, 1));
    connect(holdTimer_, &MsTimer::tick, this, &cComm::sendHeld);
}

int cComm::turnaroundMs() const {
    return holdTimer_ ? turnaroundMs_ : 0;
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kMaxPorts, 0);
    std::int32_t count = 0;
    for (int port = sio::kFirstPort; port <= kMaxPorts; ++port) {
        // A network port is listed without connecting: a connection attempt per entry would
        // hold up the start and take a gateway's only connection, and "打开" tells anyway.
        const bool network = library_.portKind(port) != PortEndpoint::Kind::Serial;
        // Ports found are packed at the front and the rest stays 0: if only 3 and 7 answer, the
        // list starts 3, 7, 0 and the result is 2.
        if (network || library_.sio_open(port) == 0) outComPortList[std::size_t(count++)] = port;
        library_.sio_close(port);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    // A lost port has portOpen_ false, so it can be opened anew; clearing lost_ then ends the
    // reconnecting.
    if (portOpen_) return AlreadyOpen;
    lost_ = false;
    portNo_ = ComPort;
    rateCode_ = static_cast<std::int16_t>(Global::BaudCode(Baudrate));
    if (StopBit == 0)
        stopCode_ = sio::kOneStopBit;
    else if (StopBit == 1)
        stopCode_ = sio::kTwoStopBits;
    if (Parity == 0)
        parityCode_ = sio::kNoParity;
    else if (Parity == 1)
        parityCode_ = sio::kOddParity;
    else if (Parity == 2)
        parityCode_ = sio::kEvenParity;
    if (rateCode_ == -1) return UnknownRate;

    if (oTimer_) oTimer_->setEnabled(false);
    openError_.clear();
    if (library_.sio_open(portNo_) != 0) {
        // Set only when the open itself fails; after refused line settings the text stays empty.
        openError_ = library_.openError(portNo_);
        library_.sio_close(portNo_);
        return Failed;
    }
    if (!ApplyLineSettings()) {
        library_.sio_close(portNo_);
        return Failed;
    }
    portOpen_ = true;
    applyRs485();
    if (oTimer_) oTimer_->setEnabled(true);
    return Opened;
}

PortEndpoint::Kind cComm::portKind(int port) const {
    return library_.portKind(port);
}

// A refusal is only signalled: the port stays open and in use.
void cComm::applyRs485() {
    if (!rs485_) return;
    if (const auto refused = library_.enableRs485(portNo_, rs485DelayMs_, rs485DelayMs_))
        emit Rs485Refused(portNo_, *refused);
}

void cComm::CloseComm() {
    // A request still held back is not sent to a port closed meanwhile, nor to the next one.
    dropHeld();
    library_.sio_close(portNo_);
    portOpen_ = false;
    lost_ = false;
}

int cComm::flowMode() const {
    return (hwFlow_ == 1 ? sio::kHardwareFlow : 0) + (swFlow_ == 1 ? sio::kSoftwareFlow : 0);
}

bool cComm::ApplyLineSettings() {
    if (library_.sio_ioctl(portNo_, rateCode_, parityCode_ | dataBitsCode_ | stopCode_) != 0)
        return false;
    if (library_.sio_flowctrl(portNo_, flowMode()) != 0) return false;
    if (library_.sio_DTR(portNo_, dtrState_) != 0) return false;
    // Under hardware flow control the driver moves RTS, so setting it by hand is left out.
    if (hwFlow_ == 0 && library_.sio_RTS(portNo_, rtsState_) != 0) return false;
    std::int32_t t = roundHalfEven(msPerBit(library_.sio_getbaud(portNo_)));
    // Three bit times, each at least 1 ms, and 100 ms at the least. At 9600 baud a bit is 0.104
    // ms, which rounds to 0, becomes 1, then 3, then 100.
    t = std::max(t, 1) * 3;
    t = std::max(t, kMinConfiguredWriteTimeoutMs);
    library_.sio_SetWriteTimeouts(portNo_, static_cast<std::uint32_t>(t));
    return true;
}

void cComm::SendData(const Bytes& arrData) {
    if (turnaroundMs_ > 0 && holdTimer_) {
        held_.push_back(arrData);
        // A running timer is left alone, so a new frame does not put off those before it. With a
        // 20 ms turnaround, three frames sent together leave after about 20, 40 and 60 ms.
        if (!holdTimer_->isEnabled()) holdTimer_->setEnabled(true);
        return;
    }
    write(arrData);
}

void cComm::sendHeld() {
    if (held_.empty()) {
        holdTimer_->setEnabled(false);
        return;
    }
    // The frame leaves the queue, and the timer is settled, before write() emits OnSend: a slot
    // may call SendData() or CloseComm(), which change both.
    const Bytes frame = std::move(held_.front());
    held_.pop_front();
    // The next one, if any, waits a whole pause of its own.
    if (held_.empty()) holdTimer_->setEnabled(false);
    write(frame);
}

void cComm::dropHeld() {
    held_.clear();
    if (holdTimer_) holdTimer_->setEnabled(false);
}

// Lengthens the write time-out for this one frame and then restores it. It allows 512 bit times of
// at least 1 ms each: 512 ms at 9600 baud, 1707 ms at 300. OnSend follows whatever sio_write()
// returned.
void cComm::write(const Bytes& arrData) {
    std::uint32_t kept = 0;
    library_.sio_GetWriteTimeouts(portNo_, &kept);
    const double t = std::max(msPerBit(library_.sio_getbaud(portNo_)), 1.0);
    library_.sio_SetWriteTimeouts(portNo_,
                                  static_cast<std::uint32_t>(roundHalfEven(t * kWriteTimeoutBits)));
    library_.sio_write(portNo_, reinterpret_cast<const char*>(arrData.data()),
                       static_cast<int>(arrData.size()));
    library_.sio_SetWriteTimeouts(portNo_, kept);
    emit OnSend(arrData);
}

Bytes cComm::GetData() {
    // With nothing received the result is a single zero byte, not an empty array; PeekData() does
    // return an empty one.
    if (dataLen_ == 0) return Bytes(1, 0);
    Bytes data(recvBuf_.begin(), recvBuf_.begin() + dataLen_);
    dataLen_ = 0;
    return data;
}

Bytes cComm::PeekData() const {
    return Bytes(recvBuf_.begin(), recvBuf_.begin() + dataLen_);
}

Bytes cComm::TakeFrame() {
    // Keeps pollTick() from emitting OnComm for bytes already taken; the next bytes received clear
    // the flag.
    frameDone_ = true;
    return GetData();
}

void cComm::pollTick() {
    if (lost_) tryReopen();
    const int n = library_.sio_read(portNo_, readBuf_.data(), kReadBufSize);
    if (n > 0) {
        // Only what fits is kept: with room for 10 bytes and 25 read, 10 are copied and 15 are
        // added to dropped_.
        const int taken = std::min(std::min(n, kReadBufSize), kRecvBufSize - dataLen_);
        std::memcpy(recvBuf_.data() + dataLen_, readBuf_.data(), std::size_t(std::max(taken, 0)));
        dataLen_ += std::max(taken, 0);
        dropped_ += n - std::max(taken, 0);
        // Cleared before DataReceived, so that a slot calling TakeFrame() can end the frame at
        // once.
        frameDone_ = false;
        lastRecvMs_ = clock_.nowMs();
        emit DataReceived();
    }
    // Checked after the read, so bytes that came in before the loss are kept.
    if (portOpen_) checkLoss();
    if (frameDone_) return;
    if (clock_.nowMs() - lastRecvMs_ > frameGap_) {
        frameDone_ = true;
        emit OnComm();
    }
}

void cComm::checkLoss() {
    if (!library_.isLost(portNo_)) return;
    // The dead device is let go at once; a frame already begun still ends in the usual way.
    library_.sio_close(portNo_);
    dropHeld();
    portOpen_ = false;
    lost_ = true;
    // The first attempt to reopen thus waits a full kReopenRetryMs.
    lastReopenMs_ = clock_.nowMs();
    emit PortLost(portNo_);
}

void cComm::tryReopen() {
    const std::int64_t now = clock_.nowMs();
    if (now - lastReopenMs_ < kReopenRetryMs) return;
    // Noted before the attempt, so failed attempts are spaced by the same pause.
    lastReopenMs_ = now;
    if (!library_.isAvailable(portNo_)) return;
    if (library_.sio_open(portNo_) != 0 || !ApplyLineSettings()) {
        // Also reached when the port opened but refused its settings; it must be closed for the
        // next attempt to open it again.
        library_.sio_close(portNo_);
        return;
    }
    portOpen_ = true;
    lost_ = false;
    applyRs485();
    emit PortRestored(portNo_);
}
