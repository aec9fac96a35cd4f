#pragma once

#include "MessageBoxes.h"

namespace bench {

// Message boxes that show nothing: a bench must never stop at a modal box.
class SilentMessageBoxes final : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override { ++shown; }
    int shown = 0;
};

}  // namespace bench
