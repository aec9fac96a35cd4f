#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "AppSettings.h"
#include "FakeSerialLibrary.h"
#include "QtChinese.h"
#include "RecordingMessageBoxes.h"
#include "ScriptedFileDialogs.h"
#include "SettableWallClock.h"
#include "VirtualTime.h"
#include "frmMain.h"

// A main window over the fake serial library, hand-ticked timers on a virtual clock, recorded
// message boxes and a settings store in a temporary folder.
struct AppRig {
    static constexpr const char* kApp = "tm48test";

    // The panel's keyboard focus order, first to last.
    inline static const QStringList kTabOrder = {
        "txtMonitor", "Command21",    "Command20",   "Command6",  "Command7",  "fhGPRSaddr",
        "bt",         "cmdClosePort", "cmdOpenPort", "ComboPort", "just1",     "Command2",
        "Command3",   "CH1",          "Command8",    "Combt",     "Command1",  "Command9",
        "CH2",        "Command12",    "Command13",   "Command14", "just2",     "Command19",
        "Command22",  "Command24",    "sensor_type", "Command27", "Command26", "Command25",
        "NtcTemp",    "usart_stop",   "Command65",   "Command64", "Command60", "Command55",
        "usart_PS",   "Command23",    "Slaveaddr",   "Parity",    "StopBit",   "Command36",
        "random_ID",  "Command38",    "Command16"};

    VirtualTime time;
    FakeSerialLibrary serial;
    RecordingMessageBoxes boxes;
    SettableWallClock wallClock;
    ScriptedFileDialogs files;
    int yields = 0;
    TrendDialogs* trendDialogs = nullptr;  // the trend window's dialogs; none: the real ones
    // The adapters the window names; none here, whatever this machine has plugged in.
    PortAdapters adapters;
    std::unique_ptr<frmMain> window;

    // Points the user-scope settings at a fresh folder; call before load().
    static void useSettingsFolder(const QString& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }
    static std::unique_ptr<QSettings> settings() {
        return AppSettings(QString::fromLatin1(kApp)).store();
    }

    frmMain& load() {
        QtChinese::install();  // as main() does
        frmMainServices services;
        services.serial = &serial;
        services.clock = &time;
        services.messages = &boxes;
        services.makeTimer = [this](QObject* parent) -> MsTimer* {
            return new ManualTimer(&time, parent);
        };
        services.yield = [this] { ++yields; };
        services.settingsApplication = QString::fromLatin1(kApp);
        services.wallClock = &wallClock;
        services.files = &files;
        services.trendDialogs = trendDialogs;
        services.portAdapters = [this] { return adapters; };
        window = std::make_unique<frmMain>(services);
        return *window;
    }

    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    QComboBox* list(const char* name) const { return find<QComboBox>(name); }
    void click(const char* name) const { button(name)->click(); }

    // The monitor's text with its line breaks as the user sees them.
    QString monitor() const { return window->ui().txtMonitor->toPlainText(); }

    // Opens COM<port> through the panel at the selected rate.
    void openPort(int port = 1) {
        auto* ports = list("ComboPort");
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(port)));
        click("cmdOpenPort");
    }
};
