// The trend over a real line: polls reach the virtual module and its readings are recorded,
// also across an adapter that vanishes and comes back.
#include <QDoubleSpinBox>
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

    // socat ends in the middle of a recording and comes back at the same path: the tool
    // reopens the line by itself, the polls in between are recorded as "no reply", and
    // polling and recording go on with the module's readings, all without a click.
    void aRecordingGoesOnAcrossAnUnplug() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 31.7 --ch2 -5.2 --module-temp 23.4")),
                 qPrintable(rig.module.errorString()));
        rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.csv"));
        rig.trendDialogs.recordingPath = path;

        rig.window().showTrendWindow();
        TrendWindow& trend = *rig.window().trendWindow();
        trend.findChild<QDoubleSpinBox*>(QStringLiteral("interval"))->setValue(0.5);
        trend.findChild<QPushButton*>(QStringLiteral("cmdRecord"))->click();
        QVERIFY(trend.isRecording());
        trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        const auto rowsWith = [&](const char* tail) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return -1;
            const QList<QByteArray> lines = file.readAll().split('\n');
            return int(std::count_if(lines.begin(), lines.end(),
                                     [&](const QByteArray& line) { return line.endsWith(tail); }));
        };
        constexpr const char* kReading = ",31.7,-5.2,23.4,";
        constexpr const char* kNoReply = ",,,,no reply";
        constexpr int kWaitMs = 20000;
        QVERIFY2(QTest::qWaitFor([&] { return rowsWith(kReading) >= 2; }, kWaitMs),
                 qPrintable(rig.trace()));

        rig.module.killSocat();
        QVERIFY2(QTest::qWaitFor([&] { return rowsWith(kNoReply) >= 3; }, kWaitMs),
                 qPrintable(rig.trace()));
        QVERIFY(trend.poller().isRunning());
        QVERIFY(trend.isRecording());
        const int readingsBefore = rowsWith(kReading);

        QVERIFY2(rig.module.restartSocat(), qPrintable(rig.module.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return rowsWith(kReading) >= readingsBefore + 3; }, kWaitMs),
                 qPrintable(rig.trace()));
        trend.findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        trend.findChild<QPushButton*>(QStringLiteral("cmdRecord"))->click();

        QCOMPARE(int(rig.monitor().count(QStringLiteral("串口已断开: COM1"))), 1);
        QCOMPARE(int(rig.monitor().count(QStringLiteral("串口已重新连接: COM1"))), 1);
        QVERIFY(rig.boxes.shown.isEmpty());
        // One header, then readings, the gap, and readings again, in that order.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> rows = file.readAll().split('\n');
        if (rows.last().isEmpty()) rows.removeLast();
        QCOMPARE(rows.first(), QByteArray("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note"));
        QCOMPARE(int(rows.count(QByteArray("time,ch1_c,ch2_c,module_c,note"))), 0);
        QString shape;
        for (const QByteArray& row : rows.mid(1)) {
            // A cycle cut in half by the loss keeps the reading it had, and is a gap too.
            const char kind = row.endsWith(kReading) ? 'v' : row.endsWith(",no reply") ? 'n' : '?';
            if (shape.isEmpty() || shape.back() != QLatin1Char(kind)) shape += QLatin1Char(kind);
        }
        qInfo("%lld rows: %d readings, %d gaps", qsizetype(rows.size() - 1), rowsWith(kReading),
              rowsWith(",no reply"));
        QVERIFY2(shape == QStringLiteral("vnv"), qPrintable(shape));
        // The gap is in the trend too: no value stands for the polls nobody answered.
        const auto& ch1 = trend.store().tenths(trend::Series::Ch1);
        QVERIFY(std::all_of(ch1.begin(), ch1.end(), [](std::int16_t v) {
            return v == 317 || v == trend::TrendStore::kGap;
        }));
    }
};

static TestRegistration<tst_TrendLine> registration;
#include "tst_Trend.moc"
