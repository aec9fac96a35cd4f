// Changing the module's line from the tool: the communication reset and a new baud rate that
// takes effect at the restart command, each followed by reaching the module on its new line.
#include <QTest>

#include "TestRegistry.h"
#include "ToolRig.h"

class tst_LineChanges : public QObject {
    Q_OBJECT

private slots:
    void resetInWindowRestoresLineDefaults() {
        ToolRig rig;
        // A reset window far longer than the test, so the key always lands inside it.
        QVERIFY2(rig.startModule(simArgs("--hold --baud 19200 --address 7 --stop 2 "
                                         "--reset-window 600000")),
                 qPrintable(rig.module.errorString()));
        rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("19200")));

        // "Slaveaddr" keeps its "0": the module answers station 0 whatever its own address.
        QVERIFY2(rig.request("Command16"), qPrintable(rig.trace()));
        QVERIFY2(rig.moduleReceived(QStringLiteral("00 06 01 09 5A A5 A3 3E")),
                 qPrintable(rig.trace()));
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("复位成功"));
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("TM48调试软件"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::None);

        // The module now runs 9600 8N1 as station 1.
        rig.click("cmdClosePort");
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QVERIFY2(rig.request("Command20"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"));
        rig.enter(QStringLiteral("bt"), QStringLiteral("?"));
        QVERIFY2(rig.request("Command7"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("bt")), QStringLiteral("9600"));
        QVERIFY2(rig.request("Command65"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("usart_stop")), QStringLiteral("1.0"));
        QCOMPARE(rig.boxes.shown.size(), 1);
    }

    void newBaudAppliesAfterRestart() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 25.3")),
                 qPrintable(rig.module.errorString()));
        rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

        rig.enter(QStringLiteral("bt"), QStringLiteral("19200"));
        QVERIFY2(rig.request("Command6"), qPrintable(rig.trace()));
        QVERIFY2(rig.moduleReceived(QStringLiteral("01 06 00 03 00 06 F9 C8")),
                 qPrintable(rig.trace()));
        // Stored at once, still answered at the old rate.
        rig.enter(QStringLiteral("bt"), QStringLiteral("?"));
        QVERIFY2(rig.request("Command7"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("bt")), QStringLiteral("19200"));

        // The restart is echoed at the old rate; then the module listens at the new one.
        QVERIFY2(rig.request("Command38"), qPrintable(rig.trace()));
        QVERIFY2(rig.moduleReceived(QStringLiteral("01 06 00 25 A5 5A 63 6A")),
                 qPrintable(rig.trace()));
        rig.click("Command8");
        QVERIFY2(rig.module.waitForLog(QStringLiteral("far end at 9600 bit/s, module at 19200")),
                 qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral(" "));

        rig.click("cmdClosePort");
        QVERIFY(!rig.window().comm()->PortOpen());
        QVERIFY(rig.openPort(1, QStringLiteral("19200")));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_LineChanges> lineChanges;

#include "tst_LineChanges.moc"
