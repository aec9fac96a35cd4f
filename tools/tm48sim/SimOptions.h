#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ModuleRegisters.h"

namespace tm48sim {

struct SimOptions {
    enum class Network { None, ModbusTcp, RtuOverTcp };

    std::string device;
    Network network = Network::None;  // serve on 127.0.0.1:tcpPort instead of a device
    int tcpPort = 0;                  // 0: the system picks one, printed at start
    std::string peer;                 // the far end of the pty pair; empty: answer at any rate
    std::string logPath;              // empty: no request log
    LineSettings line;
    // Several modules on one line, one a station (--stations 1,2,7); empty: one at line.station.
    std::vector<std::uint16_t> stations;
    // A second module at this station (--duplicate): both answer, and their replies collide.
    std::uint16_t duplicate = 0;
    // Writes refused with exception 03 (--reject STATION:REG).
    struct Refusal {
        std::uint16_t station;
        std::uint16_t reg;
    };
    std::vector<Refusal> refusals;
    Readings readings;
    std::chrono::milliseconds replyDelay{0};
    std::chrono::milliseconds resetWindow{2000};
};

enum class ParseResult { Run, Help, Error };

// Reads the command line into `options`; on Error, `error` says what was wrong.
ParseResult parseOptions(int argc, char** argv, SimOptions& options, std::string& error);

std::string usageText();

}  // namespace tm48sim
