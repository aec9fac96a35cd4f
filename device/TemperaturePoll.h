#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "TemperatureSample.h"

// The two reads of one trend cycle and what their replies mean. Unlike the panel's reply
// handling, which reads fixed positions under ReqMode, a poll checks that the reply is the
// one it asked for, so a stray frame never becomes a reading.
namespace device::TemperaturePoll {

enum class Step { Channels, Module };  // CH1 and CH2 in one read, then the module

// The frame of a step to a station, e.g. 01 03 00 28 00 02 44 03.
Bytes requestFrame(std::uint8_t station, Step step);

struct Reply {
    enum class Kind { Values, Exception, Invalid };
    Kind kind = Kind::Invalid;
    std::array<std::int16_t, 2> tenths{};  // register values, as many as the step reads
    int exceptionCode = 0;
};

// A reply taken for a step: a good CRC, function 03 with the step's byte count, or the
// exception reply to function 03. Anything else is Invalid.
Reply decode(const Bytes& reply, Step step);

// Fills the step's readings of a sample: a sensor error or an exception leaves a gap and adds
// its cause to the note; an Invalid reply or none at all (`reply` empty) counts as no reply.
void apply(TemperatureSample& sample, Step step, const std::optional<Reply>& reply);

}  // namespace device::TemperaturePoll
