/*
 * Builds the whole chain from the virtual module to an open port: the module starts, its port
 * mapping goes into settings redirected to the temporary folder, and the window is then made and
 * driven through its own port panel. A failing step leaves its reason in error_ and ends the start
 * there. Teardown drops the window before it stops the module, so the window goes while its line
 * still has a far end.
 */
#include "PtyWindowRig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>

#include "DesktopServices.h"
#include "cComm.h"
#include "frmMain.h"

namespace {
const QString kOrganization = QStringLiteral("TM48");
const QString kApplication = QStringLiteral("tm48bench");
}  // namespace

PtyWindowRig::PtyWindowRig() = default;

PtyWindowRig::~PtyWindowRig() {
    window_.reset();
    module_.stop();
}

bool PtyWindowRig::start(const QStringList& simArgs, int rate) {
    if (!settingsDir_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the settings");
        return false;
    }
    // QSettings::setPath() does not affect QSettings objects that already exist, so this precedes
    // the settings object below and the making of the window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    if (!module_.start(simArgs)) {
        error_ = module_.errorString();
        return false;
    }
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
    module_.mapPort(settings, kPort);
    desktop_ = std::make_unique<DesktopServices>(kApplication, boxes_);
    window_ = std::make_unique<frmMain>(desktop_->services());
    window_->show();
    QCoreApplication::processEvents();

    const MainWindowUi& ui = window_->ui();
    ui.ComboPort->setCurrentIndex(ui.ComboPort->findText(QStringLiteral("COM%1").arg(kPort)));
    ui.Combt->setCurrentIndex(ui.Combt->findText(QString::number(rate)));
    ui.cmdOpenPort->click();
    if (!window_->comm() || !window_->comm()->PortOpen()) {
        error_ = QStringLiteral("the window could not open COM%1 on %2")
                     .arg(kPort)
                     .arg(module_.appEnd());
        return false;
    }
    return true;
}
