// Auto-find over real ports: the module sits behind COM3, the only port there is, and answers
// only once the tool's end of the line runs at its rate.
#include <QTest>

#include "TestRegistry.h"
#include "ToolRig.h"

namespace {

// Ports 1 to 16 at up to eleven rates each, with waits of up to 1.2 s: a few seconds in all.
constexpr int kScanWaitMs = 30000;

constexpr int kModulePort = 3;

QString started(int port, int rate) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}
QString ended(int port, int rate, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

}  // namespace

class tst_AutoFind : public QObject {
    Q_OBJECT

private slots:
    void scanFindsModuleOnPortAndRate_data() {
        QTest::addColumn<int>("moduleRate");
        QTest::addColumn<QList<int>>("ratesBefore");
        QTest::addColumn<QString>("answer");

        // The probe's answer: registers 0 to 4 of station 0, the module's baud code among them.
        QTest::newRow("19200") << 19200 << QList<int>{300, 600, 1200, 2400, 4800, 9600}
                               << QStringLiteral("00 03 0A 00 00 00 01 00 00 00 06 00 00 D6 F6");
        // 56000 cannot be set on the tool's side; the scan goes on to the faster rates.
        QTest::newRow("115200") << 115200 << QList<int>{300,  600,   1200,  2400,  4800,
                                                        9600, 19200, 38400, 56000, 57600}
                                << QStringLiteral("00 03 0A 00 00 00 01 00 00 00 0B 00 00 47 35");
    }
    void scanFindsModuleOnPortAndRate() {
        QFETCH(int, moduleRate);
        QFETCH(QList<int>, ratesBefore);
        QFETCH(QString, answer);
        ToolRig rig;
        const QString args = QStringLiteral("--hold --baud %1 --ch1 25.3").arg(moduleRate);
        QVERIFY2(rig.startModule(args.split(QLatin1Char(' ')), kModulePort),
                 qPrintable(rig.module.errorString()));
        frmMain& window = rig.load();
        const auto& ui = window.ui();
        QCOMPARE(ui.ComboPort->count(), 1);
        rig.click("Command23");

        rig.click("Command1");
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.monitor().contains(QStringLiteral("检测完成!")); },
                            kScanWaitMs),
            qPrintable(rig.trace()));

        // Ports 1 and 2 do not exist: they fail at once, at the first rate.
        QStringList expected{started(1, 300), ended(1, 300, false), started(2, 300),
                             ended(2, 300, false)};
        for (int rate : ratesBefore)
            expected << started(kModulePort, rate) << ended(kModulePort, rate, false);
        expected << started(kModulePort, moduleRate) << QStringLiteral("收到: ")
                 << QStringLiteral("    ") + answer << ended(kModulePort, moduleRate, true)
                 << QStringLiteral("检测完成!");
        QCOMPARE(rig.monitor().trimmed().split(QLatin1Char('\n')), expected);

        QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(ui.Combt->currentText(), QString::number(moduleRate));
        QVERIFY(ui.Command1->isEnabled());
        QVERIFY(!window.comm()->PortOpen());
        QVERIFY(ui.cmdOpenPort->isEnabled());
        QVERIFY(!ui.cmdClosePort->isEnabled());
        // Only the probe at the right rate reached the module as a request.
        QCOMPARE(rig.module.moduleLog().count(QStringLiteral("00 03 00 00 00 05 84 18")), 1);

        // "打开" then opens what the scan selected, and the module answers there.
        rig.click("cmdOpenPort");
        QVERIFY(window.comm()->PortOpen());
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_AutoFind> autoFind;

#include "tst_AutoFind.moc"
