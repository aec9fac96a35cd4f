/*
 * Answers lookups on the module's coded settings from one constant table per list. entriesOf()
 * picks the table, and the other functions index it by position or search it by code or name. A
 * row's place in its table is its position, so inserting or moving a row changes what callers'
 * positions mean.
 */
#include "CodeLists.h"

#include <QByteArrayView>
#include <array>
#include <charconv>
#include <span>

namespace device {
namespace {

struct Entry {
    std::uint16_t code;
    std::string_view name;
};

constexpr auto kBauds = std::to_array<Entry>({
    {0, "300"},
    {1, "600"},
    {2, "1200"},
    {3, "2400"},
    {4, "4800"},
    {5, "9600"},
    {6, "19200"},
    {7, "38400"},
    {8, "43000"},
    {9, "56000"},
    {10, "57600"},
    {11, "115200"},
});

// Ties the header's position constants to the rows: a shifted baud table fails to build.
static_assert(kBauds[kUnusableBaudPosition].name == "43000");
static_assert(kBauds[kSubstituteBaudPosition].name == "9600");

constexpr auto kStopBits = std::to_array<Entry>({{0, "1.0"}, {1, "1.5"}, {2, "2.0"}});

constexpr auto kParities = std::to_array<Entry>({{0, "NONE"}, {1, "ODD"}, {2, "EVEN"}});

// Codes and positions differ here: K is at position 2 but has code 0x10.
constexpr auto kSensorTypes = std::to_array<Entry>({
    {0x00, "PT100"},
    {0x01, "PT1000"},
    {0x10, "K"},
    {0x11, "J"},
    {0x12, "R"},
    {0x13, "S"},
    {0x14, "T"},
    {0x15, "E"},
    {0x16, "B"},
    {0x17, "N"},
    {0x1E, "RES"},
});

std::span<const Entry> entriesOf(CodeList list) {
    switch (list) {
        case CodeList::Baud:
            return kBauds;
        case CodeList::StopBits:
            return kStopBits;
        case CodeList::Parity:
            return kParities;
        case CodeList::SensorType:
            return kSensorTypes;
    }
    // Reached for a value outside the enum: the empty span makes the count 0, so each position is
    // refused.
    return {};
}

bool hasPosition(CodeList list, int position) {
    return position >= 0 && position < entryCount(list);
}

}  // namespace

int entryCount(CodeList list) {
    return static_cast<int>(entriesOf(list).size());
}

std::optional<std::uint16_t> codeOfPosition(CodeList list, int position) {
    if (!hasPosition(list, position)) return std::nullopt;
    return entriesOf(list)[std::size_t(position)].code;
}

std::optional<int> positionOfCode(CodeList list, std::uint16_t code) {
    const auto entries = entriesOf(list);
    for (std::size_t position = 0; position < entries.size(); ++position)
        if (entries[position].code == code) return static_cast<int>(position);
    return std::nullopt;
}

// Holds while the other three tables number their codes from 0 in row order; a gap there would
// make this answer wrong.
bool positionIsCode(CodeList list) {
    return list != CodeList::SensorType;
}

std::string_view nameOfPosition(CodeList list, int position) {
    if (!hasPosition(list, position)) return {};
    return entriesOf(list)[std::size_t(position)].name;
}

// Parses the entry's name, so position 5 gives 9600; baud names must stay plain digits. An unknown
// position has an empty name, from_chars() finds no digits and rate stays 0.
std::int32_t rateOfPosition(int position) {
    const std::string_view name = nameOfPosition(CodeList::Baud, position);
    std::int32_t rate = 0;
    std::from_chars(name.data(), name.data() + name.size(), rate);
    return rate;
}

// Code 0 is at position 0 and gives 1. Codes 1 and 2 give 2, and so does an unknown code, since an
// empty optional never equals 0.
int stopBitsSentFor(std::uint16_t stopCode) {
    return positionOfCode(CodeList::StopBits, stopCode) == 0 ? 1 : 2;
}

std::optional<int> positionOfName(CodeList list, std::string_view name) {
    const auto entries = entriesOf(list);
    for (std::size_t position = 0; position < entries.size(); ++position) {
        if (QByteArrayView(entries[position].name)
                .compare(QByteArrayView(name), Qt::CaseInsensitive) == 0)
            return static_cast<int>(position);
    }
    return std::nullopt;
}

}  // namespace device
