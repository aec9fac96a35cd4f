/*
 * Converts line rates in bit/s to the serial library's codes and back. Both directions read one
 * table, built on first use, in which a rate's code is its row number.
 */
#include "Global.h"

#include <charconv>
#include <cstring>

namespace Global {
namespace {

// The position is the code, so inserting or reordering rates changes the codes: 9600 is in row 12,
// BaudCode(9600) gives 12 and RateOfCode(12) gives 9600.
constexpr std::array<const char*, kRateRows> kRates = {
    "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
    "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};

std::int32_t parseRate(const char* text) {
    std::int32_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

}  // namespace

const RateRows& RateTable() {
    // A function-local static is filled once, and every other caller waits for it.
    static const RateRows table = [] {
        RateRows rows{};
        for (int row = 0; row < kRateRows; ++row) rows[row] = {kRates[row], row};
        return rows;
    }();
    return table;
}

void InitLineTables() {
    RateTable();
}

std::int32_t BaudCode(std::int32_t baudrate) {
    for (const auto& row : RateTable())
        if (parseRate(row.rateText) == baudrate) return row.code;
    return -1;
}

bool hasRate(std::int32_t baudrate) {
    return BaudCode(baudrate) >= 0;
}

std::int32_t RateOfCode(std::int32_t code) {
    if (code < 0 || code >= kRateRows) return 0;
    return parseRate(RateTable()[std::size_t(code)].rateText);
}

}  // namespace Global
