#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "Bytes.h"
#include "SerialLibrary.h"

// A scripted serial library: ports that open or refuse, bytes that arrive on a given read,
// and a record of every call ("sio_open(3)=0").
class FakeSerialLibrary final : public SerialLibrary {
public:
    std::set<int> openable;                   // ports that sio_open accepts
    std::set<int> refuseIoctl;                // ports whose sio_ioctl fails
    std::map<int, long> baudOverride;         // what sio_getbaud reports instead of the set rate
    std::map<int, PortEndpoint::Kind> kinds;  // ports that stand for network endpoints
    std::set<int> rs485Capable;               // ports whose driver has an RS-485 mode
    QStringList calls;
    std::map<int, Bytes> written;  // everything written, per port
    // Called after each write, e.g. to queue a scripted reply.
    std::function<void(int port, const Bytes& frame)> onWrite;

    // The next sio_read on the port returns these bytes (at most its buffer size).
    void queueRead(int port, const Bytes& chunk) { reads_[port].push_back(chunk); }
    bool isOpen(int port) const { return open_.count(port) > 0; }
    // Chunks queued for the port and not read yet.
    std::size_t pendingReads(int port) const {
        const auto it = reads_.find(port);
        return it == reads_.end() ? 0 : it->second.size();
    }
    void clearCalls() { calls.clear(); }
    // The device behind the port vanishes: an open port is lost and nothing opens it.
    void unplug(int port) {
        openable.erase(port);
        unplugged_.insert(port);
    }
    // The device is back: the port opens again.
    void plugIn(int port) {
        openable.insert(port);
        unplugged_.erase(port);
    }
    // Calls whose text starts with the prefix, e.g. "sio_open".
    QStringList callsOf(const QString& prefix) const;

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
    // Neither is recorded in `calls`: they are questions, not line operations.
    bool isLost(int port) override { return open_.count(port) && unplugged_.count(port); }
    bool isAvailable(int port) override { return openable.count(port) > 0; }
    // Recorded as "enableRs485(port,before,after)=0", or =-1 where the driver has no such mode.
    std::optional<QString> enableRs485(int port, int beforeMs, int afterMs) override;
    PortEndpoint::Kind portKind(int port) override {
        const auto it = kinds.find(port);
        return it == kinds.end() ? PortEndpoint::Kind::Serial : it->second;
    }

private:
    int record(const QString& call, int result);

    std::set<int> open_;
    std::set<int> unplugged_;
    std::map<int, long> baud_;
    std::map<int, std::uint32_t> writeTimeout_;
    std::map<int, std::deque<Bytes>> reads_;
};
