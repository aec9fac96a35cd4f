#include "InventoryRules.h"

#include "CodeLists.h"

namespace device::InventoryRules {

QStringList csvColumns() {
    QStringList columns{QStringLiteral("rate"), QStringLiteral("station"), QStringLiteral("id")};
    for (const std::string_view name : kListedSettings)
        columns << QString::fromLatin1(name.data(), qsizetype(name.size()));
    columns << QStringLiteral("note");
    return columns;
}

std::vector<std::int32_t> reachableRates(bool (*portRuns)(std::int32_t rate)) {
    std::vector<std::int32_t> rates;
    for (int position = 0; position < entryCount(CodeList::Baud); ++position) {
        const std::int32_t rate = rateOfPosition(position);
        if (portRuns(rate)) rates.push_back(rate);
    }
    return rates;
}

}  // namespace device::InventoryRules
