#include "DesktopServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include "QtMsTimer.h"

DesktopServices::DesktopServices(const QString& settingsApplication, MessageBoxes& messages)
    : DesktopServices(portsFromSettings(settingsApplication), settingsApplication, messages) {}

DesktopServices::DesktopServices(PortTable ports, const QString& settingsApplication,
                                 MessageBoxes& messages)
    : serial_(std::move(ports)) {
    services_.serial = &serial_;
    services_.clock = &clock_;
    services_.messages = &messages;
    services_.makeTimer = [](QObject* parent) -> MsTimer* { return new QtMsTimer(parent); };
    services_.yield = [] { QCoreApplication::processEvents(); };
    services_.settingsApplication = settingsApplication;
}

QString DesktopServices::executableName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

PortTable DesktopServices::portsFromSettings(const QString& settingsApplication) {
    return PortTable::fromSettings(*frmMain::settingsStore(settingsApplication));
}
