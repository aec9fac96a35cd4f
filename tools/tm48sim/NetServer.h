#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModbusLine.h"
#include "ModuleRegisters.h"

typedef struct _modbus modbus_t;

namespace tm48sim {

// The module behind a serial device server, on 127.0.0.1 and one client at a time: either a
// Modbus TCP gateway (libmodbus's TCP server) or a transparent one that passes the RTU frames
// as they are.
class NetServer {
public:
    enum class Mode { ModbusTcp, RtuOverTcp };
    enum class Received { Request, Ignored, Gone };
    struct Request {
        std::uint8_t station = 0;
        std::uint16_t transaction = 0;  // Modbus TCP only
        std::vector<std::uint8_t> pdu;  // function code onward
        std::vector<std::uint8_t> raw;  // as received: the RTU frame or the MBAP request
    };

    NetServer() = default;
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Port 0 lets the system pick one; port() tells which.
    bool listen(Mode mode, int port, const LineSettings& line);
    int port() const { return port_; }
    int listenFd() const { return listenFd_; }
    int clientFd() const { return client_; }
    bool hasClient() const { return client_ >= 0; }

    bool accept();
    void dropClient();
    // Reads one request of the client; call it when the client's socket has bytes.
    Received receive(Request& request);
    bool send(const Request& to, const Pdu& pdu);
    // The station the module answers besides station 0 (it may change while running).
    void setStation(std::uint16_t station) { line_.station = station; }

    const std::string& lastError() const { return lastError_; }

private:
    Mode mode_ = Mode::ModbusTcp;
    LineSettings line_;
    modbus_t* tcp_ = nullptr;
    ModbusLine rtu_;  // the RTU framing of a transparent client's socket
    int listenFd_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string lastError_;
};

}  // namespace tm48sim
