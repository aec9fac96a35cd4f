#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ModuleRegisters.h"

namespace tm48sim {

struct SimOptions {
    std::string device;
    std::string peer;     // the far end of the pty pair; empty: answer at any rate
    std::string logPath;  // empty: no request log
    LineSettings line;
    // Several modules on one line, one a station (--stations 1,2,7); empty: one at line.station.
    std::vector<std::uint16_t> stations;
    Readings readings;
    std::chrono::milliseconds replyDelay{0};
    std::chrono::milliseconds resetWindow{2000};
};

enum class ParseResult { Run, Help, Error };

// Reads the command line into `options`; on Error, `error` says what was wrong.
ParseResult parseOptions(int argc, char** argv, SimOptions& options, std::string& error);

std::string usageText();

}  // namespace tm48sim
