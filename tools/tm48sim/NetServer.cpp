/*
 * Carries Modbus requests and replies over a loopback TCP socket, one client at a time, framed by
 * libmodbus in Modbus TCP mode and by ModbusLine in raw RTU mode. The order is listen(), accept(),
 * then receive() and send() in turn, and the mode given to listen() picks the branch in the later
 * calls. The Request that receive() fills goes back into send(), which takes the station and
 * transaction id from it. In Modbus TCP mode tcp_ holds the client's descriptor as well as
 * client_, so both are cleared together.
 */
#include "NetServer.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tm48sim {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr int kBacklog = 4;
constexpr std::size_t kMbapHeader = 7;
constexpr int kByteBits = 8;
constexpr int kLowByte = 0xFF;

// Asks the socket itself for its port, which is how a requested port 0 turns into the number the
// system picked. Returns 0 when the query fails.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// A plain listening socket on the loopback address, for the transparent mode.
int listenRaw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kLoopback, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        // close() may overwrite errno, and NetServer::listen() reads it afterwards for lastError_,
        // so the bind or listen error is carried across.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// send() may take only part of the buffer, so the loop goes on from `done`: after 5 of 12 bytes
// the next call offers 7. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a
// SIGPIPE.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

NetServer::~NetServer() {
    dropClient();
    if (tcp_ != nullptr) {
        modbus_free(tcp_);
        tcp_ = nullptr;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool NetServer::listen(Mode mode, int port, const LineSettings& line) {
    mode_ = mode;
    line_ = line;
    if (mode == Mode::ModbusTcp) {
        tcp_ = modbus_new_tcp(kLoopback, port);
        listenFd_ = tcp_ != nullptr ? modbus_tcp_listen(tcp_, kBacklog) : -1;
    } else {
        listenFd_ = listenRaw(port);
    }
    if (listenFd_ < 0) {
        lastError_ = std::strerror(errno);
        return false;
    }
    port_ = boundPort(listenFd_);
    return true;
}

bool NetServer::accept() {
    dropClient();
    if (mode_ == Mode::ModbusTcp) {
        // libmodbus takes a pointer to the listening socket; a copy goes in so that listenFd_
        // keeps its value for later accepts.
        int listening = listenFd_;
        client_ = modbus_tcp_accept(tcp_, &listening);
    } else {
        client_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ >= 0 && !rtu_.adopt(client_, line_)) {
            ::close(client_);
            client_ = -1;
        }
    }
    if (client_ < 0) lastError_ = std::strerror(errno);
    return client_ >= 0;
}

void NetServer::dropClient() {
    if (client_ < 0) return;
    if (mode_ == Mode::ModbusTcp) {
        // Detached before the close, so that tcp_ does not keep a descriptor number the system may
        // hand out again.
        modbus_set_socket(tcp_, -1);
        ::close(client_);
    } else {
        rtu_.close();  // closes the socket it adopted
    }
    client_ = -1;
}

NetServer::Received NetServer::receive(Request& request) {
    if (mode_ == Mode::RtuOverTcp) {
        std::vector<std::uint8_t> frame;
        switch (rtu_.receive(frame)) {
            case ModbusLine::Received::Request:
                break;
            case ModbusLine::Received::Gone:
                return Received::Gone;
            default:
                return Received::Ignored;
        }
        constexpr std::size_t kCrcBytes = 2;
        request.station = frame[0];
        // Drops the station in front and the CRC behind: 01 03 00 28 00 02 44 03 becomes the PDU
        // 03 00 28 00 02.
        request.pdu.assign(frame.begin() + 1, frame.end() - kCrcBytes);
        request.raw = std::move(frame);
        return Received::Request;
    }

    std::vector<std::uint8_t> adu(MODBUS_TCP_MAX_ADU_LENGTH, 0);
    const int length = modbus_receive(tcp_, adu.data());
    if (length < 0) {
        // libmodbus reports an orderly close by the peer as ECONNRESET. These errors end the
        // session; after any other the client stays, and pending input is flushed so that the next
        // request is not read from the middle of a bad one.
        if (errno == ECONNRESET || errno == EBADF || errno == EPIPE || errno == ENOTCONN)
            return Received::Gone;
        modbus_flush(tcp_);
        return Received::Ignored;
    }
    if (static_cast<std::size_t>(length) <= kMbapHeader) return Received::Ignored;
    adu.resize(static_cast<std::size_t>(length));
    request.transaction = static_cast<std::uint16_t>((adu[0] << kByteBits) | adu[1]);
    request.station = adu[kMbapHeader - 1];
    // The gateway hands the unit id to the line as the station: the module answers its own
    // station and station 0 and stays silent towards any other.
    if (request.station != 0 && request.station != line_.station) return Received::Ignored;
    request.pdu.assign(adu.begin() + kMbapHeader, adu.end());
    request.raw = std::move(adu);
    return Received::Request;
}

bool NetServer::send(const Request& to, const Pdu& pdu) {
    if (mode_ == Mode::RtuOverTcp) return rtu_.send(to.station, pdu);
    // Built by hand: the reply must carry the request's transaction id.
    const std::size_t length = pdu.size() + 1;
    // The two zeros are the protocol id. The length field counts the unit id plus the PDU, so a
    // 4-byte PDU gives 5, sent as 00 05.
    std::vector<std::uint8_t> adu = {static_cast<std::uint8_t>(to.transaction >> kByteBits),
                                     static_cast<std::uint8_t>(to.transaction & kLowByte),
                                     0,
                                     0,
                                     static_cast<std::uint8_t>(length >> kByteBits),
                                     static_cast<std::uint8_t>(length & kLowByte),
                                     to.station};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    if (!writeAll(client_, adu)) {
        lastError_ = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tm48sim
