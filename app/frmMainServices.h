#pragma once

#include <QString>
#include <functional>

#include "PortAdapters.h"

class FileDialogs;
class MessageBoxes;
class MonotonicClock;
class MsTimer;
class QObject;
class SerialLibrary;
class TrendDialogs;
class WallClock;

// What the main window runs on; tests hand in fakes.
struct frmMainServices {
    SerialLibrary* serial = nullptr;
    const MonotonicClock* clock = nullptr;
    MessageBoxes* messages = nullptr;
    // Makes the windows' timers (the receive poll, the reply timer, the trend's two).
    std::function<MsTimer*(QObject* parent)> makeTimer;
    // Lets the user-interface events pending now run once (the scan's yield).
    std::function<void()> yield;
    // The settings' application name (AppSettings): the executable's name.
    QString settingsApplication;
    // The local time for the monitor's stamps; none: the system's.
    const WallClock* wallClock = nullptr;
    // The file choosers; none: Qt's dialogs.
    FileDialogs* files = nullptr;
    // The trend window's file dialogs and questions; none: the real ones.
    TrendDialogs* trendDialogs = nullptr;
    // The adapters the system names, for the port list; none: this machine's.
    std::function<PortAdapters()> portAdapters;
};
