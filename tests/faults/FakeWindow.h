#pragma once

#include <set>

#include "AppRig.h"
#include "cComm.h"

// The window over the scripted serial library and hand-ticked timers on a virtual clock, with
// the given ports. The settings store is wherever QSettings' user scope points at.
struct FakeWindow : AppRig {
    explicit FakeWindow(std::set<int> ports) {
        serial.openable = std::move(ports);
        load();
    }
    QString shown(const char* name) const { return list(name)->currentText(); }
};
