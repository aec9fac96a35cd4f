/*
 * Plays a serial library in memory, with each port's state held in sets and maps keyed by port
 * number. Opening a port is what lets rate setting, flow control, the DTR and RTS lines and reads
 * succeed; close, the timeout calls and writes succeed on any port. A write passes its frame to
 * onWrite, which may queue the reply that later sio_read calls take from the front of that port's
 * queue.
 */
#include "FakeSerialLibrary.h"

#include <algorithm>
#include <cstring>

#include "Global.h"

QStringList FakeSerialLibrary::callsOf(const QString& prefix) const {
    QStringList matching;
    for (const QString& call : calls)
        if (call.startsWith(prefix)) matching << call;
    return matching;
}

// Returns the result unchanged, so a caller logs and returns in one statement; a refused open of
// port 3 leaves "sio_open(3)=-1".
int FakeSerialLibrary::record(const QString& call, int result) {
    calls << QStringLiteral("%1=%2").arg(call).arg(result);
    return result;
}

int FakeSerialLibrary::sio_open(int port) {
    // A second open without a close fails too. unplug() leaves the port in open_, so after
    // plugIn() it must be closed before it opens again.
    const bool ok = openable.count(port) && !open_.count(port);
    if (ok) open_.insert(port);
    return record(QStringLiteral("sio_open(%1)").arg(port), ok ? 0 : -1);
}

int FakeSerialLibrary::sio_close(int port) {
    // Only the open mark goes: the rate, the write timeout and the queued reads outlive the close.
    open_.erase(port);
    return record(QStringLiteral("sio_close(%1)").arg(port), 0);
}

int FakeSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    const bool ok =
        open_.count(port) && !refuseIoctl.count(port) && Global::RateOfCode(baudCode) > 0;
    // A refused call keeps the earlier rate, which sio_getbaud goes on reporting.
    if (ok) baud_[port] = Global::RateOfCode(baudCode);
    return record(QStringLiteral("sio_ioctl(%1,%2,%3)").arg(port).arg(baudCode).arg(mode),
                  ok ? 0 : -1);
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    return record(QStringLiteral("sio_flowctrl(%1,%2)").arg(port).arg(mode),
                  open_.count(port) ? 0 : -1);
}

int FakeSerialLibrary::sio_DTR(int port, int state) {
    return record(QStringLiteral("sio_DTR(%1,%2)").arg(port).arg(state),
                  open_.count(port) ? 0 : -1);
}

int FakeSerialLibrary::sio_RTS(int port, int state) {
    return record(QStringLiteral("sio_RTS(%1,%2)").arg(port).arg(state),
                  open_.count(port) ? 0 : -1);
}

long FakeSerialLibrary::sio_getbaud(int port) {
    if (auto it = baudOverride.find(port); it != baudOverride.end()) return it->second;
    auto it = baud_.find(port);
    return it == baud_.end() ? 0 : it->second;
}

int FakeSerialLibrary::sio_SetWriteTimeouts(int port, std::uint32_t totalMs) {
    writeTimeout_[port] = totalMs;
    return record(QStringLiteral("sio_SetWriteTimeouts(%1,%2)").arg(port).arg(totalMs), 0);
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::uint32_t* totalMs) {
    *totalMs = writeTimeout_.count(port) ? writeTimeout_[port] : 0;
    return record(QStringLiteral("sio_GetWriteTimeouts(%1)").arg(port), 0);
}

int FakeSerialLibrary::sio_write(int port, const char* buf, int len) {
    // A negative length becomes an empty frame, as the end pointer would otherwise lie before the
    // start.
    const Bytes frame(reinterpret_cast<const std::uint8_t*>(buf),
                      reinterpret_cast<const std::uint8_t*>(buf) + std::max(len, 0));
    auto& all = written[port];
    all.insert(all.end(), frame.begin(), frame.end());
    record(QStringLiteral("sio_write(%1,%2)").arg(port).arg(len), len);
    // Comes last, so the callback already finds the frame in `written` and the call in `calls`.
    if (onWrite) onWrite(port, frame);
    return len;
}

int FakeSerialLibrary::sio_read(int port, char* buf, int len) {
    if (!open_.count(port) || unplugged_.count(port))
        return -1;  // a closed port reads nothing; queued bytes wait for the next open
    auto it = reads_.find(port);
    if (it == reads_.end() || it->second.empty()) return 0;
    Bytes& chunk = it->second.front();
    // One read takes from one chunk only: 7 queued bytes read with len 5 give 5, then 2. A queued
    // empty chunk gives a single read of 0 and is dropped.
    const int n = std::min<int>(len, int(chunk.size()));
    if (n > 0) std::memcpy(buf, chunk.data(), std::size_t(n));  // an empty chunk has no data()
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty()) it->second.pop_front();
    return n;
}

std::optional<QString> FakeSerialLibrary::enableRs485(int port, int beforeMs, int afterMs) {
    const bool capable = isOpen(port) && rs485Capable.count(port) > 0;
    record(QStringLiteral("enableRs485(%1,%2,%3)").arg(port).arg(beforeMs).arg(afterMs),
           capable ? 0 : -1);
    // No value means success; a text is the reason for the refusal.
    if (capable) return std::nullopt;
    return QStringLiteral("its driver has no RS-485 mode");
}
