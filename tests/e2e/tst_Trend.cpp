// The trend over a real line: polls reach the virtual module and its readings are recorded.
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "TestRegistry.h"
#include "ToolRig.h"
#include "TrendPoller.h"
#include "TrendStore.h"
#include "TrendWindow.h"

class tst_TrendLine : public QObject {
    Q_OBJECT

private slots:
    void aTrendRunRecordsTheModulesReadings() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 31.7 --open-channel 2 --module-temp 23.4")),
                 qPrintable(rig.module.errorString()));
        rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.csv"));
        rig.trendDialogs.recordingPath = path;

        rig.window().showTrendWindow();
        TrendWindow& trend = *rig.window().trendWindow();
        trend.findChild<QPushButton*>(QStringLiteral("cmdRecord"))->click();
        QVERIFY(trend.isRecording());
        trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        QVERIFY(trend.poller().isRunning());
        constexpr int kSamples = 4;
        constexpr int kWaitMs = 20000;
        QVERIFY2(QTest::qWaitFor([&] { return trend.store().size() >= kSamples; }, kWaitMs),
                 qPrintable(rig.trace()));
        // A click in the middle of it is answered as always.
        QVERIFY2(rig.request("Command25"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("NtcTemp")), QStringLiteral("23.4"));
        trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        trend.findChild<QPushButton*>(QStringLiteral("cmdRecord"))->click();

        QVERIFY(rig.moduleReceived(QStringLiteral("01 03 00 28 00 02 44 03")));
        QVERIFY(rig.moduleReceived(QStringLiteral("01 03 00 05 00 01 94 0B")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.size() >= kSamples + 1);
        for (int i = 1; i < kSamples + 1; ++i)
            QVERIFY2(lines[i].endsWith(",31.7,,23.4,ch2 sensor error"), lines[i].constData());
        const auto& ch1 = trend.store().tenths(trend::Series::Ch1);
        QVERIFY(std::all_of(ch1.begin(), ch1.end(), [](std::int16_t v) { return v == 317; }));
    }
};

static TestRegistration<tst_TrendLine> registration;
#include "tst_Trend.moc"
