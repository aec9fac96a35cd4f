#include "InventoryRules.h"

#include "CodeLists.h"

namespace device::InventoryRules {

std::vector<std::int32_t> reachableRates(bool (*portRuns)(std::int32_t rate)) {
    std::vector<std::int32_t> rates;
    for (int position = 0; position < entryCount(CodeList::Baud); ++position) {
        const std::int32_t rate = rateOfPosition(position);
        if (portRuns(rate)) rates.push_back(rate);
    }
    return rates;
}

}  // namespace device::InventoryRules
