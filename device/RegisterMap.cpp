#include "RegisterMap.h"

#include <array>

namespace device {
namespace {

// The module's type code of each sensor list position, in the order the list shows them.
constexpr std::array<std::uint8_t, kSensorEntries> kSensorCodes = {
    0x00,  // PT100
    0x01,  // PT1000
    0x10,  // K
    0x11,  // J
    0x12,  // R
    0x13,  // S
    0x14,  // T
    0x15,  // E
    0x16,  // B
    0x17,  // N
    0x1E,  // RES
};

constexpr std::int16_t kNoSelection = -1;

}  // namespace

void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData) {
    if (intype < kSensorCodes.size()) outData = kSensorCodes[intype];
}

void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData) {
    for (std::size_t position = 0; position < kSensorCodes.size(); ++position) {
        if (kSensorCodes[position] == intype) {
            outData = static_cast<std::int16_t>(position);
            return;
        }
    }
    outData = kNoSelection;
}

}  // namespace device
