/*
 * Converts between a sensor's position in the code list and its register code.
 */
#include "RegisterMap.h"

#include "CodeLists.h"

namespace device {
namespace {
constexpr std::int16_t kNoSelection = -1;
}  // namespace

void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData) {
    // A position without a code leaves `outData` as it was.
    if (const auto code = codeOfPosition(CodeList::SensorType, intype))
        outData = static_cast<std::uint8_t>(*code);
}

void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData) {
    const auto position = positionOfCode(CodeList::SensorType, intype);
    // An unknown code gives -1.
    outData = position ? static_cast<std::int16_t>(*position) : kNoSelection;
}

}  // namespace device
