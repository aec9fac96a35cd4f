#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tm48sim {

// A request that libmodbus read but left unchecked because it names another station than the
// line's own: the whole frame, cut to the length its function gives it, when its CRC is good.
// Only the functions the module serves are known; anything else gives no frame.
std::optional<std::vector<std::uint8_t>> checkedRequest(const std::vector<std::uint8_t>& raw);

}  // namespace tm48sim
