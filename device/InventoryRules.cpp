/*
 * Derives a scan's CSV header, its reply wait and its usable rates from constants and the code
 * lists, with no state kept.
 */
#include "InventoryRules.h"

#include <algorithm>
#include <cmath>

#include "CodeLists.h"

namespace device::InventoryRules {

QStringList csvColumns() {
    QStringList columns{QStringLiteral("rate"), QStringLiteral("station"), QStringLiteral("id")};
    for (const std::string_view name : kListedSettings)
        columns << QString::fromLatin1(name.data(), qsizetype(name.size()));
    columns << QStringLiteral("note");
    return columns;
}

int replyWaitMs(std::int32_t rate, int floorMs) {
    constexpr double kLineChars = 8 + 7 + 3.5;
    constexpr int kBitsPerChar = 11;  // start, 8 data, parity, stop: the longest setting
    constexpr int kMarginMs = 50;
    constexpr int kMsPerSecond = 1000;
    // At 1200 bit/s the 18.5 characters of 11 bits take 169.6 ms, rounded up to 170, so the wait
    // is 220 ms. At 9600 it is 22 + 50 = 72 ms, and a floor of 100 wins.
    const int lineMs =
        rate <= 0 ? 0 : int(std::ceil(kLineChars * kBitsPerChar * kMsPerSecond / double(rate)));
    return std::max(floorMs, lineMs + kMarginMs);
}

std::vector<std::int32_t> reachableRates(bool (*portRuns)(std::int32_t rate)) {
    std::vector<std::int32_t> rates;
    // Rates come out in the order of the list's positions.
    for (int position = 0; position < entryCount(CodeList::Baud); ++position) {
        const std::int32_t rate = rateOfPosition(position);
        if (portRuns(rate)) rates.push_back(rate);
    }
    return rates;
}

}  // namespace device::InventoryRules
