#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The module's coded settings as lists: each entry has a position (the order the window's list
// shows it in), the code the module stores, and a name (the entry's text). Users outside the
// window (a command line, a log) go by name or code; the window goes by position.
namespace device {

enum class CodeList {
    Baud,        // Reg::BaudCode: the code is the position; names are the rates, "300".."115200"
    StopBits,    // Reg::StopBits: "1.0", "1.5", "2.0"
    Parity,      // Reg::Parity: "NONE", "ODD", "EVEN"
    SensorType,  // Reg::SensorType: "PT100".."RES", codes through their own table
};

// The baud list's 43000 entry: the module can be set to it, but no PC serial port runs at that
// rate, so a module set to it could not be reached again. The window turns a choice of it into
// kSubstituteBaudPosition.
inline constexpr int kUnusableBaudPosition = 8;
// 9600: the rate a module comes with and goes back to on a reset of its line settings.
inline constexpr int kSubstituteBaudPosition = 5;

int entryCount(CodeList list);
// The code of a list position; no result for a position the list does not have.
std::optional<std::uint16_t> codeOfPosition(CodeList list, int position);
// The list position of a code; no result for a code the module does not define.
std::optional<int> positionOfCode(CodeList list, std::uint16_t code);
// True where the position is the code itself: a code beyond such a list is a position the list
// refuses, while an unknown sensor code maps to no selection.
bool positionIsCode(CodeList list);
// The entry's name, empty for a position the list does not have.
std::string_view nameOfPosition(CodeList list, int position);
// The rate in bit/s of a baud list position; 0 for a position the list does not have.
std::int32_t rateOfPosition(int position);
// The stop bits a PC's port sends to reach a module set to this stop-bit code: 1 for one, 2 for
// two and for one and a half, which no PC port sends and the module takes as two.
int stopBitsSentFor(std::uint16_t stopCode);
// The position of a name, ignoring case ("even" finds "EVEN"); no result for an unknown name.
std::optional<int> positionOfName(CodeList list, std::string_view name);

}  // namespace device
