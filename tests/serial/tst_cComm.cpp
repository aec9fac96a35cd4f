// The serial port object over a scripted library, a hand-ticked poll timer and a set clock.
#include <QSignalSpy>
#include <QTest>

#include "FakeSerialLibrary.h"
#include "Global.h"
#include "TestRegistry.h"
#include "VirtualTime.h"
#include "cComm.h"

namespace {

// Member order matters: poll and comm are built from time, and comm also keeps to lib, so both
// must come first. Destruction runs in reverse, so comm goes while its timer, library and clock
// still exist, which it needs because its destructor stops the poll and closes the port.
struct CommRig {
    VirtualTime time;
    FakeSerialLibrary lib;
    ManualTimer poll{&time};
    cComm comm{lib, time};
    CommRig() { comm.InitObject(&poll); }
};

}  // namespace

// Most cases build a fresh rig, script the fake library, move virtual time and then compare the
// library's call log or the emitted signals, so nothing carries over between tests and no real
// waiting happens. A slot ending in _data fills the table for the slot of the same name, which Qt
// Test then runs once per row.
class tst_cComm : public QObject {
    Q_OBJECT
private slots:
    void rateTable_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("code");
        QTest::newRow("9600") << 9600 << 12;
        QTest::newRow("134") << 134 << 3;
        QTest::newRow("50") << 50 << 0;
        QTest::newRow("921600") << 921600 << 19;
        // An ordinary-looking rate can still have no code: 56000 and 43000 give -1, just as 0
        // does.
        QTest::newRow("56000") << 56000 << -1;
        QTest::newRow("43000") << 43000 << -1;
        QTest::newRow("0") << 0 << -1;
    }
    void rateTable() {
        QFETCH(int, rate);
        QFETCH(int, code);
        QCOMPARE(Global::BaudCode(rate), code);
        // The way back is checked only for real codes, since -1 stands for no rate at all.
        if (code >= 0) QCOMPARE(Global::RateOfCode(code), rate);
    }

    void initObjectTakesTheTimer() {
        VirtualTime time;
        FakeSerialLibrary lib;
        ManualTimer poll(&time);
        // Enabled beforehand, so the check below shows InitObject switching the timer off rather
        // than finding it off.
        poll.setEnabled(true);
        cComm comm(lib, time);
        comm.InitObject(&poll);
        QVERIFY(!poll.isEnabled());
        QCOMPARE(poll.interval(), 50);
    }

    void openConfiguresTheLine() {
        CommRig rig;
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(rig.comm.PortOpen());
        QVERIFY(rig.poll.isEnabled());
        // The log is compared whole, so order and count matter as well as content: open, line
        // settings, flow control, the two modem lines, then the write time-out. The 12 passed to
        // sio_ioctl is the code of 9600 from the rate table.
        const QStringList expected = {"sio_open(1)=0",       "sio_ioctl(1,12,3)=0",
                                      "sio_flowctrl(1,0)=0", "sio_DTR(1,1)=0",
                                      "sio_RTS(1,1)=0",      "sio_SetWriteTimeouts(1,100)=0"};
        QCOMPARE(rig.lib.calls, expected);
        // The second open is turned down before it stores anything: the codes read next are still
        // those of 9600 and stop bit 0, not those of 19200 and 1.
        QCOMPARE(rig.comm.OpenComm(1, 19200, 1, 1), int(cComm::AlreadyOpen));
        QCOMPARE(rig.comm.rateCode(), std::int16_t(12));
        QCOMPARE(rig.comm.stopCode(), std::int16_t(0));
    }

    // Each row describes a second open, on port 2, and what is stored afterwards. Settings are
    // remembered even when the open fails, and an unknown rate is stored as -1.
    void openResults_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("stopBit");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("refuseIoctl");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("rateCode");
        QTest::addColumn<int>("stopCode");
        QTest::addColumn<int>("parityCode");
        // A first open with 2 stop bits and odd parity sets 4 and 8; the row's values follow.
        QTest::newRow("43000 unknown") << 43000 << 0 << 2 << false << 3 << -1 << 0 << 24;
        QTest::newRow("56000 unknown") << 56000 << 1 << 0 << false << 3 << -1 << 4 << 0;
        // Stop bit 5 and parity 3 have no code. They do not fail the open; the object keeps the 4
        // and 8 left by the first open and returns 0.
        QTest::newRow("stop 5 keeps") << 9600 << 5 << 3 << false << 0 << 12 << 4 << 8;
        // Here the library refuses the line settings, yet 12, 0 and 0 have already replaced the
        // first open's values.
        QTest::newRow("refused line") << 9600 << 0 << 0 << true << 1 << 12 << 0 << 0;
    }
    void openResults() {
        QFETCH(int, rate);
        QFETCH(int, stopBit);
        QFETCH(int, parity);
        QFETCH(bool, refuseIoctl);
        QFETCH(int, result);
        QFETCH(int, rateCode);
        QFETCH(int, stopCode);
        QFETCH(int, parityCode);
        CommRig rig;
        rig.lib.openable = {1, 2};
        QCOMPARE(rig.comm.OpenComm(1, 300, 1, 1), 0);
        // Without this close the second open would return AlreadyOpen. Closing leaves the poll
        // running, which is why its state is sampled below instead of assumed.
        rig.comm.CloseComm();
        if (refuseIoctl) rig.lib.refuseIoctl = {2};
        rig.lib.clearCalls();
        const bool pollWasOn = rig.poll.isEnabled();
        QCOMPARE(rig.comm.OpenComm(2, rate, stopBit, parity), result);
        QCOMPARE(rig.comm.portNo(), 2);
        QCOMPARE(int(rig.comm.rateCode()), rateCode);
        QCOMPARE(int(rig.comm.stopCode()), stopCode);
        QCOMPARE(int(rig.comm.parityCode()), parityCode);
        QCOMPARE(rig.comm.PortOpen(), result == 0);
        if (result == cComm::UnknownRate) {
            // The rate is looked up before the port is touched, so an unknown one makes no library
            // call and leaves the poll as it was.
            QVERIFY(rig.lib.calls.isEmpty());
            QCOMPARE(rig.poll.isEnabled(), pollWasOn);
        }
        if (result == cComm::Failed) {
            // A failure after sio_open has succeeded must undo it: the poll is stopped and port 2
            // closed, so that the port is not left held.
            QVERIFY(!rig.poll.isEnabled());
            QCOMPARE(rig.lib.calls.last(), QStringLiteral("sio_close(2)=0"));
        }
    }

    // Port 7 is not in the openable list, so sio_open gives -1. The close is still issued, and no
    // line setting is tried in between.
    void refusedOpenClosesAgain() {
        CommRig rig;
        QCOMPARE(rig.comm.OpenComm(7, 9600, 0, 0), int(cComm::Failed));
        QCOMPARE(rig.lib.calls, (QStringList{"sio_open(7)=-1", "sio_close(7)=0"}));
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(!rig.poll.isEnabled());
    }

    void portListProbesAndClosesEveryPort() {
        CommRig rig;
        rig.lib.openable = {1, 3, 4};
        // Filled with stale values of the wrong length, to show that the call resizes the list to
        // 100 and overwrites what was there.
        std::vector<std::int32_t> ports{9, 9};
        QCOMPARE(rig.comm.GetComPortList(ports), 3);
        QCOMPARE(ports.size(), std::size_t(100));
        QCOMPARE(ports[0], 1);
        QCOMPARE(ports[1], 3);
        QCOMPARE(ports[2], 4);
        QVERIFY(std::all_of(ports.begin() + 3, ports.end(), [](int p) { return p == 0; }));
        // Three ports were found but 100 closes are logged, so a probe closes its port whether or
        // not the open worked.
        QCOMPARE(rig.lib.callsOf("sio_close").size(), 100);
        QVERIFY(!rig.lib.isOpen(1));
    }

    void sendSetsAndRestoresTheWriteTimeout_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<long>("reportedBaud");
        QTest::addColumn<int>("timeout");
        // The expected values fit a bit time of 1000 / rate ms, but at least 1 ms, times 512 for
        // the eight-byte frame, rounded to the nearest. At 300 that is 3.33 * 512 = 1707, at 600
        // it is 853, at 50 it is 20 * 512 = 10240. At 9600 a bit takes about 0.1 ms, so the
        // minimum applies and gives 512.
        QTest::newRow("9600") << 9600 << 0L << 512;
        QTest::newRow("300") << 300 << 0L << 1707;
        QTest::newRow("600") << 600 << 0L << 853;
        QTest::newRow("50") << 50 << 0L << 10240;
        // The -1 is only a marker that makes the test override the library's reported rate with 0;
        // a 0 in this column means no override. A rate of 0 would otherwise be a divisor.
        QTest::newRow("rate 0 reported") << 9600 << -1L << 512;
    }
    void sendSetsAndRestoresTheWriteTimeout() {
        QFETCH(int, rate);
        QFETCH(long, reportedBaud);
        QFETCH(int, timeout);
        CommRig rig;
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, rate, 0, 0), 0);
        if (reportedBaud < 0)
            rig.lib.baudOverride[1] = 0;  // a library that cannot tell: 1 ms a bit, no crash
        // The write time-out the open left behind, which the send must put back.
        const QString setBefore = QStringLiteral("sio_SetWriteTimeouts(1,100)=0");
        QCOMPARE(rig.lib.callsOf("sio_SetWriteTimeouts"), QStringList{setBefore});
        QSignalSpy sent(&rig.comm, &cComm::OnSend);
        // Drops the calls made by the open, so the four counted below belong to the send alone.
        rig.lib.clearCalls();
        const Bytes frame{1, 3, 0, 0x28, 0, 1, 4, 2};
        rig.comm.SendData(frame);
        QCOMPARE(rig.lib.calls.size(), 4);
        QCOMPARE(rig.lib.calls[0], QStringLiteral("sio_GetWriteTimeouts(1)=0"));
        QCOMPARE(rig.lib.calls[1], QStringLiteral("sio_SetWriteTimeouts(1,%1)=0").arg(timeout));
        QCOMPARE(rig.lib.calls[2], QStringLiteral("sio_write(1,8)=8"));
        QVERIFY(rig.lib.calls[3].startsWith("sio_SetWriteTimeouts(1,"));
        // Guards the restore check: if the send's own time-out happened to equal the old one, a
        // missing restore could go unseen.
        QVERIFY(rig.lib.calls[3] != rig.lib.calls[1]);
        QCOMPARE(rig.lib.calls[3], setBefore);
        QCOMPARE(rig.lib.written[1], frame);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0][0].value<Bytes>(), frame);
    }

    // RS-485 mode is asked on each open, a reopen after a loss included; a driver without it
    // is reported each time and the port works on.
    void rs485IsAskedOnOpenAndReopen_data() {
        QTest::addColumn<bool>("capable");
        QTest::newRow("driver has the mode") << true;
        QTest::newRow("driver has none") << false;
    }
    void rs485IsAskedOnOpenAndReopen() {
        QFETCH(bool, capable);
        CommRig rig;
        rig.lib.openable = {1};
        if (capable) rig.lib.rs485Capable = {1};
        // Set before the port is opened; the mode is stored and only put to the driver during an
        // open.
        rig.comm.setRs485(true, 3);
        QSignalSpy refused(&rig.comm, &cComm::Rs485Refused);
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(rig.comm.PortOpen());
        const QString asked = QStringLiteral("enableRs485(1,3,3)=%1").arg(capable ? 0 : -1);
        QCOMPARE(rig.lib.callsOf("enableRs485"), QStringList{asked});
        QCOMPARE(refused.size(), capable ? 0 : 1);
        if (!capable) QCOMPARE(refused[0][0].toInt(), 1);
        rig.lib.unplug(1);
        // One poll tick is enough for the loss to be noticed.
        rig.time.advance(50);
        QVERIFY(rig.comm.portLost());
        rig.lib.plugIn(1);
        if (capable) rig.lib.rs485Capable = {1};
        // No OpenComm is called here: the poll reopens the lost port by itself once the retry time
        // has passed.
        rig.time.advance(cComm::kReopenRetryMs);
        QVERIFY(rig.comm.PortOpen());
        // The log was not cleared, so it holds one request from the first open and an identical
        // one from the reopen.
        QCOMPARE(rig.lib.callsOf("enableRs485"), (QStringList{asked, asked}));
        QCOMPARE(refused.size(), capable ? 0 : 2);
    }

    void rs485OffAsksNothing() {
        CommRig rig;
        rig.lib.openable = {1};
        // The second argument is set although the mode is off, to show that the switch alone
        // decides.
        rig.comm.setRs485(false, 3);
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(rig.lib.callsOf("enableRs485").isEmpty());
    }

    // Each request waits the whole turnaround before it goes, one after another; the send
    // (and the monitor's OnSend) happens when it leaves.
    void turnaroundHoldsEachRequest() {
        CommRig rig;
        ManualTimer hold(&rig.time);
        rig.comm.setTurnaround(30, &hold);
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy sent(&rig.comm, &cComm::OnSend);
        const Bytes first{1, 3, 0, 0x28, 0, 1, 4, 2};
        const Bytes second{1, 3, 0, 0x29, 0, 1, 0x55, 0xC2};
        rig.comm.SendData(first);
        rig.comm.SendData(second);
        QCOMPARE(rig.comm.heldRequests(), std::size_t(2));
        // One millisecond short of the 30: nothing is written and OnSend has not fired.
        rig.time.advance(29);
        QVERIFY(rig.lib.written[1].empty());
        QCOMPARE(sent.size(), 0);
        rig.time.advance(1);
        QCOMPARE(rig.lib.written[1], first);
        QCOMPARE(sent.size(), 1);
        // The second request's pause starts when the first one leaves, so it goes at 60 ms
        // although both were handed over at 0.
        rig.time.advance(29);
        QCOMPARE(rig.lib.written[1], first);
        rig.time.advance(1);
        Bytes both = first;
        both.insert(both.end(), second.begin(), second.end());
        QCOMPARE(rig.lib.written[1], both);
        QCOMPARE(sent.size(), 2);
        // With the queue empty the hold timer stops; the next SendData has to start it again.
        QVERIFY(!hold.isEnabled());
        // A later request waits a whole pause again.
        rig.comm.SendData(first);
        rig.time.advance(29);
        QCOMPARE(rig.lib.written[1].size(), both.size());
        rig.time.advance(1);
        QCOMPARE(rig.lib.written[1].size(), both.size() + first.size());
    }

    // A request still held when the port closes or is lost never goes out, not even on the
    // port opened next.
    void heldRequestDiesWithThePort_data() {
        QTest::addColumn<bool>("lose");
        QTest::newRow("closed") << false;
        QTest::newRow("lost") << true;
    }
    void heldRequestDiesWithThePort() {
        QFETCH(bool, lose);
        CommRig rig;
        ManualTimer hold(&rig.time);
        // Longer than the 50 ms tick that detects a loss, so the request is still waiting when the
        // port goes.
        rig.comm.setTurnaround(200, &hold);
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        rig.comm.SendData({1, 3, 0, 0x28, 0, 1, 4, 2});
        if (lose) {
            rig.lib.unplug(1);
            rig.time.advance(50);
            QVERIFY(rig.comm.portLost());
            rig.lib.plugIn(1);
            rig.time.advance(cComm::kReopenRetryMs);
        } else {
            rig.comm.CloseComm();
            QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        }
        QVERIFY(rig.comm.PortOpen());
        QCOMPARE(rig.comm.heldRequests(), std::size_t(0));
        // Five times the turnaround: a request that had survived the reopening would have been
        // written by now.
        rig.time.advance(1000);
        QVERIFY(rig.lib.written[1].empty());
    }

    // The quiet time counts from the last bytes read, not from the first. The second read at t=100
    // therefore joins the same frame and moves its end, and since the gap must be exceeded, the
    // tick at t=250 is the first that can report it.
    void frameEndsAfterMoreThanTheGap() {
        CommRig rig;
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy frames(&rig.comm, &cComm::OnComm);
        rig.lib.queueRead(1, {1, 3, 2});
        rig.time.advance(50);  // tick 1 reads 3 bytes at t=50
        rig.lib.queueRead(1, {0, 0xFD, 0x79, 0xC5});
        rig.time.advance(50);  // tick 2 reads 4 more at t=100
        QCOMPARE(rig.comm.DataLen(), 7);
        rig.time.advance(100);  // t=200: exactly 100 ms of quiet ends nothing
        QCOMPARE(frames.size(), 0);
        rig.time.advance(50);  // t=250: more than 100 ms
        QCOMPARE(frames.size(), 1);
        rig.time.advance(500);
        QCOMPARE(frames.size(), 1);  // nothing more until new bytes
        QCOMPARE(rig.comm.GetData(), (Bytes{1, 3, 2, 0, 0xFD, 0x79, 0xC5}));
        QCOMPARE(rig.comm.DataLen(), 0);
        QCOMPARE(rig.comm.GetData().size(), std::size_t(1));  // nothing taken: one meaningless byte
        QCOMPARE(rig.comm.DataLen(), 0);
    }

    void frameGapUsesTheClockNotTheTickCount() {
        // Ticks that come late (a busy window) still end the frame by elapsed time; a clock near
        // where a 32-bit tick counter would wrap changes nothing.
        CommRig rig;
        // Starts 20 ms below the largest 32-bit value, so the following 60 ms step carries the
        // clock past it in the middle of a frame.
        rig.time.set(std::int64_t(0xFFFFFFFFll) - 20);
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy frames(&rig.comm, &cComm::OnComm);
        rig.lib.queueRead(1, {0x55});
        rig.poll.fire();
        rig.time.set(rig.time.nowMs() + 60);
        rig.poll.fire();
        QCOMPARE(frames.size(), 0);
        // 60 + 41 makes 101 ms of quiet, just over the limit, after only three ticks.
        rig.time.set(rig.time.nowMs() + 41);
        rig.poll.fire();
        QCOMPARE(frames.size(), 1);
    }

    // Bytes already received outlive the port: the poll keeps running after the close, reports the
    // frame once the gap has passed, and GetData still hands it over.
    void closeWhileAFrameIsOpenStillReportsIt() {
        CommRig rig;
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy frames(&rig.comm, &cComm::OnComm);
        rig.lib.queueRead(1, {7, 8});
        rig.time.advance(50);
        rig.comm.CloseComm();
        QVERIFY(rig.poll.isEnabled());  // closing does not stop the poll
        rig.time.advance(150);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(rig.comm.GetData(), (Bytes{7, 8}));
    }

    void receiveBufferIsCapped() {
        CommRig rig;
        rig.lib.openable = {1};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy frames(&rig.comm, &cComm::OnComm);
        // Five reads more than the buffer holds. The exact drop count below relies on the buffer
        // size being a multiple of the read size.
        const int chunks = cComm::kRecvBufSize / cComm::kReadBufSize + 5;
        for (int i = 0; i < chunks; ++i)
            rig.lib.queueRead(1, Bytes(std::size_t(cComm::kReadBufSize), std::uint8_t(i)));
        rig.time.advance(50 * chunks);  // one read of at most 1024 bytes a tick
        QCOMPARE(rig.comm.DataLen(), cComm::kRecvBufSize);
        QCOMPARE(rig.comm.droppedBytes(), std::int64_t(5 * cComm::kReadBufSize));
        rig.time.advance(200);
        QCOMPARE(frames.size(), 1);
        const Bytes data = rig.comm.GetData();
        QCOMPARE(int(data.size()), cComm::kRecvBufSize);
        // Each chunk is filled with its own index, so the end bytes tell which chunks were kept:
        // the first one and the last that still fitted. On overflow the newest bytes are dropped
        // and the older ones stay.
        QCOMPARE(data.front(), std::uint8_t(0));
        QCOMPARE(data.back(), std::uint8_t(cComm::kRecvBufSize / cComm::kReadBufSize - 1));
    }

    void releaseStopsThePollAndClosesThePort() {
        VirtualTime time;
        FakeSerialLibrary lib;
        ManualTimer poll(&time);
        lib.openable = {4};
        {
            // The inner block destroys comm while the timer and the library are still there to be
            // inspected. CloseComm is never called, so the stop and the close come from the
            // destructor.
            cComm comm(lib, time);
            comm.InitObject(&poll);
            QCOMPARE(comm.OpenComm(4, 9600, 0, 0), 0);
        }
        QVERIFY(!poll.isEnabled());
        QVERIFY(!lib.isOpen(4));
        QCOMPARE(lib.calls.last(), QStringLiteral("sio_close(4)=0"));
    }
};

// A namespace-scope object, so the class is registered by static initialisation and nothing in
// this file has to call it.
static const TestRegistration<tst_cComm> registration;
#include "tst_cComm.moc"
