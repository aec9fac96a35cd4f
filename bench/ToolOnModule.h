#pragma once

#include <QString>
#include <cstdio>

#include "ToolRig.h"

namespace bench {

// The window shown with COM1 open at 9600 bit/s on a pty to the virtual module, which holds
// its readings still. Prints why and returns false when that cannot be had.
inline bool openToolOnModule(ToolRig& rig) {
    constexpr int kLineRate = 9600;
    if (rig.startOpen({QStringLiteral("--hold")}, kLineRate)) return true;
    std::printf("error=%s\n", rig.errorString().toUtf8().constData());
    return false;
}

}  // namespace bench
