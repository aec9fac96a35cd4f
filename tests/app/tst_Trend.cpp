// The trend window shares the line with the panel: polls, clicks, replies, stopping, recording.
#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>
#include <QXYSeries>
#include <map>

#include "AppRig.h"
#include "Crc16.h"
#include "Hex.h"
#include "LineArbiter.h"
#include "ScriptedTrendDialogs.h"
#include "TestRegistry.h"
#include "TrendCsvViewer.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "UiFont.h"
#include "WindowPlacement.h"
#include "cComm.h"

namespace {

// Runs the trend window and the panel together on one fake serial line and checks who may send
// when, whose answer is whose, and what ends up in the history, the chart and the files. A click
// or a poll reaches the fake port, moduleHears() logs it and queues an answer from the registers,
// and the answer is taken as the test advances the clock. The registers move on with each read, so
// a value also tells which request fetched it. Settings that the window loads have to be stored
// before a TrendRig is built.
constexpr std::uint8_t kRead = 0x03;
// Station 1, function 03, first register 0x0028, two registers, then the checksum. One request
// fetches CH1 and CH2 together, so both values of a sample come from the same answer.
const QString kPollChannels = QStringLiteral("01 03 00 28 00 02 44 03");
// One register from 0x0005, the module temperature. It is the second step of a poll cycle, sent
// after the channels have been answered or given up.
const QString kPollModule = QStringLiteral("01 03 00 05 00 01 94 0B");

// A window on COM1 at 9600 with station 1, over a module that answers every read from its
// registers. Each read moves the temperatures on by a tenth, so every answer is told apart.
struct TrendRig : AppRig {
    // One entry for each frame that reaches the port, in the order of sending. Requests that are
    // held back do not appear until they go, so the size of the list tells whether something was
    // really sent.
    struct Write {
        std::int64_t atMs;
        QString frame;
        bool overlapped;  // an earlier answer was still unread or untaken
    };
    // Tenths of a degree by register address: 253 is 25.3 °C for CH1, 301 is 30.1 °C for CH2 and
    // 222 is 22.2 °C for the module. Reading an address that is not listed adds it with the value
    // 0.
    std::map<std::uint16_t, std::int16_t> registers{{0x28, 253}, {0x29, 301}, {0x05, 222}};
    // False makes the module silent. Its requests are still logged in writes, and a test can queue
    // answers of its own instead.
    bool answers = true;
    std::vector<Write> writes;
    ScriptedTrendDialogs dialogs;

    // The order matters. The openable port, the write callback and the dialogs have to be in place
    // before load() builds the window, and the rate has to be chosen before the port is opened
    // with it. The station address makes the panel's and the trend's requests go to station 1.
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
        // Looked at before the answer to this frame is queued, otherwise each request would count
        // as overlapping its own answer. Bytes still in the port or still in the comm object both
        // mean that an earlier exchange is not finished.
        const bool busy = serial.pendingReads(port) > 0 || window->comm()->DataLen() > 0;
        writes.push_back({time.nowMs(), hexText(frame), busy});
        // A read request is 8 bytes: station, function, two for the first register, two for the
        // count and two for the checksum. Other frames are logged and get no answer.
        if (!answers || frame.size() != 8 || frame[1] != kRead) return;
        // The first register comes high byte first, so 00 28 gives 0x0028. Of the count the low
        // byte is enough here, since the answer states its length in a single byte.
        const std::uint16_t first = std::uint16_t(frame[2] << 8 | frame[3]);
        const int count = frame[5];
        // The station is echoed as it was asked, so the module answers under whatever address the
        // panel names. For the channels the answer starts 01 03 04 00 FD 01 2D, as 253 is 0x00FD
        // and 301 is 0x012D.
        Bytes reply{frame[0], kRead, std::uint8_t(2 * count)};
        for (int i = 0; i < count; ++i) {
            // A reference into the map, so that the step at the end of the loop is kept for the
            // next read.
            std::int16_t& value = registers[std::uint16_t(first + i)];
            reply.push_back(std::uint8_t(std::uint16_t(value) >> 8));
            reply.push_back(std::uint8_t(value & 0xFF));
            // Counted on after the value was put in the answer, so the first read gives the
            // starting value and the next one a tenth more. -2048 marks a failed sensor and has to
            // stay as it is to be read as one again.
            if (value != -2048) ++value;
        }
        serial.queueRead(port, codec::appendCRC(reply));
    }

    // Shows the window on each call, and inTrend(), clickTrend() and polling() come through here
    // as well. A test that closes the window and then asks whether it is visible must keep the
    // reference from before, or its own question would open the window again.
    TrendWindow& trend() {
        window->showTrendWindow();
        return *window->trendWindow();
    }
    // Looks the child up by its object name and type. A name or type that does not match gives a
    // null pointer, which the callers use without a check.
    template <typename T>
    T* inTrend(const char* name) {
        return trend().findChild<T*>(QString::fromLatin1(name));
    }
    void clickTrend(const char* name) { inTrend<QPushButton>(name)->click(); }
    bool polling() { return trend().poller().isRunning(); }
    // Counts exact matches of the whole frame text, checksum included, so a request to another
    // station or with another register count is not counted.
    int framesLike(const QString& frame) const {
        return int(std::count_if(writes.begin(), writes.end(),
                                 [&](const Write& w) { return w.frame == frame; }));
    }
    // True if even one request went out while an earlier answer was waiting to be read or taken.
    // This is how the tests check that panel and trend take turns on the line.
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
    // Runs before each test and data row, ahead of the rigs built inside them. A test that builds
    // two rigs in a row still passes settings from the first to the second, because nothing is
    // cleared in between.
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void oneWindowThatOpeningAgainRaises() {
        TrendRig rig;
        TrendWindow* first = &rig.trend();
        // Compares addresses: the second call has to give back the same object, not an equal one.
        QCOMPARE(&rig.trend(), first);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->value(), 1.0);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->minimum(), 0.5);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->maximum(), 3600.0);
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->shortcut(), QKeySequence(Qt::Key_F5));
        QVERIFY(!rig.inTrend<QCheckBox>("chkMonitorFrames")->isChecked());
        // In the panel's face.
        QCOMPARE(first->font().family(), songFont(9).family());
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->font().family(), songFont(9).family());
    }

    // "实时曲线…" in the menu opens the trend window; triggered again, while the window is open
    // or after it was closed, it brings back that same window instead of a second one.
    void theMenuActionShowsTheOneTrendWindow() {
        TrendRig rig;
        // The window is made at the first request, so before the menu is used there is none.
        QVERIFY(!rig.window->trendWindow());
        QAction* action = rig.window->menu().actionTrend;
        action->trigger();
        // A QPointer turns null when its object is deleted. It can therefore tell a window that
        // closing merely hid from one that closing destroyed.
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
        // Counts the windows themselves, since a second one could exist without trendWindow()
        // returning it.
        QCOMPARE(rig.window->findChildren<TrendWindow*>().size(), 1);
    }

    // [Line] TurnaroundMs holds each request of the panel and of the trend that long before it
    // goes; a request still held when the port closes never goes.
    void turnaroundHoldsClicksAndPolls() {
        constexpr int kTurnaroundMs = 40;
        {
            const auto settings = AppRig::settings();
            // Stored before the rig below is built, as its constructor loads the main window.
            settings->setValue(QStringLiteral("Line/TurnaroundMs"), QString::number(kTurnaroundMs));
        }
        TrendRig rig;
        const std::int64_t clicked = rig.time.nowMs();
        rig.click("Command8");
        // One millisecond short of the pause nothing may have gone; the next millisecond sends the
        // request. Both sides of the limit are checked, so a pause that is too short fails as well
        // as one that is too long.
        rig.time.advance(kTurnaroundMs - 1);
        QVERIFY(rig.writes.empty());
        rig.time.advance(1);
        QCOMPARE(int(rig.writes.size()), 1);
        QCOMPARE(rig.writes[0].atMs, clicked + kTurnaroundMs);
        // Lets the answer come in and be taken, so that the line is free when polling starts and
        // the first poll waits for the pause alone.
        rig.time.advance(1000);
        QVERIFY(!rig.edit("CH1")->text().isEmpty());  // the click's answer was taken

        const std::int64_t started = rig.time.nowMs();
        rig.clickTrend("cmdStartStop");
        // The first poll is held like a click, so starting adds no frame yet.
        QCOMPARE(int(rig.writes.size()), 1);
        // The cycle started at 0 sends the channels at 40 ms, and the module read follows at least
        // 40 ms after that. The next cycle, due at 1000 ms, is itself held for 40 ms, so a single
        // sample is stored by 1001.
        rig.time.advance(1001);
        QVERIFY(rig.writes.size() >= 3);
        QCOMPARE(rig.writes[1].frame, kPollChannels);
        QCOMPARE(rig.writes[1].atMs, started + kTurnaroundMs);
        QCOMPARE(rig.writes[2].frame, kPollModule);
        QVERIFY(rig.writes[2].atMs - rig.writes[1].atMs >= kTurnaroundMs);
        QCOMPARE(int(rig.trend().store().size()), 1);
        QVERIFY(!rig.anyOverlap());
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2000);

        const std::size_t before = rig.writes.size();
        // The port is closed within the 40 ms in which the request is held. It must be dropped
        // then, not sent late or sent when the port is opened again.
        rig.click("Command8");
        rig.click("cmdClosePort");
        rig.time.advance(1000);
        QCOMPARE(rig.writes.size(), before);
        // The count of calls at the port agrees with the frames logged, so not even a failed
        // attempt to write was made.
        QVERIFY(rig.serial.callsOf("sio_write").size() == int(before));
    }

    // The poll's wait counts from the request handed over: the longest pause still leaves it
    // the whole wait once the request is on the line.
    void longestTurnaroundLeavesThePollItsWait() {
        {
            const auto settings = AppRig::settings();
            settings->setValue(QStringLiteral("Line/TurnaroundMs"), QStringLiteral("1000"));
        }
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        // The first request goes at 1000 ms and the second at least another 1000 ms after its
        // answer was taken, so 2500 ms see two requests and their answers but not a third. A wait
        // that began at the end of the cycle's start instead of the handover would show up as a
        // timeout.
        rig.time.advance(2500);
        QCOMPARE(rig.writes.size(), std::size_t(2));
        QCOMPARE(rig.trend().poller().counts().timeouts, 0);
        QCOMPARE(rig.trend().poller().counts().replies, 2);
        QCOMPARE(int(rig.trend().store().size()), 1);
    }

    // Starting sends the first channels request at once. By 1001 ms the first cycle has finished
    // and the second has sent its channels request, which makes three frames but one stored
    // sample.
    void eachCycleReadsTheChannelsThenTheModuleOfTheNamedStation() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        QVERIFY(rig.polling());
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->text(), QStringLiteral("停止"));
        // Each read is taken at the receive poll that completes it: the cycle is done long
        // before the next one a second later.
        rig.time.advance(1001);
        QCOMPARE(int(rig.writes.size()), 3);
        QCOMPARE(rig.writes[0].frame, kPollChannels);
        QCOMPARE(rig.writes[1].frame, kPollModule);
        const auto& store = rig.trend().store();
        QCOMPARE(int(store.size()), 1);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), std::int16_t(253));
        QCOMPARE(store.tenths(trend::Series::Ch2).back(), std::int16_t(301));
        QCOMPARE(store.tenths(trend::Series::Module).back(), std::int16_t(222));
        // A cycle asks the station the panel named when it began, both steps, so that no
        // sample mixes two modules; the next cycle asks the station the panel names now.
        QCOMPARE(rig.writes[2].frame, kPollChannels);
        // The address changes while the second cycle waits for its channels. Its module read must
        // still go to station 1, and the third cycle is the first to ask station 2.
        rig.window->ui().Slaveaddr->setText("2");
        rig.time.advance(1000);
        QVERIFY(rig.writes.size() >= 5);
        QCOMPARE(rig.writes[3].frame, kPollModule);
        QCOMPARE(rig.writes[4].frame, QStringLiteral("02 03 00 28 00 02 44 30"));
        QVERIFY(!rig.anyOverlap());
        // Nothing of this reached the panel's fields or its monitor.
        QCOMPARE(rig.edit("CH1")->text(), QString());
        QVERIFY(!rig.monitor().contains(QStringLiteral("发送")));
    }

    void aClickDuringAPollGoesRightAfterItsReplyAndEachReplyToItsReader() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        // The answer is queued as the request is written, but the window picks it up at its next
        // receive poll, so 10 ms later the poll still owns the line.
        rig.time.advance(10);  // the poll's answer is on its way, not yet read
        QCOMPARE(int(rig.writes.size()), 1);
        rig.click("Command8");
        QCOMPARE(int(rig.writes.size()), 1);  // held
        // The poll's reply is taken once it is whole; the click goes in that moment.
        std::int64_t taken = -1;
        connect(&rig.trend().arbiter(), &LineArbiter::pollReply, &rig.trend(), [&] {
            // Keeps the time of the first answer. Later polls raise the same signal and would
            // overwrite it.
            if (taken < 0) taken = rig.time.nowMs();
        });
        rig.time.advance(600);
        QVERIFY(taken > 0);
        QVERIFY(rig.writes.size() >= 2);
        // The click asks for one register from 0x0028, so it differs from the poll's frame and can
        // be recognised in the log.
        QCOMPARE(rig.writes[1].frame, QStringLiteral("01 03 00 28 00 01 04 02"));
        QCOMPARE(rig.writes[1].atMs, taken);
        rig.time.advance(1500);
        // The poll read 25.3 and 30.1; the click's read came after, so CH1 got 25.4.
        QCOMPARE(rig.edit("CH1")->text(), QStringLiteral("25.4"));
        // The first stored sample has the 25.3 of the poll. Had the answers been swapped, the
        // panel would show 25.3 and the history 25.4.
        QCOMPARE(rig.trend().store().tenths(trend::Series::Ch1).front(), std::int16_t(253));
        // The module read waited for the panel's answer; no request ever overlapped another.
        QCOMPARE(rig.writes[2].frame, kPollModule);
        QVERIFY(!rig.anyOverlap());
        QCOMPARE(rig.trend().store().tenths(trend::Series::Module).front(), std::int16_t(222));
    }

    // A poll's reply is taken at the receive poll that makes it whole by its own length and
    // CRC, without waiting for the line to fall silent or for the panel's reply time. What is
    // not a whole answer is still taken the panel's way, and counted as a bad frame.
    void aPollsReplyIsTakenTheMomentItIsWhole_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("takenAtMs");
        QTest::addColumn<int>("badFrames");
        // A whole answer for the channels: 25.3 and 30.1 in four data bytes, nine bytes with the
        // checksum. The rows below cut, spoil or lengthen this one frame.
        const Bytes whole = codec::appendCRC({0x01, kRead, 0x04, 0x00, 0xFD, 0x01, 0x2D});
        const QByteArray bytes(reinterpret_cast<const char*>(whole.data()),
                               qsizetype(whole.size()));
        QByteArray badCrc = bytes;
        // XOR with 0x55 changes the byte whatever it was, so the checksum is sure to be wrong.
        badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x55);
        // Receive polls run every 50 ms; a frame ends after more than 100 ms of silence, and
        // the panel takes a frame 300 ms after that.
        QTest::newRow("in one read") << QList<QByteArray>{bytes} << 50 << 0;
        // The first four bytes are read at 50 ms and the rest at 100 ms. The answer is whole at
        // the second read and is taken there.
        QTest::newRow("in two reads") << QList<QByteArray>{bytes.left(4), bytes.mid(4)} << 100 << 0;
        // Read at 50 ms. At 150 ms the silence is exactly 100 ms, which is not more than 100, so
        // the frame ends at the poll at 200 ms. The panel's 300 ms on top give 500.
        QTest::newRow("bad CRC") << QList<QByteArray>{badCrc} << 500 << 1;
        // The extra byte makes the data longer than the length the answer states, so it is not
        // whole by its own count and takes the same slow way as a bad checksum.
        QTest::newRow("a byte too many") << QList<QByteArray>{bytes + '\0'} << 500 << 1;
    }
    // The module is silenced, so the queued chunks are the sole answers. Each receive poll reads
    // one chunk, which is how the two-part answer is spread over two polls.
    void aPollsReplyIsTakenTheMomentItIsWhole() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, takenAtMs);
        QFETCH(int, badFrames);
        TrendRig rig;
        rig.answers = false;
        const std::int64_t start = rig.time.nowMs();
        std::int64_t taken = -1;
        // The signal also comes for a bad frame, so the same time check serves the good and the
        // bad rows.
        connect(&rig.trend().arbiter(), &LineArbiter::pollReply, &rig.trend(),
                [&] { taken = rig.time.nowMs() - start; });
        rig.clickTrend("cmdStartStop");
        for (const QByteArray& chunk : chunks)
            rig.serial.queueRead(1, Bytes(chunk.begin(), chunk.end()));
        rig.time.advance(600);
        QCOMPARE(int(taken), takenAtMs);
        QCOMPARE(rig.trend().poller().counts().badFrames, badFrames);
        // One answer comes in and is either good or bad, so the two counts add up to 1. The module
        // read that follows a good answer stays unanswered, but its wait has not run out by 600
        // ms.
        QCOMPARE(rig.trend().poller().counts().replies, 1 - badFrames);
        QCOMPARE(rig.trend().poller().counts().timeouts, 0);
        // Nothing of it reached the panel.
        QCOMPARE(rig.edit("CH1")->text(), QString());
    }

    // The reverse of a click during a poll: the panel's request is on the line first, and the poll
    // started in the same moment has to wait for the panel to take its answer.
    void aPollWaitsForThePanelsRequest() {
        TrendRig rig;
        rig.trend();
        rig.click("Command12");
        rig.clickTrend("cmdStartStop");
        // The one frame is the panel's. The poll has been started but is held.
        QCOMPARE(int(rig.writes.size()), 1);
        rig.time.advance(3000);
        QVERIFY(rig.writes.size() >= 3);
        QCOMPARE(rig.writes[1].frame, kPollChannels);
        QVERIFY(!rig.anyOverlap());
        QCOMPARE(rig.edit("CH1")->text(), QStringLiteral("25.3"));
        QCOMPARE(rig.edit("CH2")->text(), QStringLiteral("30.1"));
        // The panel's read moved the registers on, so the first poll finds 25.4 where the panel
        // got 25.3.
        QCOMPARE(rig.trend().store().tenths(trend::Series::Ch1).front(), std::int16_t(254));
    }

    // With no answer the poll gives up its turn after its reply wait, and the click that was held
    // during that wait goes next. The cycle still stores a sample, with gaps in place of the
    // values.
    void aSilentModuleLeavesGapsAndNeverBlocksTheButtons() {
        TrendRig rig;
        rig.answers = false;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(100);
        rig.click("Command8");
        // The click came 100 ms into the poll's wait. One full wait from there is past the poll's
        // own end, so the held request must have gone by now.
        rig.time.advance(LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.writes[1].frame, QStringLiteral("01 03 00 28 00 01 04 02"));
        QVERIFY(rig.writes[1].atMs <= LineArbiter::kPollReplyWaitMs);
        rig.time.advance(6000);
        const auto& store = rig.trend().store();
        // Silent cycles take longer than the interval, as both steps have to wait in vain. The
        // check therefore asks for at least two samples and not for a number that follows from one
        // second per cycle.
        QVERIFY(store.size() >= 2);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), trend::TrendStore::kGap);
        QCOMPARE(store.tenths(trend::Series::Module).back(), trend::TrendStore::kGap);
        QVERIFY(rig.inTrend<QLabel>("statusLine")->text().contains(QStringLiteral("无应答")));
    }

    // An address the panel could not send to is the cause, not a silent module; polling
    // goes on and asks as soon as the address is usable.
    void anUnusableAddressIsNamedAndNothingIsSent_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("past 255") << "300";
        QTest::newRow("not a number") << "abc";
    }
    // The cycles at 0, 1000 and 2000 ms each store a sample made of gaps without sending anything,
    // so the time axis goes on although no module was asked.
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
        QVERIFY2(status.contains(QStringLiteral("站地址不可用")), qPrintable(status));
        QVERIFY2(!status.contains(QStringLiteral("无应答")), qPrintable(status));
        QVERIFY(rig.polling());
        // A message box for each failed cycle would make the tool unusable while it polls, so the
        // status line alone carries the cause.
        QVERIFY(rig.boxes.shown.isEmpty());

        rig.window->ui().Slaveaddr->setText("1");
        // The address is looked at anew when a cycle begins. The cycle at 3000 ms can send again,
        // and it reads 25.3 because no earlier request moved the registers.
        rig.time.advance(1000);
        QCOMPARE(rig.writes.at(writesBefore).frame, kPollChannels);
        QCOMPARE(store.tenths(trend::Series::Ch1).back(), std::int16_t(253));
    }

    // The column holds the name of the button to press. The first one belongs to the trend window
    // and the other two to the panel.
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
        // The cycles at 0, 1000 and 2000 ms have all been answered by now, so polling is halted
        // between two cycles and not in the middle of one.
        rig.time.advance(2200);
        if (how == "cmdStartStop")
            rig.clickTrend("cmdStartStop");
        else
            rig.click(qPrintable(how));
        QVERIFY(!rig.polling());
        QCOMPARE(rig.inTrend<QPushButton>("cmdStartStop")->text(), QStringLiteral("开始"));
        // Taken away, polling says so where the last reading stood, and leaves a gap.
        const QString status = rig.inTrend<QLabel>("statusLine")->text();
        const auto& store = rig.trend().store();
        // The user's own stop leaves the last reading and its status as they are. When the port or
        // the line is taken away, the status names the reason and a gap keeps the curve from being
        // joined across the pause.
        if (how == "cmdStartStop") {
            QVERIFY2(status.contains(QStringLiteral("读数正常")), qPrintable(status));
        } else {
            QVERIFY2(status.contains(how == "cmdClosePort" ? QStringLiteral("串口已关闭, 轮询停止")
                                                           : QStringLiteral("自动查找, 轮询停止")),
                     qPrintable(status));
            QCOMPARE(store.tenths(trend::Series::Ch1).back(), trend::TrendStore::kGap);
        }
        const int polls = rig.framesLike(kPollChannels);
        rig.time.advance(60000);
        QCOMPARE(rig.framesLike(kPollChannels), polls);
        // A cycle reads the module after the channels, so there can be no more module reads than
        // channel reads. Even the last cycle must not send a late second step.
        QCOMPARE(rig.framesLike(kPollModule) <= polls, true);
    }

    // Closing the window while it polls or records asks whether to go on unseen; closing it
    // idle, or quitting the tool, asks nothing.
    void closingWhileBusyAsks_data() {
        // The answer is what the user would choose if asked, kept as an int and cast back to the
        // enum in the test. The last three columns say whether the question comes, whether the
        // window stays open and whether the work continues.
        QTest::addColumn<bool>("polling");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("stillShown");
        QTest::addColumn<bool>("goesOn");
        using B = TrendDialogs::BusyClose;
        // The scripted answer is Cancel, which would keep the window open. That it closes all the
        // same shows that nobody was asked.
        QTest::newRow("idle") << false << false << int(B::Cancel) << false << false << false;
        QTest::newRow("polling, in the background")
            << true << false << int(B::KeepInBackground) << true << false << true;
        QTest::newRow("recording, in the background")
            << true << true << int(B::KeepInBackground) << true << false << true;
        QTest::newRow("recording, stop") << true << true << int(B::Stop) << true << false << false;
        QTest::newRow("polling, cancel") << true << false << int(B::Cancel) << true << true << true;
        QTest::newRow("recording only, cancel")
            << false << true << int(B::Cancel) << true << true << true;
    }
    // Works on the reference taken here, because rig.trend() would show the window again and hide
    // the effect of closing it.
    void closingWhileBusyAsks() {
        QFETCH(bool, polling);
        QFETCH(bool, recording);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, stillShown);
        QFETCH(bool, goesOn);
        TrendRig rig;
        QTemporaryDir dir;
        TrendWindow& trend = rig.trend();
        if (recording) {
            rig.dialogs.recordingPath = dir.filePath(QStringLiteral("run.csv"));
            rig.clickTrend("cmdRecord");
        }
        if (polling) rig.clickTrend("cmdStartStop");
        rig.time.advance(1500);
        rig.dialogs.busyClose = TrendDialogs::BusyClose(answer);
        trend.close();
        QCOMPARE(rig.dialogs.busyAsked.size(), asked ? 1 : 0);
        // The dialog is told whether a recording runs, which is more than polling alone, as a
        // recording has a file that would end.
        if (asked) QCOMPARE(rig.dialogs.busyAsked.front(), recording);
        QCOMPARE(trend.isVisible(), stillShown);
        QCOMPARE(trend.poller().isRunning(), polling && goesOn);
        QCOMPARE(trend.isRecording(), recording && goesOn);
        const std::size_t samples = trend.store().size();
        rig.time.advance(2000);
        // Time goes on after the closing. The history has to grow just when polling was to
        // continue unseen; a recording without polling adds no samples.
        QCOMPARE(trend.store().size() > samples, polling && goesOn);

        // Quitting the tool closes it without a question, whatever runs.
        rig.window->close();
        // The number of questions is the same as before, so quitting added none, even in the rows
        // where work was still running.
        QCOMPARE(rig.dialogs.busyAsked.size(), asked ? 1 : 0);
    }

    void clearingAsksFirst() {
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2500);
        const std::size_t samples = rig.trend().store().size();
        QVERIFY(samples > 0);
        // A refusal leaves the samples alone. No time passes between the click and the comparison,
        // so the running poll cannot change the count.
        rig.dialogs.clearConfirmed = false;
        rig.clickTrend("cmdClear");
        QCOMPARE(rig.dialogs.clearAsked, 1);
        QCOMPARE(rig.trend().store().size(), samples);
        rig.dialogs.clearConfirmed = true;
        rig.clickTrend("cmdClear");
        QCOMPARE(rig.dialogs.clearAsked, 2);
        QVERIFY(rig.trend().store().empty());
        // Nothing to lose, nothing to ask.
        rig.clickTrend("cmdStartStop");
        // Polling was stopped straight after the history was emptied, with no time advanced, so no
        // new sample can have come in before this click.
        rig.clickTrend("cmdClear");
        QCOMPARE(rig.dialogs.clearAsked, 2);
    }

    // The history held in memory goes to a file in the recording's form, to the folder
    // chosen, with the filter's extension.
    void theHistoryIsExportedAsARecording() {
        // The cycles at 0, 1000 and 2000 ms give three rows. The first has the starting values
        // 25.3, 30.1 and 22.2, and two more reads of each register bring the third to 25.5, 30.3
        // and 22.4.
        TrendRig rig;
        QTemporaryDir dir;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2500);
        rig.clickTrend("cmdStartStop");
        rig.dialogs.exportPath = dir.filePath(QStringLiteral("history.csv"));
        rig.clickTrend("cmdExportHistory");
        QFile file(rig.dialogs.exportPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The text ends with a line break, so the split leaves an empty last part. That is the
        // final 1 in the row count below.
        const QList<QByteArray> rows = file.readAll().split('\n');
        // The three bytes in front are the UTF-8 byte order mark, which lets spreadsheet programs
        // recognise the encoding.
        QCOMPARE(rows.first(), QByteArray("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note"));
        QCOMPARE(int(rows.size()), 1 + 3 + 1);  // three cycles and the last line's end
        QVERIFY2(rows[1].endsWith(",25.3,30.1,22.2,"), rows[1].constData());
        QVERIFY2(rows[3].endsWith(",25.5,30.3,22.4,"), rows[3].constData());
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    // An export that cannot be written says so, naming the file, whether it fails at the
    // start or when the disk is full.
    void aFailedExportIsReported_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such folder") << "missing/history.csv";
        QTest::newRow("full disk") << "/dev/full";
    }

    // The missing folder is named relative to a temporary one that exists during this run only, so
    // the full path is put together here. /dev/full can be opened, but writing to it fails for
    // lack of space, which tests the failure after a good start.
    void aFailedExportIsReported() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        if (path.startsWith("missing"))
            path = dir.filePath(path);
        else if (!QFile::exists(path))
            QSKIP("no /dev/full here");
        TrendRig rig;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2500);
        // Polling is stopped first, so the single message box below can come from the export
        // alone.
        rig.clickTrend("cmdStartStop");
        rig.dialogs.exportPath = path;
        rig.clickTrend("cmdExportHistory");
        QCOMPARE(rig.boxes.shown.size(), 1);
        QVERIFY2(rig.boxes.shown[0].text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(rig.boxes.shown[0].text));
    }

    // "打开CSV…" shows a recorded file in a window of its own, which reads its samples and
    // notes; a bad file is refused with its name and line, and nothing opens.
    void aRecordingIsOpenedToLookAt() {
        TrendRig rig;
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("run.csv"));
        {
            // The recorder lives in this block and is gone when the viewer opens the file, so what
            // it wrote is on the disk by then. Its open() and write() return something that counts
            // as false on success.
            device::CsvRecorder recorder;
            QVERIFY(!recorder.open(good, device::CsvRecorder::Mode::Replace));
            const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
            for (int i = 0; i < 600; ++i) {
                // Sample 598, the last but one, has no CH1 value and carries the note of a silent
                // module. It is the one the two key presses below arrive at.
                const bool lost = i == 598;
                QVERIFY(!recorder.write(
                    {start.addSecs(i), lost ? std::nullopt : std::optional<double>(20 + i / 100.0),
                     21.0, 22.0, lost ? device::SampleNote::noReply() : QString()}));
            }
        }
        rig.dialogs.openPath = good;
        rig.clickTrend("cmdOpenCsv");
        QVERIFY(rig.boxes.shown.isEmpty());
        auto* viewer = rig.trend().findChild<TrendCsvViewer*>();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->windowTitle().contains(QStringLiteral("run.csv")));
        QCOMPARE(viewer->store().size(), std::size_t(600));
        QVERIFY(rig.trend().store().empty());  // the live history is not touched
        viewer->chartView()->setFocus();
        // The first Left puts the crosshair on the latest sample, 599, and the second moves it to
        // 598.
        QTest::keyClick(viewer->chartView(), Qt::Key_Left);
        QTest::keyClick(viewer->chartView(), Qt::Key_Left);
        QCOMPARE(viewer->crosshairSample(), std::optional<std::size_t>(598));
        const QString readout = viewer->findChild<QLabel*>("crosshairReadout")->text();
        QVERIFY2(readout.contains(QStringLiteral("CH1 — °C")) &&
                     readout.contains(QStringLiteral("无应答")),
                 qPrintable(readout));
        // The wheel zooms in about the pointer, a double-click shows the whole file again.
        const qint64 whole = viewer->viewToMs() - viewer->viewFromMs();
        // 120 is one notch of a usual mouse wheel, and positive turns away from the user. The
        // event goes to the viewport, because that is the widget of a graphics view which receives
        // the mouse.
        QWheelEvent wheel(QPointF(200, 100),
                          viewer->chartView()->viewport()->mapToGlobal(QPoint(200, 100)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer->chartView()->viewport(), &wheel);
        QVERIFY(viewer->viewToMs() - viewer->viewFromMs() < whole);
        QTest::mouseDClick(viewer->chartView()->viewport(), Qt::LeftButton, {}, QPoint(200, 100));
        // The full span has to come back exactly, not merely a wider one than after the zoom.
        QCOMPARE(viewer->viewToMs() - viewer->viewFromMs(), whole);

        QFile bad(dir.filePath(QStringLiteral("bad.csv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(
            "time,ch1_c,ch2_c,module_c,note\n2026-12-13T17:45:01.123+08:00,1.0,2.0,3.0,\n"
            "2026-12-13T17:45:02.123+08:00,1.0,hot,3.0,\n");
        bad.close();
        rig.dialogs.openPath = bad.fileName();
        rig.clickTrend("cmdOpenCsv");
        QCOMPARE(rig.boxes.shown.size(), 1);
        const QString text = rig.boxes.shown[0].text;
        QVERIFY2(text.contains(QDir::toNativeSeparators(bad.fileName())) &&
                     text.contains(QStringLiteral("第 3 行")) &&
                     text.contains(QStringLiteral("hot")),
                 qPrintable(text));
        // Still the viewer of the good file; the refused one left no empty window behind.
        QCOMPARE(rig.trend().findChildren<TrendCsvViewer*>().size(), 1);
        // The second dialog starts in the first file's folder.
        QCOMPARE(rig.dialogs.folders.last(), QFileInfo(good).absolutePath());
    }

    // The crosshair reads the time and every shown value of a sample: the arrow keys step
    // it one sample at a time, the mouse puts it on the sample nearest to the pointer.
    void theCrosshairReadsASample() {
        // Thirty samples two seconds apart, the last at 58 s. CH1 rises by a tenth per sample, so
        // its value tells which one is read: sample 28 has 20.0 + 2.8 = 22.8. Its CH2 value is
        // missing and must show as a dash.
        TrendRig rig;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        std::vector<device::TemperatureSample> samples;
        for (int i = 0; i < 30; ++i)
            samples.push_back({start.addSecs(2 * i),
                               20.0 + i / 10.0,
                               i == 28 ? std::nullopt : std::optional<double>(-5.0),
                               23.4,
                               {}});
        TrendWindow& trend = rig.trend();
        // A fixed size gives the plot enough pixels per second for the pointer test below.
        trend.resize(800, 500);
        trend.loadHistory(samples);
        rig.inTrend<QComboBox>("span")->setCurrentIndex(0);  // the last minute
        auto* readout = rig.inTrend<QLabel>("crosshairReadout");
        QChartView* view = trend.chartView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left);  // the latest sample first
        QCOMPARE(trend.crosshairSample(), std::optional<std::size_t>(29));
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(trend.crosshairSample(), std::optional<std::size_t>(28));
        const QString time = start.addSecs(56).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(readout->text(),
                 time + QStringLiteral("    CH1 22.8 °C    CH2 — °C    模块温度 23.4 °C"));
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Right);  // no further than the last
        QCOMPARE(trend.crosshairSample(), std::optional<std::size_t>(29));
        rig.inTrend<QCheckBox>("chkCh2")->setChecked(false);
        // Unchecking CH2 alone is not what is checked; the step to the left makes the readout be
        // written again, now without the hidden series.
        QTest::keyClick(view, Qt::Key_Left);
        QVERIFY2(!readout->text().contains(QStringLiteral("CH2")), qPrintable(readout->text()));
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!trend.crosshairSample());

        // The pointer over the plot, at the time of sample 25 and a little after.
        const QRectF plot = view->chart()->plotArea();
        // With the span at one minute the view ends at the last sample, so it begins 60000 ms
        // before it.
        const qint64 from = samples.back().time.toMSecsSinceEpoch() - 60000;
        // 400 ms past sample 25 and 1600 ms before sample 26, so the nearer one is 25 even after
        // the position is rounded to whole pixels.
        const qint64 at = samples[25].time.toMSecsSinceEpoch() + 400;
        // The sample's time as a share of the minute shown: 50.4 s less the view's start at -2 s
        // is 52.4 of 60 s, about 87 percent of the plot's width.
        const double x = plot.left() + double(at - from) / 60000.0 * plot.width();
        const QPoint pos =
            view->mapFromScene(view->chart()->mapToScene(QPointF(x, plot.center().y())));
        QMouseEvent move(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QCOMPARE(trend.crosshairSample(), std::optional<std::size_t>(25));
        QVERIFY(readout->text().contains(QStringLiteral("CH1 22.5 °C")));
    }

    // The crosshair stays on its sample when the history drops its oldest part: a week full
    // at 0.5 s, and the next sample trims the oldest eighth away.
    void theCrosshairKeepsItsSampleWhenTheOldestAreDropped() {
        TrendRig rig;
        // Filled to the brim, so that a single further sample forces the store to drop its oldest
        // part.
        const std::size_t full = trend::TrendStore::kDefaultCapacity;
        // Stamped in UTC, which takes no time-zone look-up per sample; shown in local time.
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - qint64(full) * 500;
        const auto shownTime = [&](std::size_t i) {
            return QDateTime::fromMSecsSinceEpoch(startMs + qint64(i) * 500)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        };
        std::vector<device::TemperatureSample> samples(full);
        // Neighbouring samples differ by a tenth in CH1, so a crosshair that slipped by one would
        // show in the value as well as in the time.
        for (std::size_t i = 0; i < full; ++i)
            samples[i] = {QDateTime::fromMSecsSinceEpoch(startMs + qint64(i) * 500, Qt::UTC),
                          (i % 1000) / 10.0,
                          21.0,
                          22.0,
                          {}};
        TrendWindow& trend = rig.trend();
        trend.resize(800, 500);
        trend.loadHistory(samples);
        rig.inTrend<QComboBox>("span")->setCurrentIndex(0);
        QChartView* view = trend.chartView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Left);
        QTest::keyClick(view, Qt::Key_Left);  // the last but one
        auto* readout = rig.inTrend<QLabel>("crosshairReadout");
        const QString before = readout->text();
        QVERIFY2(before.startsWith(shownTime(full - 2)), qPrintable(before));
        // Half a second after the last one, as in a running poll. The trim shifts the index of
        // each sample that is kept, so the crosshair's index has to be moved along with them.
        trend.appendSample({samples.back().time.addMSecs(500), 30.0, 21.0, 22.0, {}});
        QVERIFY(trend.store().size() < full);
        QCOMPARE(readout->text(), before);
        // After the append the new sample is at size - 1, the former last at size - 2 and the one
        // before it, where the crosshair stands, at size - 3.
        const std::size_t kept = trend.store().size() - 3;  // the last but one before the new
        QCOMPARE(trend.crosshairSample(), std::optional<std::size_t>(kept));
        // Stepping on from the moved index has to reach the true neighbour. It shows that the
        // index itself was corrected and not just the text kept.
        QTest::keyClick(view, Qt::Key_Left);
        QVERIFY2(readout->text().startsWith(shownTime(full - 3)), qPrintable(readout->text()));
    }

    // The wheel zooms the time axis about the pointer, a drag pans back into the history, and
    // while the view does not follow the latest it stays put as samples come; a double-click
    // returns to the latest.
    void zoomPanAndFollow() {
        // Ten minutes of samples, one a second, with one minute of them in view. That leaves
        // enough history to the left for the view to be dragged into.
        TrendRig rig;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
        std::vector<device::TemperatureSample> samples;
        for (int i = 0; i < 600; ++i) samples.push_back({start.addSecs(i), 20.0, 21.0, 22.0, {}});
        TrendWindow& trend = rig.trend();
        trend.resize(800, 500);
        trend.loadHistory(samples);
        rig.inTrend<QComboBox>("span")->setCurrentIndex(0);  // the last minute
        QChartView* view = trend.chartView();
        // The axis holds milliseconds since 1970 as plain numbers; the small struct below turns
        // its ends back into dates.
        auto* timeAxis = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).first());
        QVERIFY(timeAxis);
        struct {
            QValueAxis* axis;
            QDateTime min() const { return QDateTime::fromMSecsSinceEpoch(qint64(axis->min())); }
            QDateTime max() const { return QDateTime::fromMSecsSinceEpoch(qint64(axis->max())); }
        } axisTimes{timeAxis};
        const auto* axis = &axisTimes;
        auto* follow = rig.inTrend<QCheckBox>("chkFollow");
        const auto span = [&] { return axis->min().msecsTo(axis->max()); };
        const QRectF plot = view->chart()->plotArea();
        // Gives the point at a share of the plot's width, in the viewport's coordinates, so the
        // drags can be written as fractions whatever the margins of the chart are.
        const auto viewPoint = [&](double fraction) {
            return QPointF(view->mapFromScene(view->chart()->mapToScene(
                QPointF(plot.left() + fraction * plot.width(), plot.center().y()))));
        };
        const QPointF middle = viewPoint(0.5);
        // Taken before the wheel turns, to be compared with the middle of the view after it.
        const qint64 middleMs =
            axis->min().msecsTo(axis->max()) / 2 + axis->min().toMSecsSinceEpoch();
        QWheelEvent in(middle, view->viewport()->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &in);
        // One notch keeps four fifths of the span: 60000 * 0.8 = 48000.
        QCOMPARE(span(), qint64(48000));
        QVERIFY(!follow->isChecked());
        // The time under the pointer stayed there.
        QVERIFY(std::abs(axis->min().toMSecsSinceEpoch() + span() / 2 - middleMs) < 1000);

        // Dragged to the right by half the plot: half a span back in time.
        const QDateTime endBefore = axis->max();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, viewPoint(0.25).toPoint());
        // Built by hand so that the move carries the left button as held down, which tells a drag
        // from a pointer that just passes over.
        QMouseEvent drag(QEvent::MouseMove, viewPoint(0.75),
                         view->viewport()->mapToGlobal(viewPoint(0.75)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drag);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, viewPoint(0.75).toPoint());
        // From 0.25 to 0.75 is half the plot, so half of 48000 ms, 24000. The second of tolerance
        // covers the rounding of the mouse positions to whole pixels.
        QVERIFY(std::abs(axis->max().msecsTo(endBefore) - 24000) < 1000);

        // New samples do not move a view that does not follow.
        const QDateTime endPinned = axis->max();
        // Later than anything loaded, so a view that followed would move to it.
        trend.appendSample({start.addSecs(600), 20.0, 21.0, 22.0, {}});
        QCOMPARE(axis->max(), endPinned);

        // Panning back as far as the history goes stops at its first sample.
        for (int i = 0; i < 40; ++i) {
            // A drag from 0.1 to 0.9 moves the view by 0.8 * 48 = 38.4 s. Forty of them make 1536
            // s, far more than the 600 s of history, so the limit is sure to be reached.
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, viewPoint(0.1).toPoint());
            QMouseEvent back(QEvent::MouseMove, viewPoint(0.9),
                             view->viewport()->mapToGlobal(viewPoint(0.9)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &back);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, viewPoint(0.9).toPoint());
        }
        // The limit is met when the right edge stands at the first sample, with the rest of the
        // view before the history.
        QCOMPARE(axis->max(), start);

        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, middle.toPoint());
        QVERIFY(follow->isChecked());
        // Follows the sample appended while the view was pinned, and the span chosen in the list
        // is back in place of the zoomed one.
        QCOMPARE(axis->max(), start.addSecs(600));
        QCOMPARE(span(), qint64(60000));
        trend.appendSample({start.addSecs(601), 20.0, 21.0, 22.0, {}});
        QCOMPARE(axis->max(), start.addSecs(601));
    }

    // The picture can be read alone: a title with station, port and time range, and a legend
    // of the shown series with their figures; PNG or SVG by the name's extension.
    void aSavedPictureHasTitleAndLegend_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        // What a file starts with tells its format: a PNG by its signature, an SVG by the XML
        // declaration.
        QTest::newRow("PNG") << "plot.png" << QByteArray("\x89PNG");
        QTest::newRow("SVG") << "plot.svg" << QByteArray("<?xml");
    }
    void aSavedPictureHasTitleAndLegend() {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        TrendRig rig;
        QTemporaryDir dir;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(2500);
        // A hidden series must be left out of the legend, which makes five texts: the title, then
        // a name and a line of figures for each of CH1 and the module.
        rig.inTrend<QCheckBox>("chkCh2")->setChecked(false);
        rig.dialogs.imagePath = dir.filePath(name);
        rig.clickTrend("cmdSaveImage");
        QVERIFY(rig.boxes.shown.isEmpty());
        QFile file(rig.dialogs.imagePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(start.size()) == start);
        const QStringList texts = rig.trend().pictureTexts();
        QVERIFY2(texts.size() == 5, qPrintable(texts.join('\n')));
        QVERIFY(texts[0].contains(QStringLiteral("站地址 1")));
        QVERIFY(texts[0].contains(QStringLiteral("COM1")));
        QVERIFY(texts[0].contains(QStringLiteral(" 至 ")));
        QCOMPARE(texts[1], QStringLiteral("CH1"));
        // Three cycles in 2500 ms read CH1 as 25.3, 25.4 and 25.5, so the current value is 25.5,
        // and the lowest module value is its first, 22.2.
        QVERIFY(texts[2].contains(QStringLiteral("当前 25.5 °C")));
        QCOMPARE(texts[3], QStringLiteral("模块温度"));
        QVERIFY(texts[4].contains(QStringLiteral("最小 22.2")));
    }

    // A reading with a gap on either side is drawn as a dot; a run of readings as a line.
    void aLoneReadingIsDrawn() {
        TrendRig rig;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-30);
        std::vector<device::TemperatureSample> samples;
        // 25.1 stands alone between two gaps, and 25.3 and 25.4 follow one another. That asks for
        // two pieces: one of a single point and one of two.
        const std::vector<std::optional<double>> ch1{std::nullopt, 25.1, std::nullopt, 25.3, 25.4};
        for (std::size_t i = 0; i < ch1.size(); ++i)
            samples.push_back({start.addSecs(qint64(i)), ch1[i], std::nullopt, std::nullopt, {}});
        rig.trend().loadHistory(samples);
        QList<QLineSeries*> drawn;
        for (QAbstractSeries* series : rig.trend().chartView()->chart()->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            // Several line series may carry this name, one for each piece, and those that are
            // hidden or empty draw nothing and are not counted.
            if (line && line->objectName() == QStringLiteral("Ch1Line") && line->isVisible() &&
                line->count() > 0)
                drawn << line;
        }
        QCOMPARE(drawn.size(), 2);
        // Sorted by length, so that the checks do not depend on the order in which the pieces were
        // added to the chart.
        std::sort(drawn.begin(), drawn.end(),
                  [](QLineSeries* a, QLineSeries* b) { return a->count() < b->count(); });
        QCOMPARE(drawn[0]->count(), 1);
        QCOMPARE(drawn[0]->at(0).y(), 25.1);
        // A line through a single point has no length and would be invisible, so that point has to
        // be drawn itself.
        QVERIFY(drawn[0]->pointsVisible());
        QCOMPARE(drawn[1]->count(), 2);
        QVERIFY(!drawn[1]->pointsVisible());
    }

    // The time axis is labelled at round times, and a label keeps its text while samples come
    // and the view moves on; the value axis is fitted, or fixed to the range typed in.
    void theAxesAreRoundAndAFixedRangeHolds() {
        TrendRig rig;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-120);
        std::vector<device::TemperatureSample> samples;
        // The CH1 values run from 21.0 to 27.0 and repeat every seven samples, so the last minute
        // contains both ends and the fitted axis has to include them.
        for (int i = 0; i < 100; ++i)
            samples.push_back({start.addSecs(i), 21.0 + i % 7, 22.0, 23.0, {}});
        TrendWindow& trend = rig.trend();
        trend.resize(800, 500);
        trend.loadHistory(samples);
        rig.inTrend<QComboBox>("span")->setCurrentIndex(0);  // the last minute
        // The figures name their span and count its readings, both ends included.
        QVERIFY(rig.inTrend<QLabel>("statsSpan")
                    ->text()
                    .contains(start.addSecs(39).toString(QStringLiteral("HH:mm:ss"))));
        // The latest sample is at 99 s and the minute begins at 39 s, so with both ends there are
        // 61 readings. CH2 is constant, which makes its standard deviation 0.
        const QString ch2 = rig.inTrend<QLabel>("readoutCh2")->text();
        QVERIFY2(ch2.contains(QStringLiteral("标准差 0.00")) &&
                     ch2.contains(QStringLiteral("读数 61 个")),
                 qPrintable(ch2));
        auto* timeAxis =
            qobject_cast<QCategoryAxis*>(trend.chartView()->chart()->axes(Qt::Horizontal).first());
        QVERIFY(timeAxis);
        // Collects the labels by the time they stand at. The map sorts them, so neighbours in it
        // are neighbours on the axis and their distance is the step.
        const auto labelsAt = [&] {
            std::map<qint64, QString> labels;
            for (const QString& label : timeAxis->categoriesLabels())
                labels[qint64(timeAxis->endValue(label))] = label;
            return labels;
        };
        const auto before = labelsAt();
        QVERIFY(before.size() >= 3);
        qint64 step = 0;
        for (auto it = std::next(before.begin()); it != before.end(); ++it) {
            const qint64 gap = it->first - std::prev(it)->first;
            // The first gap sets the step and the others must equal it. A step of 5, 10, 15 or 30
            // s divides a minute evenly, which puts the labels at round times.
            QVERIFY(step == 0 || gap == step);
            step = gap;
        }
        QVERIFY(step % 1000 == 0 && QList<qint64>({5000, 10000, 15000, 30000}).contains(step));
        for (const auto& [t, label] : before)
            QCOMPARE(label, QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss")));
        // Five seconds of new samples move the view by as much. Labels near the left edge may
        // leave and new ones may come, so just those present both before and after are compared.
        for (int i = 100; i < 105; ++i)
            trend.appendSample({start.addSecs(i), 22.0, 22.0, 23.0, {}});
        const auto after = labelsAt();
        int kept = 0;
        for (const auto& [t, label] : after) {
            if (!before.count(t)) continue;
            QCOMPARE(label, before.at(t));
            ++kept;
        }
        QVERIFY(kept >= 2);

        auto* valueAxis =
            qobject_cast<QValueAxis*>(trend.chartView()->chart()->axes(Qt::Vertical).first());
        QVERIFY(valueAxis->min() <= 21.0 && valueAxis->max() >= 27.0 && valueAxis->max() <= 30.0);
        // The range is typed in before the box is checked, so both ends take effect together when
        // it is.
        rig.inTrend<QDoubleSpinBox>("fixedLow")->setValue(-10);
        rig.inTrend<QDoubleSpinBox>("fixedHigh")->setValue(60);
        rig.inTrend<QCheckBox>("chkFixedRange")->setChecked(true);
        QCOMPARE(valueAxis->min(), -10.0);
        QCOMPARE(valueAxis->max(), 60.0);
        // 80 is above the fixed range. The axis must hold at 60 now and take the value in as soon
        // as it is fitted again.
        trend.appendSample({start.addSecs(106), 80.0, 22.0, 23.0, {}});
        QCOMPARE(valueAxis->max(), 60.0);
        rig.inTrend<QCheckBox>("chkFixedRange")->setChecked(false);
        QVERIFY(valueAxis->max() >= 80.0);
    }

    // A reading beyond a limit is marked on the plot; crossing out and back in writes one
    // note in the file and one monitor line each, not one on every sample beyond.
    void aLimitCrossedIsNotedOnceAndMarked() {
        TrendRig rig;
        QTemporaryDir dir;
        TrendWindow& trend = rig.trend();
        rig.inTrend<QDoubleSpinBox>("highLimitCh1")->setValue(25.0);
        rig.inTrend<QDoubleSpinBox>("lowLimitCh2")->setValue(10.0);
        rig.dialogs.recordingPath = dir.filePath(QStringLiteral("limits.csv"));
        rig.clickTrend("cmdRecord");
        const QDateTime start = QDateTime::currentDateTime().addSecs(-10);
        // With the limit at 25.0, the step to 26.0 crosses it and 27.0 is merely further out. 24.5
        // comes back in, and 25.0 is on the limit, which does not count as beyond.
        const std::vector<double> ch1{24.0, 26.0, 27.0, 24.5, 25.0};
        for (std::size_t i = 0; i < ch1.size(); ++i)
            trend.appendSample({start.addSecs(qint64(i)), ch1[i], 20.0, 22.0, {}});
        // The second click ends the recording, so the file is complete when it is read.
        rig.clickTrend("cmdRecord");
        QFile file(rig.dialogs.recordingPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        QCOMPARE(int(rows.size()), 1 + 5 + 1);
        QVERIFY2(rows[1].endsWith(",22.0,"), rows[1].constData());
        QVERIFY2(rows[2].endsWith(",ch1 above high limit"), rows[2].constData());
        QVERIFY2(rows[3].endsWith(",22.0,"), rows[3].constData());
        QVERIFY2(rows[4].endsWith(",ch1 back within limits"), rows[4].constData());
        QVERIFY2(rows[5].endsWith(",22.0,"), rows[5].constData());
        // The note goes to the monitor just once as well, and not at all while the monitor is
        // switched off.
        QCOMPARE(int(rig.monitor().count(QStringLiteral("CH1 超过上限"))),
                 rig.window->AllowMonitor ? 1 : 0);
        // The limits are drawn, and the two readings beyond are marked.
        const auto series = [&](const QString& name) {
            for (QAbstractSeries* one : trend.chartView()->chart()->series())
                if (one->objectName() == name) return qobject_cast<QXYSeries*>(one);
            // The cast gives this return the same type as the one in the loop, which a lambda with
            // a deduced return type needs.
            return static_cast<QXYSeries*>(nullptr);
        };
        // A limit is a straight line between two points. A limit that was not set keeps its series
        // without points, so it draws nothing.
        QCOMPARE(series(QStringLiteral("Ch1HighLimit"))->count(), 2);
        QCOMPARE(series(QStringLiteral("Ch1HighLimit"))->at(0).y(), 25.0);
        QCOMPARE(series(QStringLiteral("Ch1LowLimit"))->count(), 0);
        QCOMPARE(series(QStringLiteral("Ch2LowLimit"))->count(), 2);
        // The two marks are 26.0 and 27.0. Each reading beyond is marked, though only the first
        // was noted.
        QCOMPARE(series(QStringLiteral("Ch1Marks"))->count(), 2);
        QCOMPARE(series(QStringLiteral("Ch2Marks"))->count(), 0);
    }

    // Beside the main window where there is room, always wholly on the screen.
    void theWindowOpensBesideTheMainWindow_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");
        const QSize size(900, 560);
        // The main window ends at 100 + 700 = 800, and 800 + 900 = 1700 fits into 1920.
        QTest::newRow("room on the right")
            << QRect(100, 50, 700, 600) << size << QRect(800, 50, 900, 560);
        // On the right the window would end at 2600, past the screen, while on the left 1000 - 900
        // = 100 leaves room.
        QTest::newRow("room on the left")
            << QRect(1000, 50, 700, 600) << size << QRect(100, 50, 900, 560);
        // Neither side has 900 pixels free, so the window is put against the right edge, at 1920 -
        // 900 = 1020, and covers a part of the main window.
        QTest::newRow("no room either side")
            << QRect(600, 100, 700, 600) << size << QRect(1020, 100, 900, 560);
        // The top cannot stay level with the main window, as 800 + 560 is past 1080, so it moves
        // up to 1080 - 560 = 520.
        QTest::newRow("low on the screen")
            << QRect(100, 800, 700, 600) << size << QRect(800, 520, 900, 560);
        QTest::newRow("larger than the screen")
            << QRect(0, 0, 700, 600) << QSize(2500, 1500) << QRect(0, 0, 1920, 1080);
    }
    // The placement is computed from rectangles alone, so large screens can be tested without
    // having one.
    void theWindowOpensBesideTheMainWindow() {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::beside(anchor, size, QRect(0, 0, 1920, 1080)), expected);
    }

    // What the window was set to comes back in the next run, with the place it had.
    void theWindowsSettingsAreKept() {
        // Declared outside the first run's block, as the second run still needs the folder the
        // recording was made in.
        QTemporaryDir dir;
        QRect placeBefore;
        {
            TrendRig rig;
            QVERIFY(rig.trend().geometry().intersects(rig.window->screen()->availableGeometry()));
            rig.inTrend<QDoubleSpinBox>("interval")->setValue(2.5);
            rig.inTrend<QComboBox>("span")->setCurrentIndex(3);
            rig.inTrend<QCheckBox>("chkCh2")->setChecked(false);
            rig.inTrend<QDoubleSpinBox>("fixedHigh")->setValue(35.5);
            rig.inTrend<QCheckBox>("chkFixedRange")->setChecked(true);
            rig.inTrend<QDoubleSpinBox>("lowLimitCh2")->setValue(-5.5);
            rig.inTrend<QCheckBox>("chkBeep")->setChecked(true);
            rig.dialogs.recordingPath = dir.filePath(QStringLiteral("run.csv"));
            // Started and stopped again: a recording that was begun is enough for its folder to be
            // remembered, and none is running when the window is closed, so no question comes.
            rig.clickTrend("cmdRecord");
            rig.clickTrend("cmdRecord");
            // Within the 800 x 600 test screen, which the window's width nearly fills.
            rig.trend().setGeometry(rig.trend().x(), 30, rig.trend().width(), 400);
            // Read back after it was set, because the window may have adjusted the rectangle to
            // its minimum size.
            placeBefore = rig.trend().geometry();
            rig.trend().close();
        }
        TrendRig rig;
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("interval")->value(), 2.5);
        QCOMPARE(rig.inTrend<QComboBox>("span")->currentIndex(), 3);
        QVERIFY(rig.inTrend<QCheckBox>("chkCh1")->isChecked());
        QVERIFY(!rig.inTrend<QCheckBox>("chkCh2")->isChecked());
        QVERIFY(rig.inTrend<QCheckBox>("chkFixedRange")->isChecked());
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("fixedHigh")->value(), 35.5);
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("lowLimitCh2")->value(), -5.5);
        // This limit was left alone in the first run. A spin box shows its special text at its
        // minimum, so equal texts mean that it is still unset.
        QCOMPARE(rig.inTrend<QDoubleSpinBox>("highLimitCh2")->specialValueText(),
                 rig.inTrend<QDoubleSpinBox>("highLimitCh2")->text());
        QVERIFY(rig.inTrend<QCheckBox>("chkBeep")->isChecked());
        QCOMPARE(rig.trend().geometry(), placeBefore);
        // An empty path stands for a dialog that was cancelled. The folder it was offered is
        // logged all the same, and that is what is checked.
        rig.dialogs.recordingPath.clear();
        rig.clickTrend("cmdRecord");
        QCOMPARE(rig.dialogs.folders, QStringList{QDir(dir.path()).absolutePath()});
    }

    // The trend window does not open the port by itself. Starting is refused with the panel's own
    // message, and no frame goes out and no polling state is left behind.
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
        // From 1500 to 2500 ms, which contains the whole cycle begun at 2000 ms with both its
        // request and its answer.
        rig.time.advance(1000);
        QVERIFY(rig.monitor().contains(QStringLiteral("发送: \n01 03 00 28 00 02 44 03")));
        QVERIFY(rig.monitor().contains(QStringLiteral("接收: \n01 03 04")));
    }

    // Poll frames go to the monitor the way the panel's do, behind the time when stamps are on.
    void pollFramesCarryTheMonitorsTimeStamps() {
        TrendRig rig;
        rig.window->menu().actionTimestamps->trigger();
        // The wall clock is separate from the clock that drives the timers and stands still while
        // that one advances. Request and answer therefore carry the same stamp, which can be
        // written out below.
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

    // Two rigs go through the same script side by side. The plain one never calls trend(), so its
    // trend window is not even created.
    void withTheTrendStoppedEverythingIsAsWithoutIt() {
        QFETCH(int, trendUse);
        TrendRig plain;
        TrendRig withTrend;
        withTrend.trend();
        if (trendUse == 2) {
            withTrend.clickTrend("cmdStartStop");
            withTrend.time.advance(3100);
            withTrend.clickTrend("cmdStartStop");
            // Gives an exchange that was under way at the stop the time to end before the
            // comparison starts.
            withTrend.time.advance(2000);
        }
        // Both clocks have to agree before the script runs, so that differences between the rigs
        // can come from the trend window alone.
        plain.time.set(withTrend.time.nowMs());
        withTrend.click("Command23");
        // The polls moved the registers on. Without this the two modules would answer the same
        // clicks with different temperatures.
        withTrend.registers = plain.registers;
        const std::size_t before = withTrend.writes.size();
        const auto script = [](TrendRig& rig) {
            for (const char* button :
                 {"Command8", "Command12", "Command25", "Command20", "Command2"}) {
                // At 120 ms apart the clicks come faster than the panel finishes an exchange, so
                // the script also covers how the panel treats a click while it is still waiting.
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
            // Times are compared from the first frame of the script onwards, so the frames of the
            // earlier polls do not matter.
            QCOMPARE(withTrend.writes[before + i].atMs - withTrend.writes[before].atMs,
                     plain.writes[i].atMs - plain.writes[0].atMs);
        }
        QCOMPARE(withTrend.monitor(), plain.monitor());
        for (const char* field : {"CH1", "CH2", "NtcTemp", "fhGPRSaddr", "just1"})
            QCOMPARE(withTrend.edit(field)->text(), plain.edit(field)->text());
        QCOMPARE(withTrend.window->ReqMode(), plain.window->ReqMode());
        QCOMPARE(withTrend.window->timer1()->interval(), plain.window->timer1()->interval());
        QCOMPARE(withTrend.window->timer1()->isEnabled(), plain.window->timer1()->isEnabled());
        // The receive timer is compared too, since a trend window that stopped without giving it
        // back would leave it running or switched off.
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
        // The scripted answer is Cancel, so a question asked by mistake would show as a recording
        // that did not start.
        QTest::newRow("new file") << QByteArray() << cancel << false << true << 1 << false;
        // Appending to a file that has a header must not write a second one, so the count stays at
        // 1 in this row as well.
        QTest::newRow("append") << old << append << true << true << 1 << true;
        QTest::newRow("replace") << old << replace << true << true << 1 << false;
        QTest::newRow("cancel") << old << cancel << true << false << 1 << true;
    }

    // The name is not plain ASCII, so the path also has to survive the way to the file system.
    // Polling is started even where the recording was cancelled, to show that the old file is left
    // as it was.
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
        // CH2 reports a failed sensor from now on. The row must leave its field empty and name the
        // cause in the note, while CH1 and the module are recorded as usual.
        rig.registers[0x29] = -2048;
        rig.clickTrend("cmdStartStop");
        rig.time.advance(3001);
        // Read while the recording is still running, so each row has to be in the file as soon as
        // it was taken and not at the end.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QTEST(int(text.count("time,ch1_c,ch2_c,module_c,note")), "headers");
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));
        QTEST(text.contains("2026-01-01"), "oldKept");
        QFETCH(bool, recording);
        if (recording) {
            // The cycles at 0, 1000 and 2000 ms are complete. The one begun at 3000 ms has had 1
            // ms and cannot have written its row yet.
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

    // The paths fail at different moments: the missing and the read-only folder when the file is
    // opened, /dev/full once something is written. In each case there is one message, and polling
    // carries on without the file.
    void aFailingFileStopsTheRecordingAndPollingGoesOn() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        if (path.startsWith("readonly")) {
            QVERIFY(QDir(dir.path()).mkdir("readonly"));
            // Reading and entering stay allowed, but no file can be created inside.
            QFile::setPermissions(dir.filePath("readonly"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            path = dir.filePath(path);
            // Tries it out first, because an administrator may write in spite of the permissions
            // and the row would then have nothing to fail.
            if (QFile(path).open(QIODevice::WriteOnly))
                QSKIP("running as a user that writes anywhere");
        } else if (path.startsWith("missing")) {
            path = dir.filePath(path);
        } else if (!QFile::exists(path)) {
            QSKIP("no /dev/full here");
        }
        TrendRig rig;
        rig.dialogs.recordingPath = path;
        // /dev/full exists already, so the question about an existing file comes up and needs an
        // answer that goes on to write.
        rig.dialogs.existing = TrendDialogs::ExistingFile::Append;
        rig.clickTrend("cmdStartStop");
        rig.clickTrend("cmdRecord");
        rig.time.advance(2999);
        QVERIFY(!rig.trend().isRecording());
        // One box although several cycles ran, so the recording was ended at its first failure and
        // not tried again with each sample.
        QCOMPARE(rig.boxes.shown.size(), 1);
        QVERIFY2(rig.boxes.shown[0].text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(rig.boxes.shown[0].text));
        QCOMPARE(rig.inTrend<QPushButton>("cmdRecord")->text(), QStringLiteral("记录到文件…"));
        QVERIFY(rig.polling());
        QVERIFY(rig.trend().store().size() >= 2);
    }
};

static TestRegistration<tst_Trend> registration;
#include "tst_Trend.moc"
