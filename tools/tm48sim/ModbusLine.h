#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModuleRegisters.h"

typedef struct _modbus modbus_t;

namespace tm48sim {

// The module's end of the serial line, framed by libmodbus as an RTU server.
class ModbusLine {
public:
    enum class Received {
        Request,  // a whole frame for this station or for station 0, CRC checked
        Foreign,  // a frame for another station; `frame` holds the raw bytes, unchecked
        Noise,    // bytes that did not make a frame (bad CRC, cut short)
        Gone,     // the device went away
    };

    ModbusLine() = default;
    ~ModbusLine();
    ModbusLine(const ModbusLine&) = delete;
    ModbusLine& operator=(const ModbusLine&) = delete;

    // Opens the device at the settings' rate, parity and stop bits, answering their station.
    bool open(const std::string& device, const LineSettings& settings);
    // Frames RTU on a socket that the caller connected (a transparent network line); close()
    // closes it.
    bool adopt(int socket, const LineSettings& settings);
    void close();
    bool isOpen() const { return ctx_ != nullptr; }
    int fd() const;

    // Reads one frame; call it when the device has bytes to read.
    Received receive(std::vector<std::uint8_t>& frame);
    // Sends station, PDU and CRC, and waits until the bytes have left.
    bool send(std::uint8_t station, const Pdu& pdu);
    // Sends bytes as they are, CRC and all, and waits until they have left.
    bool sendRaw(const std::vector<std::uint8_t>& bytes);

    // A pty refuses parity; the line then runs without it.
    bool parityDropped() const { return parityDropped_; }
    const std::string& lastError() const { return lastError_; }

private:
    bool connect(char parity);

    modbus_t* ctx_ = nullptr;
    int adopted_ = -1;  // the socket taken over by adopt(), or -1 on a device
    std::string device_;
    LineSettings settings_;
    bool parityDropped_ = false;
    std::string lastError_;
};

}  // namespace tm48sim
