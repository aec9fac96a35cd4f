// The trend window shares the line with the panel: polls, clicks, replies, stopping, recording.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDevice>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "AppRig.h"
#include "Crc16.h"
#include "HexText.h"
#include "LineArbiter.h"
#include "ScriptedTrendDialogs.h"
#include "TestRegistry.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "cComm.h"

namespace {

constexpr std::uint8_t kRead = 0x03;
const QString kPollChannels = QStringLiteral("01 03 00 28 00 02 44 03");
const QString kPollModule = QStringLiteral("01 03 00 05 00 01 94 0B");

QString hexOf(const Bytes& frame) {
    return QString::fromStdString(codec::BytesToHex(frame));
}

// A window on COM1 at 9600 with station 1, over a module that answers every read from its
// registers. Each read moves the temperatures on by a tenth, so every answer is told apart.
struct TrendRig : AppRig {
    struct Write {
        std::int64_t atMs;
        QString frame;
        bool overlapped;  // an earlier answer was still unread or untaken
    };
    std::map<std::uint16_t, std::int16_t> registers{{0x28, 253}, {0x29, 301}, {0x05, 222}};
    bool answers = true;
    std::vector<Write> writes;
    ScriptedTrendDialogs dialogs;

    TrendRig() {
        serial.openable = {1};
        serial.onWrite = [this](int port, const Bytes& frame) { moduleHears(port, frame); };
        trendDialogs = &dialogs;
        load();
        window->ui().Combt->setCurrentIndex(5);
        openPort(1);
        window->ui().Slaveaddr->setText("1");
        click("Command23");
    }

    void moduleHears(int port, const Bytes& frame) {
        const bool busy = serial.pendingReads(port) > 0 || window->comm()->DataLen() > 0;
        writes.push_back({time.nowMs(), hexOf(frame), busy});
        if (!answers || frame.size() != 8 || frame[1] != kRead) return;
        const std::uint16_t first = std::uint16_t(frame[2] << 8 | frame[3]);
        const int count = frame[5];
        Bytes reply{frame[0], kRead, std::uint8_t(2 * count)};
        for (int i = 0; i < count; ++i) {
            std::int16_t& value = registers[std::uint16_t(first + i)];
            reply.push_back(std::uint8_t(std::uint16_t(value) >> 8));
            reply.push_back(std::uint8_t(value & 0xFF));
            if (value != -2048) ++value;
        }
        serial.queueRead(port, codec::appendCRC(reply));
    }

    TrendWindow& trend() {
        window->showTrendWindow();
        return *window->trendWindow();
    }
    template <typename T>
    T* inTrend(const char* name) {
        return trend().findChild<T*>(QString::fromLatin1(name));
    }
    void clickTrend(const char* name) { inTrend<QPushButton>(name)->click(); }
    bool polling() { return trend().poller().isRunning(); }
    int framesLike(const QString& frame) const {
        return int(std::count_if(writes.begin(), writes.end(),
                                 [&](const Write& w) { return w.frame == frame; }));
    }
    bool anyOverlap() const {
        return std::any_of(writes.begin(), writes.end(),
                           [](const Write& w) { return w.overlapped; });
    }
};

}  // namespace

class tst_Trend : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void oneWindowThatOpeningAgainRaises() {
        TrendRig rig;
        TrendWindow* first = &rig.trend();
        QCOMPARE(&rig.trend(), first);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->value(), 1.0);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->minimum(), 0.5);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->maximum(), 3600.0);
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->shortcut(), QKeySequence(Qt::Key_F5));
        QVERIFY(!rig.inTrend<QCheckBox>("chkMonitorFrames")->isChecked());
    }

    // "实时曲线…" in the menu opens the trend window; triggered again, while the window is open
    // or after it was closed, it brings back that same window instead of a second one.
    void theMenuActionShowsTheOneTrendWindow() {
        TrendRig rig;
        QVERIFY(!rig.window->trendWindow());
        QAction* action = rig.window->menu().actionTrend;
        action->trigger();
        QPointer<TrendWindow> first = rig.window->trendWindow();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        action->trigger();
        QCOMPARE(rig.window->trendWindow(), first.data());
        QVERIFY(first->isVisible());
        first->close();
        QVERIFY(first);
        QVERIFY(!first->isVisible());
        action->trigger();
        QCOMPARE(rig.window->trendWindow(), first.data());
        QVERIFY(first->isVisible());
        QCOMPARE(rig.window->findChildren<TrendWindow*>().size(), 1);
    }

    void eachCycleReadsTheChannelsThenTheModuleOfTheNamedStation() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        QVERIFY(rig.polling());
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->text(), QStringLiteral("停止"));
        // Each read takes the frame gap and the panel's 300 ms reply wait: a cycle is a second.
        rig.time.advance(1001);
        QCOMPARE(int(rig.writes.size()), 3);
        QCOMPARE(rig.writes[0].frame, kPollChannels);
        QCOMPARE(rig.writes[1].frame, kPollModule);
        const auto& store = rig.trend().store();
        QCOMPARE(int(store.size()), 1);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), std::int16_t(253));
        QCOMPARE(store.tenths(trend::Series::Ch2).back(), std::int16_t(301));
        QCOMPARE(store.tenths(trend::Series::Module).back(), std::int16_t(222));
        // The next cycle asks the station the panel names now.
        QCOMPARE(rig.writes[2].frame, kPollChannels);
        rig.window->ui().Slaveaddr->setText("2");
        rig.time.advance(1000);
        QCOMPARE(rig.writes[3].frame, QStringLiteral("02 03 00 05 00 01 94 38"));
        QVERIFY(!rig.anyOverlap());
        // Nothing of this reached the panel's fields or its monitor.
        QCOMPARE(rig.edit("CH1")->text(), QString());
        QVERIFY(!rig.monitor().contains(QStringLiteral("发送")));
    }

    void aClickDuringAPollGoesRightAfterItsReplyAndEachReplyToItsReader() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(60);  // the poll's answer is in, not yet taken
        QCOMPARE(int(rig.writes.size()), 1);
        rig.click("Command8");
        QCOMPARE(int(rig.writes.size()), 1);  // held
        // The poll's reply is taken 300 ms after the frame ends; the click goes in that moment.
        std::int64_t taken = -1;
        connect(&rig.trend().arbiter(), &LineArbiter::pollReply, &rig.trend(),
                [&] { taken = rig.time.nowMs(); });
        rig.time.advance(600);
        QVERIFY(taken > 0);
        QVERIFY(rig.writes.size() >= 2);
        QCOMPARE(rig.writes[1].frame, QStringLiteral("01 03 00 28 00 01 04 02"));
        QCOMPARE(rig.writes[1].atMs, taken);
        rig.time.advance(1500);
        // The poll read 25.3 and 30.1; the click's read came after, so CH1 got 25.4.
        QCOMPARE(rig.edit("CH1")->text(), QStringLiteral("25.4"));
        QCOMPARE(rig.trend().store().tenths(trend::Series::Ch1).front(), std::int16_t(253));
        // The module read waited for the panel's answer; no request ever overlapped another.
        QCOMPARE(rig.writes[2].frame, kPollModule);
        QVERIFY(!rig.anyOverlap());
        QCOMPARE(rig.trend().store().tenths(trend::Series::Module).front(), std::int16_t(222));
    }

    void aPollWaitsForThePanelsRequest() {
        TrendRig rig;
        rig.trend();
        rig.click("Command12");
        rig.clickTrend("cmdStartStop");
        QCOMPARE(int(rig.writes.size()), 1);
        rig.time.advance(3000);
        QVERIFY(rig.writes.size() >= 3);
        QCOMPARE(rig.writes[1].frame, kPollChannels);
        QVERIFY(!rig.anyOverlap());
        QCOMPARE(rig.edit("CH1")->text(), QStringLiteral("25.3"));
        QCOMPARE(rig.edit("CH2")->text(), QStringLiteral("30.1"));
        QCOMPARE(rig.trend().store().tenths(trend::Series::Ch1).front(), std::int16_t(254));
    }

    void aSilentModuleLeavesGapsAndNeverBlocksTheButtons() {
        TrendRig rig;
        rig.answers = false;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(100);
        rig.click("Command8");
        rig.time.advance(LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.writes[1].frame, QStringLiteral("01 03 00 28 00 01 04 02"));
        QVERIFY(rig.writes[1].atMs <= LineArbiter::kPollReplyWaitMs);
        rig.time.advance(6000);
        const auto& store = rig.trend().store();
        QVERIFY(store.size() >= 2);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), trend::TrendStore::kGap);
        QCOMPARE(store.tenths(trend::Series::Module).back(), trend::TrendStore::kGap);
        QVERIFY(rig.inTrend<QLabel>("statusLine")->text().contains(QStringLiteral("no reply")));
    }

    // An address the panel could not send to is the cause, not a silent module; polling
    // goes on and asks as soon as the address is usable.
    void anUnusableAddressIsNamedAndNothingIsSent_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("past 255") << "300";
        QTest::newRow("not a number") << "abc";
    }
    void anUnusableAddressIsNamedAndNothingIsSent() {
        QFETCH(QString, address);
        TrendRig rig;
        rig.window->ui().Slaveaddr->setText(address);
        const std::size_t writesBefore = rig.writes.size();
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2500);
        QCOMPARE(rig.writes.size(), writesBefore);
        const auto& store = rig.trend().store();
        QCOMPARE(int(store.size()), 3);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), trend::TrendStore::kGap);
        QCOMPARE(store.tenths(trend::Series::Module).back(), trend::TrendStore::kGap);
        const QString status = rig.inTrend<QLabel>("statusLine")->text();
        QVERIFY2(status.contains(QStringLiteral("no station address")), qPrintable(status));
        QVERIFY2(!status.contains(QStringLiteral("no reply")), qPrintable(status));
        QVERIFY(rig.polling());
        QVERIFY(rig.boxes.shown.isEmpty());

        rig.window->ui().Slaveaddr->setText("1");
        rig.time.advance(1000);
        QCOMPARE(rig.writes.at(writesBefore).frame, kPollChannels);
        rig.time.advance(1000);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), std::int16_t(253));
    }

    void stoppingClosingAndScanningHaltPolling_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("停止") << "cmdStartStop";
        QTest::newRow("关闭") << "cmdClosePort";
        QTest::newRow("自动查找") << "Command1";
    }

    void stoppingClosingAndScanningHaltPolling() {
        QFETCH(QString, how);
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2200);
        if (how == "cmdStartStop")
            rig.clickTrend("cmdStartStop");
        else
            rig.click(qPrintable(how));
        QVERIFY(!rig.polling());
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->text(), QStringLiteral("开始"));
        const int polls = rig.framesLike(kPollChannels);
        rig.time.advance(60000);
        QCOMPARE(rig.framesLike(kPollChannels), polls);
        QCOMPARE(rig.framesLike(kPollModule) <= polls, true);
    }

    void startWithThePortClosedShowsThePanelsBox() {
        TrendRig rig;
        rig.click("cmdClosePort");
        rig.clickTrend("cmdStartStop");
        QVERIFY(!rig.polling());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown.back().text, QStringLiteral("串口未打开!"));
        QVERIFY(rig.writes.empty());
    }

    void pollFramesReachTheMonitorOnlyWhenAskedTo() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(1500);
        QVERIFY(!rig.monitor().contains(QStringLiteral("01 03 00 28 00 02")));
        rig.inTrend<QCheckBox>("chkMonitorFrames")->setChecked(true);
        rig.time.advance(1000);
        QVERIFY(rig.monitor().contains(QStringLiteral("发送: \n01 03 00 28 00 02 44 03")));
        QVERIFY(rig.monitor().contains(QStringLiteral("接收: \n01 03 04")));
    }

    // Poll frames go to the monitor the way the panel's do, behind the time when stamps are on.
    void pollFramesCarryTheMonitorsTimeStamps() {
        TrendRig rig;
        rig.window->menu().actionTimestamps->trigger();
        rig.wallClock.set(QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7, 42)));
        rig.inTrend<QCheckBox>("chkMonitorFrames")->setChecked(true);
        rig.clickTrend("cmdStartStop");
        rig.time.advance(900);
        QVERIFY(rig.monitor().contains(QStringLiteral("09:05:07.042 发送: \n") + kPollChannels));
        QVERIFY(rig.monitor().contains(QStringLiteral("09:05:07.042 接收: \n01 03 04")));
    }

    // The same clicks and answers give the same frames, fields, log and timers whether the
    // trend window was never opened, is open, or polled and stopped.
    void withTheTrendStoppedEverythingIsAsWithoutIt_data() {
        QTest::addColumn<int>("trendUse");
        QTest::newRow("open, never started") << 1;
        QTest::newRow("started and stopped") << 2;
    }

    void withTheTrendStoppedEverythingIsAsWithoutIt() {
        QFETCH(int, trendUse);
        TrendRig plain;
        TrendRig withTrend;
        withTrend.trend();
        if (trendUse == 2) {
            withTrend.clickTrend("cmdStartStop");
            withTrend.time.advance(3100);
            withTrend.clickTrend("cmdStartStop");
            withTrend.time.advance(2000);
        }
        plain.time.set(withTrend.time.nowMs());
        withTrend.click("Command23");
        withTrend.registers = plain.registers;
        const std::size_t before = withTrend.writes.size();
        const auto script = [](TrendRig& rig) {
            for (const char* button :
                 {"Command8", "Command12", "Command25", "Command20", "Command2"}) {
                rig.click(button);
                rig.time.advance(120);
            }
            rig.time.advance(700);
            rig.click("Command9");
            rig.time.advance(1000);
        };
        script(plain);
        script(withTrend);
        QCOMPARE(withTrend.writes.size() - before, plain.writes.size());
        for (std::size_t i = 0; i < plain.writes.size(); ++i) {
            QCOMPARE(withTrend.writes[before + i].frame, plain.writes[i].frame);
            QCOMPARE(withTrend.writes[before + i].atMs - withTrend.writes[before].atMs,
                     plain.writes[i].atMs - plain.writes[0].atMs);
        }
        QCOMPARE(withTrend.monitor(), plain.monitor());
        for (const char* field : {"CH1", "CH2", "NtcTemp", "fhGPRSaddr", "just1"})
            QCOMPARE(withTrend.edit(field)->text(), plain.edit(field)->text());
        QCOMPARE(withTrend.window->ReqMode(), plain.window->ReqMode());
        QCOMPARE(withTrend.window->timer1()->interval(), plain.window->timer1()->interval());
        QCOMPARE(withTrend.window->timer1()->isEnabled(), plain.window->timer1()->isEnabled());
        QCOMPARE(withTrend.window->timerPCComm()->isEnabled(),
                 plain.window->timerPCComm()->isEnabled());
    }

    void recordingAsksAboutAnExistingFile_data() {
        QTest::addColumn<QByteArray>("existing");  // empty: no such file
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<int>("headers");
        QTest::addColumn<bool>("oldKept");
        const QByteArray old = QByteArrayLiteral(
            "\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n2026-01-01T00:00:00.000+00:00,1.0,,,\n");
        const int append = int(TrendDialogs::ExistingFile::Append);
        const int replace = int(TrendDialogs::ExistingFile::Replace);
        const int cancel = int(TrendDialogs::ExistingFile::Cancel);
        QTest::newRow("new file") << QByteArray() << cancel << false << true << 1 << false;
        QTest::newRow("append") << old << append << true << true << 1 << true;
        QTest::newRow("replace") << old << replace << true << true << 1 << false;
        QTest::newRow("cancel") << old << cancel << true << false << 1 << true;
    }

    void recordingAsksAboutAnExistingFile() {
        QFETCH(QByteArray, existing);
        QFETCH(int, answer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("温度.csv"));
        if (!existing.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(existing);
        }
        TrendRig rig;
        rig.dialogs.recordingPath = path;
        rig.dialogs.existing = TrendDialogs::ExistingFile(answer);
        rig.clickTrend("cmdRecord");
        QTEST(!rig.dialogs.asked.isEmpty(), "asked");
        QTEST(rig.trend().isRecording(), "recording");
        rig.registers[0x29] = -2048;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(3001);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QTEST(int(text.count("time,ch1_c,ch2_c,module_c,note")), "headers");
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));
        QTEST(text.contains("2026-01-01"), "oldKept");
        QFETCH(bool, recording);
        if (recording) {
            QCOMPARE(int(text.count("ch2 sensor error")), 3);
            QVERIFY(text.contains(",25.3,,22.2,ch2 sensor error\n"));
        }
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void aFailingFileStopsTheRecordingAndPollingGoesOn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder") << "missing/t.csv"
                                        << "";
        QTest::newRow("read-only folder") << "readonly/t.csv"
                                          << "";
        QTest::newRow("full disk") << "/dev/full"
                                   << "";
    }

    void aFailingFileStopsTheRecordingAndPollingGoesOn() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        if (path.startsWith("readonly")) {
            QVERIFY(QDir(dir.path()).mkdir("readonly"));
            QFile::setPermissions(dir.filePath("readonly"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            path = dir.filePath(path);
            if (QFile(path).open(QIODevice::WriteOnly))
                QSKIP("running as a user that writes anywhere");
        } else if (path.startsWith("missing")) {
            path = dir.filePath(path);
        } else if (!QFile::exists(path)) {
            QSKIP("no /dev/full here");
        }
        TrendRig rig;
        rig.dialogs.recordingPath = path;
        rig.dialogs.existing = TrendDialogs::ExistingFile::Append;
        rig.clickTrend("cmdStartStop");
        rig.clickTrend("cmdRecord");
        rig.time.advance(2999);
        QVERIFY(!rig.trend().isRecording());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QVERIFY2(rig.boxes.shown[0].text.contains(path), qPrintable(rig.boxes.shown[0].text));
        QCOMPARE(rig.inTrend<QPushButton>("cmdRecord")->text(), QStringLiteral("记录到文件…"));
        QVERIFY(rig.polling());
        QVERIFY(rig.trend().store().size() >= 2);
    }
};

static TestRegistration<tst_Trend> registration;
#include "tst_Trend.moc"
