#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "Bytes.h"
#include "Crc16.h"
#include "RtuFrame.h"

// A module as a map of registers, for tests that need a whole conversation rather than one
// known frame: it answers function 03 of one register and function 06 at any station, refuses a
// write to `refused` with exception 03, and echoes but does not keep a write to `forgets`.
struct RegisterModule {
    std::map<std::uint16_t, std::uint16_t> regs;
    std::optional<std::uint16_t> refused;
    std::optional<std::uint16_t> forgets;

    Bytes answer(const Bytes& request) {
        namespace Frame = codec::RtuFrame;
        const auto word = [&](std::size_t at) {
            return Frame::wordOf(request[at], request[at + 1]);
        };
        const std::uint16_t reg = word(2);
        const std::uint8_t function = request[Frame::kFunctionPos];
        if (function == Frame::kReadHolding) {
            const std::uint16_t value = regs[reg];
            return codec::appendCRC(
                {request[0], function, 2, std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)});
        }
        if (reg == refused) return codec::appendCRC({request[0], Frame::exceptionOf(function), 3});
        if (reg != forgets) regs[reg] = word(4);
        return request;
    }
};
