#pragma once

#include <QtGlobal>
#include <cstddef>
#include <optional>

#include "TrendStore.h"

namespace trend {

// A place in the history held by its sample's time, not its index: an index points at another
// sample once the store drops its oldest ones, a time does not. Samples that share a time (a
// clock set back) are told apart by their order among themselves.
class SampleCursor {
public:
    void set(const TrendStore& store, std::size_t index);
    void reset() { place_.reset(); }
    bool isSet() const { return place_.has_value(); }
    // The sample's index now; none when unset or when the sample has been dropped.
    std::optional<std::size_t> index(const TrendStore& store) const;

private:
    struct Place {
        qint64 ms;
        std::size_t among;  // samples of the same time before it
    };
    std::optional<Place> place_;
};

}  // namespace trend
