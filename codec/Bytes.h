#pragma once

#include <cstdint>
#include <vector>

// A frame, a reply or a buffer: unsigned bytes indexed from 0.
using Bytes = std::vector<std::uint8_t>;
