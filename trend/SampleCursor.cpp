/*
 * Stores a sample as its time plus its rank among equal times, and looks the index up again on
 * demand.
 */
#include "SampleCursor.h"

namespace trend {

void SampleCursor::set(const TrendStore& store, std::size_t index) {
    if (index >= store.size()) {
        place_.reset();
        return;
    }
    const qint64 ms = store.times()[index];
    place_ = Place{ms, index - store.indexAtOrAfter(ms)};
}

std::optional<std::size_t> SampleCursor::index(const TrendStore& store) const {
    if (!place_) return std::nullopt;
    const std::size_t i = store.indexAtOrAfter(place_->ms) + place_->among;
    // Once the sample is dropped, the lookup may land on another time.
    if (i >= store.size() || store.times()[i] != place_->ms) return std::nullopt;
    return i;
}

}  // namespace trend
