#pragma once

#include "PortTable.h"
#include "PtyPair.h"
#include "QtSerialLibrary.h"

// The serial library alone with COM1 open on a pty and nobody reading it; the test plays the
// far end on pty.module.
struct LonePort {
    static constexpr int kPort = 1;

    PtyPair pty;
    QtSerialLibrary library;

    LonePort() : library(mappedTable(pty)) {}

    // Opens COM1; only the library's own descriptor keeps the tool's end alive afterwards.
    bool open() {
        if (!pty.isOpen() || library.sio_open(kPort) != 0) return false;
        pty.closeApp();
        return true;
    }

private:
    static PortTable mappedTable(const PtyPair& pair) {
        PortTable table(false);
        table.map(kPort, pair.appPath);
        return table;
    }
};
