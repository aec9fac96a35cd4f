// The window's side of a vanishing port: one monitor line when it goes, one when it is back,
// the closed-port refusal meanwhile, and "关闭" giving it up for good.
#include <QTest>

#include "AppRig.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

constexpr int kPort = 1;
// The longest that a device plugged in again may take to be reopened, in fake milliseconds.
constexpr int kReopenWithinMs = 2000;
// Five times the reopening limit: long enough for a repeated lost line, or an unwanted reopening,
// to show itself.
constexpr int kLongWhileMs = 10000;

const QString kLostLine = QStringLiteral("串口已断开: COM1");
const QString kRestoredLine = QStringLiteral("串口已重新连接: COM1");
const QString kPortClosed = QStringLiteral("串口未打开!");

}  // namespace

class tst_PortLoss : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

    // How the panel looks with a port in use. It is checked apart from comm()->PortOpen(), because
    // during a loss the two differ: the port is closed while the panel still shows it as open.
    static bool panelShowsOpen(const AppRig& rig) {
        return !rig.button("cmdOpenPort")->isEnabled() && rig.button("cmdClosePort")->isEnabled() &&
               !rig.list("ComboPort")->isEnabled();
    }

private slots:
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void lostThenBackByItself() {
        AppRig rig;
        rig.serial.openable = {kPort};
        frmMain& window = rig.load();
        rig.openPort(kPort);
        QVERIFY(window.comm()->PortOpen());

        rig.serial.unplug(kPort);
        rig.time.advance(kLongWhileMs);
        QCOMPARE(int(rig.monitor().count(kLostLine)), 1);
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(panelShowsOpen(rig));  // "关闭" stays at hand

        // Clears the record of opening the port, so the calls counted below come from the click
        // alone.
        rig.serial.clearCalls();
        rig.click("Command8");
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, kPortClosed);
        QVERIFY(rig.serial.callsOf("sio_write").isEmpty());

        rig.serial.plugIn(kPort);
        rig.time.advance(kReopenWithinMs);
        QCOMPARE(int(rig.monitor().count(kRestoredLine)), 1);
        QVERIFY(rig.monitor().indexOf(kLostLine) < rig.monitor().indexOf(kRestoredLine));
        QVERIFY(window.comm()->PortOpen());
        QVERIFY(panelShowsOpen(rig));
        // The same click that was refused now writes one frame, and the box count stays at the one
        // refusal.
        rig.click("Command8");
        QCOMPARE(rig.serial.callsOf("sio_write").size(), 1);
        QCOMPARE(rig.boxes.shown.size(), 1);
    }

    void closeWinsOverAReturningDevice() {
        AppRig rig;
        rig.serial.openable = {kPort};
        frmMain& window = rig.load();
        rig.openPort(kPort);
        rig.serial.unplug(kPort);
        // One poll lets the loss be noticed, so the close falls while the window is waiting for
        // the device.
        rig.time.advance(cComm::kPollIntervalMs);
        rig.click("cmdClosePort");
        QVERIFY(rig.button("cmdOpenPort")->isEnabled());
        QVERIFY(!rig.button("cmdClosePort")->isEnabled());

        rig.serial.plugIn(kPort);
        // From here a single sio_open would mean that the window still tries to get the port back.
        rig.serial.clearCalls();
        rig.time.advance(kLongWhileMs);
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(!rig.monitor().contains(kRestoredLine));
        QVERIFY(rig.serial.callsOf("sio_open").isEmpty());
        QVERIFY(rig.button("cmdOpenPort")->isEnabled());
    }
};
static TestRegistration<tst_PortLoss> portLoss;

#include "tst_PortLoss.moc"
