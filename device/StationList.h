#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A list of stations as people write it: "1,2,5-9". Stations are 1..247 (0 is the broadcast,
// which no module answers), each at most once, kept in the order written.
namespace device::StationList {

struct Parsed {
    std::vector<std::uint8_t> stations;
    QString error;  // empty when parsed; else what is wrong, naming the piece
};

Parsed parse(const QString& text);

}  // namespace device::StationList
