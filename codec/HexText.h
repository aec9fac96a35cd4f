#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"

// The text forms of frames that the monitor shows and the request builders write.
namespace codec {

// "01 03 0A FF": two upper-case digits a byte, single spaces; empty text for no bytes.
std::string BytesToHex(const Bytes& bytes);

// Reads pieces of 1+ hex digits (value 0..FF) split at `delimiter`, spaces at both ends
// ignored. Any bad piece (empty, not hex, above FF) and empty text give no result.
std::optional<Bytes> HexToBytes(std::string_view text, std::string_view delimiter = " ");

// "300,600" -> {300, 600}: decimal 32-bit integers split at ",". A piece that is not a
// decimal number (or out of range) gives no result.
std::optional<std::vector<std::int32_t>> ParseLongList(std::string_view text);

// The two-digit hex of a value's low byte, two's complement for negatives: 300 -> "2C", -5 -> "FB".
std::string TwoDigitHex(long long value);

}  // namespace codec
