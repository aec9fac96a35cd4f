// Auto-find over real ports: the module sits at 19200 behind COM3, the only port there is, and
// answers only once the tool's end of the line runs at its rate.
#include <QTest>

#include "TestRegistry.h"
#include "ToolRig.h"

namespace {

// Ports 1 to 16 at up to eight rates each, with waits of up to 1.2 s: a few seconds in all.
constexpr int kScanWaitMs = 30000;

constexpr int kModulePort = 3;
const QList<int> kRatesBefore = {300, 600, 1200, 2400, 4800, 9600};
constexpr int kModuleRate = 19200;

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
    void scanFindsModuleOnPortAndRate() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --baud 19200 --ch1 25.3"), kModulePort),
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
        for (int rate : kRatesBefore)
            expected << started(kModulePort, rate) << ended(kModulePort, rate, false);
        // The probe's answer: registers 0 to 4 of station 0, the baud code 6 among them.
        expected << started(kModulePort, kModuleRate) << QStringLiteral("收到: ")
                 << QStringLiteral("    00 03 0A 00 00 00 01 00 00 00 06 00 00 D6 F6")
                 << ended(kModulePort, kModuleRate, true) << QStringLiteral("检测完成!");
        QCOMPARE(rig.monitor().trimmed().split(QLatin1Char('\n')), expected);

        QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(ui.Combt->currentText(), QStringLiteral("19200"));
        QVERIFY(ui.Command1->isEnabled());
        QVERIFY(!window.comm()->PortOpen());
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
