// 载入模块配置… with a profile that moves the module to another station and rate: the window
// writes it, restarts the module, reopens its port at the new rate, asks the new station and
// reads back there, against the virtual module on a pty pair.
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "Hex.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "TrendPoller.h"
#include "TrendWindow.h"

namespace {

// Reading the module, three writes with their read-backs, the restart, the module coming up
// and the reads at the new settings, each about half a second, with room for a loaded machine.
constexpr int kLoadWaitMs = 60000;
constexpr double kTrendIntervalS = 0.5;
constexpr int kTrendTurnsWaitMs = 10000;

QString cell(const QTableWidget* table, const QString& key, int column) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text().contains('(' + key + ')'))
            return table->item(row, column)->text();
    return QStringLiteral("<no row %1>").arg(key);
}

}  // namespace

class tst_CommissionRelink : public QObject {
    Q_OBJECT

private slots:
    void followsTheModuleToItsNewStationAndRate() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ToolRig rig;
        QVERIFY2(rig.startOpen(simArgs("--hold --ch1 25.3"), 9600), qPrintable(rig.errorString()));
        const QString logPath = dir.filePath(QStringLiteral("commissioning.jsonl"));
        ToolRig::appSettings().setCommissioningLog(logPath);
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        // A running trend follows the module too.
        rig.window().showTrendWindow();
        TrendWindow* trend = rig.window().trendWindow();
        trend->findChild<QDoubleSpinBox*>(QStringLiteral("interval"))->setValue(kTrendIntervalS);
        trend->findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        QVERIFY(trend->poller().isRunning());
        QFile profile(dir.filePath(QStringLiteral("moved.json")));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write(R"({"format": 1, "offset1": 0.4, "station": 5, "baud": 19200})");
        profile.close();
        rig.files.openAnswer = profile.fileName();
        rig.boxes.answer = true;

        rig.window().menu().actionLoadProfile->trigger();
        auto* dialog = rig.find<QDialog>(QStringLiteral("profileLoadDialog"));
        QVERIFY(dialog);
        auto* write = dialog->findChild<QPushButton*>(QStringLiteral("profileWrite"));
        QVERIFY2(QTest::qWaitFor([&] { return write->isEnabled(); }, kLoadWaitMs),
                 qPrintable(rig.trace()));
        write->click();
        QCOMPARE(rig.boxes.asked.size(), 1);
        // The load appends its record when it ends.
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(logPath).size() > 0; }, kLoadWaitMs),
                 qPrintable(rig.trace()));

        // Written at station 1, the restart there, then asked at station 5.
        QVERIFY2(rig.moduleReceived(hexText(withCrc("01 06 00 01 00 05"))),
                 qPrintable(rig.trace()));
        QVERIFY2(rig.moduleReceived(QStringLiteral("01 06 00 25 A5 5A 63 6A")),
                 qPrintable(rig.trace()));
        QVERIFY2(rig.module.waitForLog(QStringLiteral("05 03 00 03 00 01")),
                 qPrintable(rig.trace()));
        QVERIFY(rig.window().comm()->PortOpen());
        QCOMPARE(rig.shown(QStringLiteral("Combt")), QStringLiteral("19200"));
        QCOMPARE(rig.shown(QStringLiteral("Slaveaddr")), QStringLiteral("5"));

        const auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("profileTable"));
        QCOMPARE(cell(table, "station", 4), QStringLiteral("5 (重启后读回)"));
        QCOMPARE(cell(table, "baud", 4), QStringLiteral("19200 bit/s (重启后读回)"));
        QCOMPARE(cell(table, "offset1", 4), QStringLiteral("0.4 °C (重启后读回)"));
        const QString status = dialog->findChild<QLabel*>(QStringLiteral("profileStatus"))->text();
        QVERIFY2(status.contains(QStringLiteral("在新设置下读回一致")), qPrintable(status));

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(record[QStringLiteral("verdict")].toString(), QStringLiteral("ok"));
        QCOMPARE(record[QStringLiteral("station")].toInt(), 1);
        QCOMPARE(record[QStringLiteral("new_station")].toInt(), 5);
        QCOMPARE(record[QStringLiteral("read_back")].toObject()[QStringLiteral("baud")].toInt(),
                 19200);

        // The trend and the panel go on at the new settings.
        QVERIFY(trend->poller().isRunning());
        const int repliesThere = trend->poller().counts().replies;
        QVERIFY2(
            QTest::qWaitFor([&] { return trend->poller().counts().replies >= repliesThere + 2; },
                            kTrendTurnsWaitMs),
            qPrintable(rig.trace()));
        dialog->close();
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.7"));  // 25.3 and the offset
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_CommissionRelink> commissionRelink;

#include "tst_CommissionRelink.moc"
