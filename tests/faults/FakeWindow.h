#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <set>

#include "FakeSerialLibrary.h"
#include "MessageBoxes.h"
#include "VirtualTime.h"
#include "cComm.h"
#include "frmMain.h"

// Counts message boxes instead of showing them.
class CountedMessageBoxes final : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override { ++shown; }
    int shown = 0;
};

// The window over the scripted serial library and hand-ticked timers on a virtual clock. The
// settings store is wherever QSettings' user scope points at.
struct FakeWindow {
    static constexpr const char* kApp = "tm48faults";

    VirtualTime time;
    FakeSerialLibrary serial;
    CountedMessageBoxes boxes;
    std::unique_ptr<frmMain> window;

    explicit FakeWindow(std::set<int> ports) {
        serial.openable = std::move(ports);
        frmMainServices services;
        services.serial = &serial;
        services.clock = &time;
        services.messages = &boxes;
        services.makeTimer = [this](QObject* parent) -> MsTimer* {
            return new ManualTimer(&time, parent);
        };
        services.yield = [] {};
        services.settingsApplication = QString::fromLatin1(kApp);
        window = std::make_unique<frmMain>(services);
    }

    QComboBox* list(const char* name) const {
        return window->findChild<QComboBox*>(QString::fromLatin1(name));
    }
    QString shown(const char* name) const { return list(name)->currentText(); }
    void click(const char* name) const {
        window->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    QString monitor() const { return window->ui().txtMonitor->toPlainText(); }
};
