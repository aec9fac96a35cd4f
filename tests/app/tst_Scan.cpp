// The window's side of auto-find: the button, the monitor lines and the selections.
#include <QTest>

#include "AppRig.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// Presses the auto-find button of the main window over a fake serial port and a clock that moves
// when the test advances it. A ModuleOnPort listens to what the scan writes and, at the one port
// and rate it was given, queues the answer that ends the search. The tests then compare the
// monitor text, the port and rate lists and the timer with what such a scan must leave behind. The
// openable ports are set before load(), because the port list is filled there, and the module is
// attached before the click that starts the scan.
const Bytes kProbe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
// The third byte, 0A, announces ten data bytes, two for each of the five registers the probe asks
// for. With the two bytes at the end the answer is 15 bytes long.
const Bytes kAnswer{0x00, 0x03, 0x0A, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0x11, 0x22};

// A module on one port that answers the probe 20 ms after it at one rate only.
struct ModuleOnPort {
    AppRig& rig;
    int port;
    long rate;
    ManualTimer delay;
    // Both callbacks hold this, so the object has to stay at its address for as long as the port
    // may be written to.
    ModuleOnPort(AppRig& r, int p, long bps) : rig(r), port(p), rate(bps), delay(&r.time) {
        delay.setInterval(20);
        QObject::connect(&delay, &MsTimer::tick, [this] {
            // Switched off at its first tick, so one probe gets one answer and not another every
            // 20 ms.
            delay.setEnabled(false);
            rig.serial.queueRead(port, kAnswer);
        });
        // The rate is read at the moment of the write. A probe to the right port at another rate
        // goes unanswered, so the scan has to give that rate up and move on.
        rig.serial.onWrite = [this](int writtenTo, const Bytes& frame) {
            if (writtenTo == port && frame == kProbe && rig.serial.sio_getbaud(port) == rate)
                delay.setEnabled(true);
        };
    }
};

QStringList monitorLines(const AppRig& rig) {
    return rig.monitor().split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class tst_Scan : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    // Qt Test calls init() before each test function and each data row, so settings saved by one
    // are not loaded by the next.
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void answerSelectsPortAndRate_data() {
        QTest::addColumn<QList<int>>("openable");
        QTest::addColumn<int>("rate");
        QTest::newRow("port 3 of 1..4, 9600") << QList<int>{1, 2, 3, 4} << 9600;
        QTest::newRow("port 3 of 1 and 3, 300") << QList<int>{1, 3} << 300;
        QTest::newRow("port 3, 38400") << QList<int>{3} << 38400;
        // Past 56000, which the serial object cannot set.
        QTest::newRow("port 3 of 2..3, 57600") << QList<int>{2, 3} << 57600;
        QTest::newRow("port 3, 115200") << QList<int>{3} << 115200;
    }
    void answerSelectsPortAndRate() {
        QFETCH(QList<int>, openable);
        QFETCH(int, rate);
        AppRig rig;
        rig.serial.openable = std::set<int>(openable.begin(), openable.end());
        frmMain& w = rig.load();
        ModuleOnPort module(rig, 3, rate);
        const auto& u = w.ui();
        u.CH1->setText("1");
        u.just1->setText("2");
        u.fhGPRSaddr->setText("3");
        // A later entry is chosen so that the return to 300 after the click can be seen.
        u.bt->setCurrentIndex(6);
        rig.click("Command23");

        rig.click("Command1");
        QCOMPARE(u.CH1->text(), QStringLiteral(" "));
        QCOMPARE(u.just1->text(), QStringLiteral(" "));
        QCOMPARE(u.fhGPRSaddr->text(), QStringLiteral(" "));
        QCOMPARE(u.bt->currentText(), QStringLiteral("300"));
        QVERIFY(!u.Command1->isEnabled());
        QCOMPARE(w.ReqMode(), -1);
        // What COM1 received so far must be whole 8-byte probes. Zero bytes, as in the rows where
        // COM1 cannot be opened, pass as well.
        QCOMPARE(rig.serial.written[1].size() % kProbe.size(), std::size_t(0));

        rig.time.advance(60000);
        const QStringList lines = monitorLines(rig);
        const QString at = QStringLiteral("COM-3, 波特率 = %1").arg(rate);
        // The first line after "CLR" starts with its space.
        int start = -1;
        for (int i = 0; i < lines.size() && start < 0; ++i)
            if (lines[i].trimmed() == QStringLiteral("开始检测: ") + at) start = i;
        QVERIFY2(start >= 0, qPrintable(rig.monitor()));
        // The comparison runs to the end of the log, so an attempt at one more rate or port after
        // the answer would fail here.
        QCOMPARE(lines.mid(start + 1),
                 (QStringList{QStringLiteral("收到: "),
                              QStringLiteral("    00 03 0A 00 00 00 01 00 00 00 05 00 00 11 22"),
                              QStringLiteral("完成检测: ") + at + QStringLiteral(", 通讯正常"),
                              QStringLiteral("检测完成!")}));
        QCOMPARE(u.ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(u.Combt->currentText(), QString::number(rate));
        QVERIFY(u.Command1->isEnabled());
        QVERIFY(!rig.serial.isOpen(3));
        QVERIFY(!w.detector());
        QVERIFY(!w.timer1()->isEnabled());
        // An answer leaves timer1 at 300 ms, a scan without one leaves it at 10.
        QCOMPARE(w.timer1()->interval(), 300);
        // No other port answered at any rate, and the scan stopped at the answer.
        QVERIFY(!rig.monitor().contains(QStringLiteral("COM-4")));
    }

    // COM2 goes through eight rates up to 38400 and three above, 11 attempts in all. A port that
    // cannot be opened is logged as timed out at 300 and given up, which is why the log ends with
    // COM-16 at 300.
    void nothingAnswersLogsEveryAttempt() {
        AppRig rig;
        rig.serial.openable = {2};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(4);
        rig.click("Command23");
        rig.click("Command1");
        rig.time.advance(60000);
        const QString log = rig.monitor();
        QVERIFY(log.contains(QStringLiteral(
            "开始检测: COM-5, 波特率 = 300\n完成检测: COM-5, 波特率 = 300, 通讯超时\n")));
        // 300..38400, 56000, which fails at once, then 57600 and 115200.
        QCOMPARE(log.count(QStringLiteral("开始检测: COM-2,")), 11);
        QVERIFY(
            log.contains(QStringLiteral("开始检测: COM-2, 波特率 = 56000\n"
                                        "完成检测: COM-2, 波特率 = 56000, 通讯超时\n"
                                        "开始检测: COM-2, 波特率 = 57600\n"
                                        "完成检测: COM-2, 波特率 = 57600, 通讯超时\n"
                                        "开始检测: COM-2, 波特率 = 115200\n"
                                        "完成检测: COM-2, 波特率 = 115200, 通讯超时\n"
                                        "开始检测: COM-3, 波特率 = 300\n")));
        QVERIFY(
            log.endsWith(QStringLiteral("完成检测: COM-16, 波特率 = 300, 通讯超时\n检测完成!\n")));
        // With no answer the lists keep what they showed before the scan; 4800 is the entry chosen
        // by index 4.
        QCOMPARE(w.ui().Combt->currentText(), QStringLiteral("4800"));
        QCOMPARE(w.ui().ComboPort->currentText(), QStringLiteral("COM2"));
        QCOMPARE(w.timer1()->interval(), 10);
        QVERIFY(w.ui().Command1->isEnabled());
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void scanWithThePortOpenEndsWithThePanelClosed_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("module on COM3 at 115200") << true;
        QTest::newRow("nothing answers") << false;
    }
    void scanWithThePortOpenEndsWithThePanelClosed() {
        QFETCH(bool, answers);
        AppRig rig;
        rig.serial.openable = {1, 3};
        frmMain& w = rig.load();
        const auto& u = w.ui();
        u.Combt->setCurrentIndex(u.Combt->findText(QStringLiteral("9600")));
        u.StopBit->setCurrentIndex(1);
        u.Parity->setCurrentIndex(2);
        rig.openPort(1);
        QVERIFY(w.comm()->PortOpen());
        std::unique_ptr<ModuleOnPort> module;
        if (answers) module = std::make_unique<ModuleOnPort>(rig, 3, 115200);

        rig.click("Command1");
        rig.time.advance(60000);
        QVERIFY(rig.monitor().endsWith(QStringLiteral("检测完成!\n")));
        QVERIFY(!w.comm()->PortOpen());
        QVERIFY(!rig.serial.isOpen(1));
        QVERIFY(!rig.serial.isOpen(3));
        QVERIFY(u.cmdOpenPort->isEnabled());
        QVERIFY(!u.cmdClosePort->isEnabled());
        for (QWidget* list : {static_cast<QWidget*>(u.ComboPort), static_cast<QWidget*>(u.Combt),
                              static_cast<QWidget*>(u.StopBit), static_cast<QWidget*>(u.Parity)})
            QVERIFY2(list->isEnabled(), qPrintable(list->objectName()));
        const QString port = answers ? QStringLiteral("COM3") : QStringLiteral("COM1");
        const int rate = answers ? 115200 : 9600;
        QCOMPARE(u.ComboPort->currentText(), port);
        QCOMPARE(u.Combt->currentText(), QString::number(rate));

        // "打开" at once opens what the panel shows, with the stop bits and parity kept.
        rig.serial.clearCalls();
        rig.click("cmdOpenPort");
        QVERIFY(w.comm()->PortOpen());
        const int portNo = answers ? 3 : 1;
        QVERIFY(rig.serial.isOpen(portNo));
        QCOMPARE(rig.serial.sio_getbaud(portNo), long(rate));
        // 24 + 3 + 4 = 31, from the parity and stop bits chosen before the scan. The rate travels
        // as a code beside it: 12 for 9600 and 16 for 115200.
        constexpr int kEvenParity8DataTwoStop = 24 | 3 | 4;
        QCOMPARE(rig.serial.callsOf("sio_ioctl"),
                 QStringList{QStringLiteral("sio_ioctl(%1,%2,%3)=0")
                                 .arg(portNo)
                                 .arg(answers ? 16 : 12)
                                 .arg(kEvenParity8DataTwoStop)});
        QVERIFY(!u.cmdOpenPort->isEnabled());
        QVERIFY(u.cmdClosePort->isEnabled());
    }

    void answerOnAPortWithoutAnEntryKeepsTheSelection() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();  // COM7 could not be opened at load: no entry
        rig.serial.openable = {7};
        ModuleOnPort module(rig, 7, 1200);
        rig.click("Command1");
        rig.time.advance(60000);
        QCOMPARE(w.ui().ComboPort->currentText(), QStringLiteral("COM1"));
        QCOMPARE(w.ui().Combt->currentText(), QStringLiteral("1200"));
        QVERIFY(rig.monitor().contains(QStringLiteral("完成检测: COM-7, 波特率 = 1200, 通讯正常")));
    }

    void autoFindIsReachedWithTheKeyboard() {
        AppRig rig;
        rig.serial.openable = {};
        frmMain& w = rig.load();
        w.show();
        // A widget gets the keyboard focus once its window is active, so the window has to be on
        // the screen before the Tab key means anything.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        w.ui().Combt->setFocus();
        QTest::keyClick(w.ui().Combt, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.ui().Command1));
        // Space presses the focused button, and the scan state is set within the click, so no time
        // has to pass before the checks.
        QTest::keyClick(w.ui().Command1, Qt::Key_Space);
        QCOMPARE(w.ReqMode(), -1);
        QVERIFY(!w.ui().Command1->isEnabled());
        w.close();
    }

    void closingDuringAScanStopsIt() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        rig.click("Command1");
        // Nothing answers, so after 400 ms the scan is still on its way and its detector exists.
        rig.time.advance(400);
        QVERIFY(w.detector());
        w.close();
        QVERIFY(!w.detector());
        const QString log = rig.monitor();
        // A timer that outlived the window's closing would add lines to the log during this
        // minute.
        rig.time.advance(60000);
        QCOMPARE(rig.monitor(), log);
        QVERIFY(!log.contains(QStringLiteral("检测完成!")));
    }
};

static const TestRegistration<tst_Scan> registration;
#include "tst_Scan.moc"
