#pragma once

#include <array>
#include <cstdint>

// The line-setting tables shared by the serial port object and the serial library.
namespace Global {

struct RateRow {
    const char* rateText;  // bit/s as decimal text
    std::int32_t code;     // the library's rate code
};

constexpr int kRateRows = 20;
using RateRows = std::array<RateRow, kRateRows>;

// The rate table, filled on its first use from whichever thread comes first: serve's pollers
// may all open their lines at once.
const RateRows& RateTable();

// Fills the rate table if no one has yet; later calls return at once.
void InitLineTables();

// The rate code of a rate in bit/s, -1 when the table has no such rate.
std::int32_t BaudCode(std::int32_t baudrate);

// True when the table has the rate in bit/s: a PC's port can be set to it.
bool hasRate(std::int32_t baudrate);

// The rate in bit/s of a rate code, 0 for a code outside the table.
std::int32_t RateOfCode(std::int32_t code);

}  // namespace Global
