// The main window's layout, monitor, guards and port panel.
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "AppRig.h"
#include "TestRegistry.h"
#include "cComm.h"

// Drives the real main window against simulated serial ports, message boxes and time. A test sets
// up the saved settings and the ports on its AppRig, calls load(), which probes the ports and
// restores the settings, and then acts through clicks, list selections or calls and reads the
// widgets, recorded serial calls and settings back. Ports and settings have to be in place before
// load(), because later changes do not alter what it has already listed. Each test builds its own
// rig, while the settings folder is shared and emptied before each run.
class tst_MainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    // QTest calls this before every test and before every data row, so a port or rate saved by one
    // run cannot be restored in the next.
    void init() {
        QVERIFY(settingsDir_.isValid());
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void layoutPlacesEveryControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "Label5" << QRect(15, 8, 644, 41) << "TM48 调试软件";
        QTest::newRow("port frame") << "Frame1" << QRect(16, 56, 254, 73) << "通迅口";
        QTest::newRow("open") << "cmdOpenPort" << QRect(96, 39, 39, 23) << "打开";
        QTest::newRow("auto-find") << "Command1" << QRect(272, 15, 97, 49) << "自动查找";
        QTest::newRow("reset comm") << "Command16" << QRect(472, 88, 89, 33) << "复位通信参数";
        QTest::newRow("CH1 read") << "Command8" << QRect(135, 21, 57, 25) << "读取";
        QTest::newRow("offset reset") << "Command24" << QRect(156, 0, 52, 22) << "Reset";
        QTest::newRow("offsets all") << "Command19" << QRect(9, 84, 90, 25) << "设置所有";
        QTest::newRow("station") << "Slaveaddr" << QRect(7, 21, 49, 25) << "0";
        QTest::newRow("fhGPRSaddr") << "fhGPRSaddr" << QRect(72, 24, 57, 25) << "1";
        QTest::newRow("module temp") << "NtcTemp" << QRect(16, 24, 113, 25) << "0";
        QTest::newRow("CLR") << "Command23" << QRect(600, 392, 55, 22) << "CLR";
        // The empty text is a filler: the monitor is none of the four classes whose text is
        // compared, so its place alone is checked here.
        QTest::newRow("monitor") << "txtMonitor" << QRect(16, 400, 657, 107) << "";
    }
    void layoutPlacesEveryControl() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        QWidget* control = w.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), geometry);
        if (auto* b = qobject_cast<QPushButton*>(control))
            QCOMPARE(b->text(), text);
        else if (auto* e = qobject_cast<QLineEdit*>(control))
            QCOMPARE(e->text(), text);
        else if (auto* l = qobject_cast<QLabel*>(control))
            QCOMPARE(l->text(), text);
        else if (auto* g = qobject_cast<QGroupBox*>(control))
            QCOMPARE(g->title(), text);
        // The panel keeps the window's former client area; the menu bar adds its own height.
        QCOMPARE(w.panel()->size(), QSize(686, 529));
        QCOMPARE(w.size(), QSize(686, 529 + w.menuBar()->sizeHint().height()));
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("TM48 调试软件 ")));
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // QRect::center() rounds to whole pixels, so odd and even sizes can put the two centres a
        // pixel apart on each axis; 2 allows for that.
        QVERIFY((w.geometry().center() - screenCentre).manhattanLength() <= 2);
    }

    void focusOrderReachesHiddenAutoFind() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        const QStringList& expected = AppRig::kTabOrder;
        QStringList chain;
        // The focus chain is a ring, so the walk can start anywhere and ends when it comes back to
        // the monitor. The result is compared from this starting point, so the same ring listed
        // from another control would fail.
        QWidget* at = w.ui().txtMonitor;
        do {
            // The ring also holds frames, unnamed widgets and parts that Qt builds itself. Only
            // names from the expected list are kept, each at its first appearance.
            if (!at->objectName().isEmpty() && expected.contains(at->objectName()) &&
                !chain.contains(at->objectName()))
                chain << at->objectName();
            at = at->nextInFocusChain();
        } while (at != w.ui().txtMonitor);
        QCOMPARE(chain, expected);

        // The frame clips the auto-find button out of sight, yet it keeps its place.
        QGroupBox* frame = w.ui().Frame1;
        // The frame is 254 wide and the button starts at x 272, so the two do not overlap.
        QVERIFY(!frame->rect().intersects(w.ui().Command1->geometry()));
        // The button is clipped but not hidden. Hiding or disabling it would take it out of reach
        // of the Tab key.
        QVERIFY(w.ui().Command1->isVisibleTo(&w));
        QVERIFY(w.ui().Command1->isEnabled());
    }

    void monitorAppendsAfterEndOfText() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        QCOMPARE(rig.monitor(),
                 QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));
        w.AddMonitorLine(QStringLiteral("发送: \r\n01 02"));
        // The call adds the final line break itself, and the \r\n inside the text reads back as
        // one \n.
        QVERIFY(rig.monitor().endsWith(QStringLiteral("设备\n发送: \n01 02\n")));

        rig.click("Command23");
        // Clearing leaves one space, not an empty text, so the next line is appended behind that
        // space.
        QCOMPARE(rig.monitor(), QStringLiteral(" "));
        w.AddMonitorLine(QStringLiteral("x"));
        QCOMPARE(rig.monitor(), QStringLiteral(" x\n"));

        // The user's own typing stays; the caret's place does not matter.
        w.ui().txtMonitor->setPlainText(QStringLiteral("typed by hand"));
        QTextCursor start = w.ui().txtMonitor->textCursor();
        // Puts the caret at the front, so that text inserted at the caret would give a different
        // result from text appended at the end.
        start.setPosition(0);
        w.ui().txtMonitor->setTextCursor(start);
        w.AddMonitorLine(QStringLiteral("y"));
        QCOMPARE(rig.monitor(), QStringLiteral("typed by handy\n"));
        // Adding a line also moves the caret to the end, here from position 0 to 15, the length of
        // the text with its line break.
        QCOMPARE(w.ui().txtMonitor->textCursor().position(), rig.monitor().size());
    }

    void offsetResetAndModuleBaudGuard() {
        AppRig rig;  // no ports at all: Reset still works and says nothing more
        frmMain& w = rig.load();
        // Loading without any port has already shown a warning, which is dropped here so that the
        // later check speaks for Reset alone.
        rig.boxes.shown.clear();
        w.ui().just1->setText("3.5");
        w.ui().just2->setText("-1");
        rig.click("Command24");
        QCOMPARE(w.ui().just1->text(), QStringLiteral("0"));
        QCOMPARE(w.ui().just2->text(), QStringLiteral("0"));
        QVERIFY(rig.boxes.shown.isEmpty());

        QComboBox* bt = w.ui().bt;
        // Entry 8 is 43000. The guard answers the change at once by selecting 9600, so the index
        // that remains is 5, even though the selection came from code and not from the user.
        bt->setCurrentIndex(8);  // code selection
        QCOMPARE(bt->currentText(), QStringLiteral("9600"));
        // An allowed rate, 2400, must be left as it is.
        bt->setCurrentIndex(3);
        QCOMPARE(bt->currentIndex(), 3);
        {  // a selection that slipped past the change signal is caught when focus leaves
            // Keeps the change signal from being sent, so the first guard does not run and 43000
            // stays selected until the focus event below.
            const QSignalBlocker block(bt);
            bt->setCurrentIndex(8);
        }
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        // sendEvent() delivers the event before it returns, so the result can be checked at once
        // and the list does not need to have had the real focus.
        QCoreApplication::sendEvent(bt, &focusOut);
        QCOMPARE(bt->currentIndex(), 5);

        w.ui().Combt->setCurrentIndex(8);  // the PC side has no guard
        QCOMPARE(w.ui().Combt->currentText(), QStringLiteral("43000"));
    }

    // The saved values are positions counted from zero, not port numbers or rates. With COM1, COM3
    // and COM4 listed, a saved "2" means COM4, and a saved "5" means 9600. Anything that is not a
    // whole number within the list falls back to the first entry, port and rate each on their own.
    void loadListsPortsAndRestoresSettings_data() {
        QTest::addColumn<QString>("savedPort");
        QTest::addColumn<QString>("savedRate");
        QTest::addColumn<QString>("portShown");
        QTest::addColumn<QString>("rateShown");
        QTest::newRow("missing keys") << ""
                                      << ""
                                      << "COM1"
                                      << "300";
        QTest::newRow("within range") << "2"
                                      << "5"
                                      << "COM4"
                                      << "9600";
        // Three ports give the positions 0 to 2, so 3 is the first one outside, while 11 is still
        // the last of the twelve rates.
        QTest::newRow("port past the end") << "3"
                                           << "11"
                                           << "COM1"
                                           << "115200";
        QTest::newRow("not numbers") << "abc"
                                     << "9600x"
                                     << "COM1"
                                     << "300";
        QTest::newRow("negative") << "-1"
                                  << "-4"
                                  << "COM1"
                                  << "300";
        // The port value does not fit a 32-bit int, and the rate value is one past the last entry;
        // both have to end at the first entry.
        QTest::newRow("huge") << "99999999999"
                              << "12"
                              << "COM1"
                              << "300";
        // "2.0" is not read as 2, which would have shown 1200.
        QTest::newRow("fraction") << "1.5"
                                  << "2.0"
                                  << "COM1"
                                  << "300";
    }
    void loadListsPortsAndRestoresSettings() {
        QFETCH(QString, savedPort);
        QFETCH(QString, savedRate);
        QFETCH(QString, portShown);
        QFETCH(QString, rateShown);
        {
            auto s = AppRig::settings();
            // An empty column means that the key is not written at all, so the first row tests
            // missing keys and not empty values.
            if (!savedPort.isEmpty()) s->setValue("Config/ComPort", savedPort);
            if (!savedRate.isEmpty()) s->setValue("Config/Baudrate", savedRate);
            // A key the window does not know must neither disturb the load nor raise a message.
            s->setValue("Config/Unknown", "whatever");
        }
        AppRig rig;
        rig.serial.openable = {1, 3, 4};
        frmMain& w = rig.load();
        QCOMPARE(w.ui().ComboPort->count(), 3);
        QCOMPARE(w.ui().ComboPort->itemText(1), QStringLiteral("COM3"));
        QCOMPARE(w.ui().ComboPort->currentText(), portShown);
        QCOMPARE(w.ui().Combt->currentText(), rateShown);
        QCOMPARE(w.ui().StopBit->currentText(), QStringLiteral("1"));
        QCOMPARE(w.ui().Parity->currentText(), QStringLiteral("None"));
        QVERIFY(rig.boxes.shown.isEmpty());
        // Every probed port was closed again; nothing is open after load.
        QCOMPARE(rig.serial.callsOf("sio_open").size(), 100);
        QCOMPARE(rig.serial.callsOf("sio_close").size(), 100);
        QVERIFY(!w.comm()->PortOpen());
        // Loading sets both intervals but starts neither timer; opening a port is what starts the
        // polling one.
        QCOMPARE(rig.window->timerPCComm()->interval(), 50);
        QVERIFY(!rig.window->timerPCComm()->isEnabled());
        QCOMPARE(rig.window->timer1()->interval(), 300);
        QVERIFY(!rig.window->timer1()->isEnabled());
    }

    // Each entry of the port list carries its adapter's name as its tool tip, the entries keep
    // their texts, and opening a named port says which adapter it is.
    void portEntriesNameTheirAdapters() {
        const PortTable table = AppSettings(QString::fromLatin1(AppRig::kApp)).portTable();
        AppRig rig;
        rig.serial.openable = {1, 3, 5};
        // Port 7 has an adapter but cannot be opened, so it must not appear in the list. Port 1 is
        // the opposite case: it is listed without an adapter, and its tip stays empty.
        rig.adapters = PortAdapters({{table.device(3), QStringLiteral("USB-SERIAL CH340"), {}},
                                     {table.device(5), QStringLiteral("FTDI FT232R USB UART"), {}},
                                     {table.device(7), QStringLiteral("Prolific PL2303"), {}}});
        frmMain& w = rig.load();
        const QComboBox* ports = w.ui().ComboPort;
        QStringList texts;
        QStringList tips;
        for (int i = 0; i < ports->count(); ++i) {
            texts << ports->itemText(i);
            tips << ports->itemData(i, Qt::ToolTipRole).toString();
        }
        QCOMPARE(texts, (QStringList{"COM1", "COM3", "COM5"}));
        QCOMPARE(tips, (QStringList{"", "USB-SERIAL CH340", "FTDI FT232R USB UART"}));
        rig.openPort(1);
        // Without an adapter name there is nothing to tell, so opening COM1 writes no such line.
        QVERIFY(!rig.monitor().contains(QStringLiteral("已打开")));
        // The port list is disabled while a port is open, so COM1 is closed before COM5 is chosen.
        rig.click("cmdClosePort");
        rig.openPort(5);
        QVERIFY2(rig.monitor().contains(QStringLiteral("COM5 已打开: FTDI FT232R USB UART")),
                 qPrintable(rig.monitor()));
    }

    void noPortsWarnsOnceAndStillRestoresRate() {
        // Position 7 is 38400. The rate is restored even though there is no port to go with it.
        AppRig::settings()->setValue("Config/Baudrate", "7");
        AppRig rig;
        frmMain& w = rig.load();
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("未发现串口!"));
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("警告"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::Information);
        QCOMPARE(w.ui().ComboPort->count(), 0);
        QCOMPARE(w.ui().Combt->currentText(), QStringLiteral("38400"));
        // Forgets the probing calls made by load(), so that the list below holds nothing but what
        // the click causes.
        rig.serial.clearCalls();
        rig.click("cmdOpenPort");  // no port chosen: nothing happens
        QVERIFY(rig.serial.calls.isEmpty());
        // Without a chosen port the click stops before it disables the line settings, unlike an
        // opening that is tried and fails.
        QVERIFY(w.ui().Combt->isEnabled());
    }

    void panelStatesFollowOpenAndClose() {
        AppRig rig;
        rig.serial.openable = {3, 12};
        frmMain& w = rig.load();
        const auto& u = w.ui();
        // Reads the six controls afresh on each call, in the order port list, open, close, rate,
        // stop bits, parity; the expected lists follow that order.
        auto state = [&] {
            return QList<bool>{u.ComboPort->isEnabled(),    u.cmdOpenPort->isEnabled(),
                               u.cmdClosePort->isEnabled(), u.Combt->isEnabled(),
                               u.StopBit->isEnabled(),      u.Parity->isEnabled()};
        };
        using L = QList<bool>;
        QCOMPARE(state(), (L{true, true, false, true, true, true}));

        // Selects 9600, 2 stop bits and even parity by position, which the driver call checked
        // below has to reflect.
        u.Combt->setCurrentIndex(5);
        u.StopBit->setCurrentIndex(1);
        u.Parity->setCurrentIndex(2);
        rig.openPort(12);
        QVERIFY(w.comm()->PortOpen());
        QVERIFY(rig.serial.isOpen(12));
        QVERIFY(rig.serial.calls.contains("sio_ioctl(12,12,31)=0"));  // 9600, even, 8 data, 2 stop
        QCOMPARE(state(), (L{false, false, true, false, false, false}));
        // COM12 is the second entry of the list, so position 1 is saved, not the number 12.
        QCOMPARE(AppRig::settings()->value("Config/ComPort").toString(), QStringLiteral("1"));
        QCOMPARE(AppRig::settings()->value("Config/Baudrate").toString(), QStringLiteral("5"));
        // Beside the position, the port itself, for a tool without the window's list.
        QCOMPARE(AppRig::settings()->value("Config/ComPortName").toString(),
                 QStringLiteral("COM12"));
        QVERIFY(rig.window->timerPCComm()->isEnabled());

        rig.click("cmdClosePort");
        QVERIFY(!w.comm()->PortOpen());
        QCOMPARE(state(), (L{true, true, false, true, true, true}));

        // 43000 is no rate of the library: nothing opens, the lists stay disabled.
        u.Combt->setCurrentIndex(8);
        rig.openPort(3);
        QVERIFY(!w.comm()->PortOpen());
        // After the failed attempt the port list and the open button can be used again, but rate,
        // stop bits and parity stay disabled.
        QCOMPARE(state(), (L{true, true, false, false, false, false}));
        // The choice is saved even though the port did not open: COM3 is at position 0 and 43000
        // at 8.
        QCOMPARE(AppRig::settings()->value("Config/ComPort").toString(), QStringLiteral("0"));
        QCOMPARE(AppRig::settings()->value("Config/Baudrate").toString(), QStringLiteral("8"));
        QVERIFY(rig.boxes.shown.isEmpty());

        // The settings are not cleared within a test, so this second window reads what the first
        // one saved. The disabled state is not carried over.
        AppRig next;  // the next start preselects the saved entries, lists enabled
        next.serial.openable = {3, 12};
        frmMain& again = next.load();
        QCOMPARE(again.ui().Combt->currentText(), QStringLiteral("43000"));
        QVERIFY(again.ui().Combt->isEnabled());
    }

    void closingTheWindowClosesThePort() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        QVERIFY(rig.serial.isOpen(1));
        // The window is closed with the port still open, so closing it has to release the port
        // without the close button.
        w.close();
        QVERIFY(!rig.serial.isOpen(1));
        // The window gives up its comm object as well, so code that can run after closing has to
        // expect null here.
        QVERIFY(!w.comm());
    }
};

#include "tst_MainWindow.moc"
static const TestRegistration<tst_MainWindow> registration;
