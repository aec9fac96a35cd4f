/*
 * Runs a Modbus module, or a gateway in front of one, as a TCP server on the loopback address,
 * with faults chosen per start. startOn() binds the socket and starts one thread; that thread
 * accepts a connection, cuts the incoming bytes into requests and answers each as faults_ says.
 * The thread reads faults_ without a lock, so the faults change only after stop() has joined it.
 * The waiting loops check stopping_ between short polls, which is how stop() ends them.
 */
#include "LinePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "Crc16.h"

namespace {

constexpr int kPollMs = 20;
// Station, function, two 16-bit fields and a 16-bit CRC: 1 + 1 + 2 + 2 + 2.
constexpr std::size_t kRtuRequestBytes = 8;
constexpr std::size_t kWriteMultipleHeader = 7;  // station .. byte count
// Transaction id, protocol id and length of two bytes each, then the unit id.
constexpr std::size_t kMbapHeader = 7;
constexpr std::uint8_t kReadHolding = 0x03;
constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::size_t kFloodChunk = 65536;

// Modbus sends the high byte first: 01 F4 gives 500.
std::uint16_t be16(const std::uint8_t* at) {
    return std::uint16_t((at[0] << 8) | at[1]);
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

LinePeer::Faults LinePeer::preset(const QString& name) {
    static const std::map<QString, std::function<void(Faults&)>> kPresets{
        {"late", [](Faults& f) { f.delayMs = 700; }},
        {"flood", [](Faults& f) { f.floodBytes = 4u << 20, f.answers = false; }},
        {"noise before",
         [](Faults& f) {
             f.noiseBefore = {0xFF, 0xFF};
         }},
        // A frame start whose byte count claims 255 bytes.
        {"false start before",
         [](Faults& f) {
             f.noiseBefore = {0x01, 0x03, 0xFF};
         }},
        {"noise after",
         [](Faults& f) {
             f.noiseAfter = {0x01, 0x83};
         }},
        {"echo", [](Faults& f) { f.echo = true; }},
        {"echo only", [](Faults& f) { f.echo = true, f.answers = false; }},
        {"drip", [](Faults& f) { f.dripMs = 15; }},
        {"reset", [](Faults& f) { f.resetAtRequest = true; }},
        {"close", [](Faults& f) { f.closeAtRequest = true; }},
        {"other station", [](Faults& f) { f.answerAs = 2; }},
        {"gateway 0B", [](Faults& f) { f.gateway = true, f.gatewayException = 0x0B; }},
        {"gateway 0A", [](Faults& f) { f.gateway = true, f.gatewayException = 0x0A; }},
        {"gateway late", [](Faults& f) { f.gateway = true, f.delayMs = 700; }},
        {"gateway foreign id", [](Faults& f) { f.gateway = true, f.wrongTransaction = true; }},
        {"module", [](Faults&) {}},
    };
    Faults faults;
    // A name that is not in the table makes at() throw std::out_of_range.
    kPresets.at(name)(faults);
    return faults;
}

LinePeer::~LinePeer() {
    stop();
}

QString LinePeer::entry() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(faults_.gateway ? QStringLiteral("modbus-tcp") : QStringLiteral("tcp"))
        .arg(port_);
}

bool LinePeer::start(const Faults& faults) {
    return startOn(0, faults);
}

bool LinePeer::startOn(std::uint16_t port, const Faults& faults) {
    // Joins an earlier thread before faults_, the socket and the port are replaced under it.
    stop();
    faults_ = faults;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not the tool's to hold
    if (listenFd_ < 0) return false;
    // Lets a given port be bound again while old connections on it are still in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // With port 0 the system picks a free one, so the number is read back from the socket for
    // entry().
    port_ = ntohs(address.sin_port);
    // stop() has left the flag set; unless it is cleared before the thread starts, serve() would
    // return at once.
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LinePeer::stop() {
    // The order matters: flag, join, then close, so that the thread does not poll a descriptor
    // already closed. Calling it again, or before any start, does no harm, as both later steps
    // check their state.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void LinePeer::serve() {
    while (!stopping_) {
        pollfd wait{listenFd_, POLLIN, 0};
        if (::poll(&wait, 1, kPollMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Runs to the end of the connection, so a second client waits in the listen queue until
        // the first is gone.
        if (fd >= 0) serveConnection(fd);
    }
}

// Takes ownership of fd and closes it on leaving. TCP keeps no message borders, so bytes collect
// in the buffer until a whole request is there, and one read may also hold several.
void LinePeer::serveConnection(int fd) {
    Bytes buffer;
    bool open = true;
    while (open && !stopping_) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, kPollMs) <= 0) continue;
        std::uint8_t chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + got);
        // `open` is tested here too, so requests that came in the same read are not handled after
        // a reset or close.
        for (Bytes request = takeRequest(buffer); open && !request.empty();
             request = takeRequest(buffer)) {
            ++requests_;
            if (faults_.resetAtRequest) {
                const linger abort{1, 0};  // close with RST
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                open = false;
            } else if (faults_.closeAtRequest) {
                open = false;
            } else {
                answer(fd, request);
            }
        }
    }
    ::close(fd);
}

// Removes the first whole request from the buffer; an empty result means that more bytes are
// needed.
Bytes LinePeer::takeRequest(Bytes& buffer) const {
    std::size_t length = 0;
    if (faults_.gateway) {
        // The MBAP length counts what follows it, and 6 bytes come up to its end: a length of 6
        // makes a request of 12 bytes.
        if (buffer.size() >= kMbapHeader) length = 6 + be16(buffer.data() + 4);
    } else if (buffer.size() >= kRtuRequestBytes) {
        // A write of two registers has 4 in its byte count, so it is 7 + 4 + 2 = 13 bytes long.
        length =
            buffer[1] == kWriteMultiple ? kWriteMultipleHeader + buffer[6] + 2 : kRtuRequestBytes;
    }
    if (length == 0 || buffer.size() < length) return {};
    Bytes request(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
    return request;
}

// Takes an RTU frame, CRC included, and builds the reply with a CRC of its own.
Bytes LinePeer::moduleAnswer(const Bytes& request) const {
    Bytes reply{request[0], request[1]};
    if (request[1] == kReadHolding) {
        const std::uint16_t first = be16(request.data() + 2);
        const std::uint16_t count = be16(request.data() + 4);
        reply.push_back(std::uint8_t(count * 2));
        for (std::uint16_t i = 0; i < count; ++i) {
            // The value follows from the address, so a test can tell which register was read: two
            // registers from 40 give kRegisterBase + 40 and + 41.
            const std::uint16_t value = std::uint16_t(kRegisterBase + first + i);
            reply.push_back(std::uint8_t(value >> 8));
            reply.push_back(std::uint8_t(value));
        }
    } else if (request[1] == kWriteMultiple) {
        reply.insert(reply.end(), request.begin() + 2, request.begin() + 6);
    } else if (request.size() == kRtuRequestBytes) {
        // Address and value return unchanged, so the reply equals a request that had a correct
        // CRC.
        reply.insert(reply.end(), request.begin() + 2, request.begin() + 6);
    } else {
        // Reached only through the gateway, since takeRequest() cuts other RTU requests to 8
        // bytes.
        reply = {request[0], std::uint8_t(request[1] | kExceptionBit), kIllegalAddress};
    }
    // Changed before the CRC is added, so the frame of the other station still passes a CRC check.
    if (faults_.answerAs >= 0) reply[0] = std::uint8_t(faults_.answerAs);
    return codec::appendCRC(reply);
}

void LinePeer::answer(int fd, const Bytes& request) {
    Bytes out;
    if (faults_.gateway) {
        // The MBAP request as the RTU frame the gateway puts on its line.
        const std::uint8_t unit = request[6];
        Bytes rtu{unit};
        rtu.insert(rtu.end(), request.begin() + kMbapHeader, request.end());
        rtu = codec::appendCRC(rtu);
        Bytes pdu;
        if (unit == faults_.station && faults_.answers) {
            const Bytes reply = moduleAnswer(rtu);
            // Drops the station and the CRC, which Modbus TCP does not carry; answerAs therefore
            // has no effect here.
            pdu.assign(reply.begin() + 1, reply.end() - 2);
        } else if (faults_.gatewayException != 0) {
            // The gateway's own exception, for another unit or a silent module: function 03 comes
            // back as 83 with the code after it.
            pdu = {std::uint8_t(request[kMbapHeader] | kExceptionBit), faults_.gatewayException};
        } else {
            return;
        }
        const std::uint16_t id =
            std::uint16_t(be16(request.data()) + (faults_.wrongTransaction ? 7 : 0));
        // The length counts the unit and the PDU: one register read gives a PDU of 4 bytes and a
        // length of 5.
        out = {
            std::uint8_t(id >> 8), std::uint8_t(id), 0, 0, 0, std::uint8_t(pdu.size() + 1), unit};
        out.insert(out.end(), pdu.begin(), pdu.end());
        if (faults_.delayMs > 0) pause(faults_.delayMs);
        sendAll(fd, out);
        return;
    }
    // Sent before the station is checked, so even a request to another station is echoed.
    if (faults_.echo) sendAll(fd, request);
    if (faults_.floodBytes > 0) {
        // Seeded with the request count, so the nth request gets the same noise in every run.
        std::mt19937 random(requests_.load());
        for (std::size_t sent = 0; sent < faults_.floodBytes && !stopping_; sent += kFloodChunk) {
            Bytes noise(std::min(kFloodChunk, faults_.floodBytes - sent));
            for (auto& byte : noise) byte = std::uint8_t(random());
            if (!sendAll(fd, noise)) return;
        }
    }
    if (!faults_.answers || request[0] != faults_.station) return;
    // The pause is not cut short by stop(), which waits for it in its join.
    if (faults_.delayMs > 0) pause(faults_.delayMs);
    out = faults_.noiseBefore;
    const Bytes reply = moduleAnswer(request);
    // Noise before and after goes out in one piece; only the reply drips, so 7 bytes at 15 ms take
    // at least 105 ms.
    if (faults_.dripMs > 0) {
        sendAll(fd, out);
        for (const std::uint8_t byte : reply) {
            pause(faults_.dripMs);
            if (!sendAll(fd, Bytes{byte})) return;
        }
        sendAll(fd, faults_.noiseAfter);
        return;
    }
    out.insert(out.end(), reply.begin(), reply.end());
    out.insert(out.end(), faults_.noiseAfter.begin(), faults_.noiseAfter.end());
    sendAll(fd, out);
}

// Returns false when stopping or when the connection fails, so callers can give up on the rest.
bool LinePeer::sendAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (stopping_) return false;
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, kPollMs) <= 0) continue;
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the client into an error instead of a SIGPIPE that would end the
        // test program.
        const ssize_t put = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (put <= 0) return false;
        at += std::size_t(put);
    }
    return true;
}
