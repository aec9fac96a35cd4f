#include "ModbusLine.h"

#include <modbus/modbus.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tm48sim {

namespace {

constexpr int kDataBits = 8;

char parityLetter(std::uint16_t code) {
    if (code == kParityOdd) return 'O';
    if (code == kParityEven) return 'E';
    return 'N';
}

// termios knows no 1.5 stop bits; the longer setting stands in for it.
int stopBitCount(std::uint16_t code) {
    return code == kStopOne ? 1 : 2;
}

}  // namespace

ModbusLine::~ModbusLine() {
    close();
}

bool ModbusLine::open(const std::string& device, const LineSettings& settings) {
    close();
    device_ = device;
    settings_ = settings;
    parityDropped_ = false;
    const char parity = parityLetter(settings.parityCode);
    if (connect(parity)) {
        // Some kernels take the setting and quietly drop the parity bit instead.
        termios applied{};
        parityDropped_ =
            parity != 'N' && tcgetattr(fd(), &applied) == 0 && (applied.c_cflag & PARENB) == 0;
        return true;
    }
    // Linux ptys answer EINVAL to any parity; keep the stored parity, run the line without it.
    if (parity != 'N' && errno == EINVAL && connect('N')) {
        parityDropped_ = true;
        return true;
    }
    return false;
}

bool ModbusLine::connect(char parity) {
    ctx_ = modbus_new_rtu(device_.c_str(), settings_.baudRate(), parity, kDataBits,
                          stopBitCount(settings_.stopCode));
    if (ctx_ == nullptr) {
        lastError_ = modbus_strerror(errno);
        return false;
    }
    if (modbus_set_slave(ctx_, settings_.station) == 0 && modbus_connect(ctx_) == 0) return true;
    const int error = errno;
    lastError_ = modbus_strerror(error);
    modbus_free(ctx_);
    ctx_ = nullptr;
    errno = error;
    return false;
}

bool ModbusLine::adopt(int socket, const LineSettings& settings) {
    close();
    settings_ = settings;
    // The device name is never opened: libmodbus reads and writes the socket it is given.
    ctx_ = modbus_new_rtu("socket", settings.baudRate(), 'N', kDataBits, 1);
    if (ctx_ == nullptr || modbus_set_slave(ctx_, settings.station) != 0 ||
        modbus_set_socket(ctx_, socket) != 0) {
        lastError_ = modbus_strerror(errno);
        if (ctx_ != nullptr) modbus_free(ctx_);
        ctx_ = nullptr;
        return false;
    }
    adopted_ = socket;
    return true;
}

void ModbusLine::close() {
    if (ctx_ == nullptr) return;
    adopted_ = -1;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

int ModbusLine::fd() const {
    return ctx_ != nullptr ? modbus_get_socket(ctx_) : -1;
}

ModbusLine::Received ModbusLine::receive(std::vector<std::uint8_t>& frame) {
    frame.assign(MODBUS_RTU_MAX_ADU_LENGTH, 0);
    const int length = modbus_receive(ctx_, frame.data());
    if (length > 0) {
        frame.resize(static_cast<std::size_t>(length));
        return Received::Request;
    }
    if (length == 0) {
        // libmodbus now takes the next frame for the other station's answer and drops it. A
        // line with one module carries no such answer, so start afresh to hear the next request.
        // The frame stays in `frame`, unchecked, for a caller that plays other stations too.
        if (adopted_ >= 0) {
            const int socket = adopted_;
            modbus_free(ctx_);  // keeps the socket open
            ctx_ = nullptr;
            return adopt(socket, settings_) ? Received::Foreign : Received::Gone;
        }
        close();
        return open(device_, settings_) ? Received::Foreign : Received::Gone;
    }
    frame.clear();
    if (errno == ECONNRESET || errno == EIO || errno == EBADF) return Received::Gone;
    modbus_flush(ctx_);
    return Received::Noise;
}

bool ModbusLine::send(std::uint8_t station, const Pdu& pdu) {
    std::vector<std::uint8_t> raw;
    raw.reserve(pdu.size() + 1);
    raw.push_back(station);
    raw.insert(raw.end(), pdu.begin(), pdu.end());
    // Built as a raw frame: libmodbus's own reply stays silent towards station 0, the module not.
    if (modbus_send_raw_request(ctx_, raw.data(), static_cast<int>(raw.size())) < 0) {
        lastError_ = modbus_strerror(errno);
        return false;
    }
    if (adopted_ < 0) tcdrain(fd());
    return true;
}

bool ModbusLine::sendRaw(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd(), bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = std::strerror(errno);
            return false;
        }
        sent += std::size_t(n);
    }
    if (adopted_ < 0) tcdrain(fd());
    return true;
}

}  // namespace tm48sim
