// A port whose device vanishes while open: lost once, reopened with the same line settings
// when the device is back, never reopened once the owner has closed it.
#include <QSignalSpy>
#include <QTest>

#include "FakeSerialLibrary.h"
#include "TestRegistry.h"
#include "VirtualTime.h"
#include "cComm.h"

namespace {

constexpr int kPort = 3;
// How soon a returning device must be open again.
constexpr int kReopenWithinMs = 2000;
constexpr int kLongWhileMs = 10000;

struct LossRig {
    VirtualTime time;
    FakeSerialLibrary lib;
    ManualTimer poll{&time};
    cComm comm{lib, time};
    QSignalSpy lost{&comm, &cComm::PortLost};
    QSignalSpy restored{&comm, &cComm::PortRestored};
    QSignalSpy frames{&comm, &cComm::OnComm};

    LossRig() {
        comm.InitObject(&poll);
        lib.openable = {kPort};
    }
    // 19200 bit/s, two stop bits, even parity: line mode 24 | 3 | 4.
    bool open() { return comm.OpenComm(kPort, 19200, 1, 2) == cComm::Opened; }
};

const QString kConfigure = QStringLiteral("sio_ioctl(3,13,31)=0");

}  // namespace

class tst_Reconnect : public QObject {
    Q_OBJECT
private slots:
    void lossIsReportedOnceAndTheSameLineComesBack() {
        LossRig rig;
        QVERIFY(rig.open());
        rig.lib.unplug(kPort);
        rig.time.advance(cComm::kPollIntervalMs);
        QCOMPARE(rig.lost.count(), 1);
        QCOMPARE(rig.lost.first().first().toInt(), kPort);
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(rig.comm.portLost());
        QVERIFY(!rig.lib.isOpen(kPort));  // the dead device is let go at once

        // Gone for a long while: one report, no attempt while the device is absent, the poll
        // goes on.
        rig.lib.clearCalls();
        rig.time.advance(kLongWhileMs);
        QCOMPARE(rig.lost.count(), 1);
        QCOMPARE(rig.restored.count(), 0);
        QVERIFY(rig.lib.callsOf("sio_open").isEmpty());
        QVERIFY(rig.poll.isEnabled());

        rig.lib.plugIn(kPort);
        rig.lib.clearCalls();
        rig.time.advance(kReopenWithinMs);
        QCOMPARE(rig.restored.count(), 1);
        QCOMPARE(rig.restored.first().first().toInt(), kPort);
        QVERIFY(rig.comm.PortOpen());
        QVERIFY(!rig.comm.portLost());
        QCOMPARE(rig.lib.callsOf("sio_open"), QStringList{"sio_open(3)=0"});
        QCOMPARE(rig.lib.callsOf("sio_ioctl"), QStringList{kConfigure});
        QCOMPARE(rig.lost.count(), 1);

        // And it works as before: a reply is cut into a frame.
        rig.lib.queueRead(kPort, {0x01, 0x03, 0x02, 0x00, 0xFD});
        rig.time.advance(4 * cComm::kPollIntervalMs);
        QCOMPARE(rig.frames.count(), 1);
        QCOMPARE(rig.comm.GetData(), (Bytes{0x01, 0x03, 0x02, 0x00, 0xFD}));
    }

    void aFrameBegunBeforeTheLossStillEnds() {
        LossRig rig;
        QVERIFY(rig.open());
        rig.lib.queueRead(kPort, {0x01, 0x03});
        rig.time.advance(cComm::kPollIntervalMs);
        rig.lib.unplug(kPort);
        rig.time.advance(4 * cComm::kPollIntervalMs);
        QCOMPARE(rig.lost.count(), 1);
        QCOMPARE(rig.frames.count(), 1);
        QCOMPARE(rig.comm.GetData(), (Bytes{0x01, 0x03}));
    }

    // A device that is there but will not open yet is tried twice a second, not on every tick.
    void aStubbornDeviceIsRetriedCalmly() {
        LossRig rig;
        QVERIFY(rig.open());
        rig.lib.unplug(kPort);
        rig.time.advance(cComm::kPollIntervalMs);
        rig.lib.plugIn(kPort);
        rig.lib.refuseIoctl = {kPort};
        rig.lib.clearCalls();
        rig.time.advance(kReopenWithinMs);
        QCOMPARE(rig.lib.callsOf("sio_open").size(), kReopenWithinMs / cComm::kReopenRetryMs);
        QCOMPARE(rig.lib.callsOf("sio_close").size(), rig.lib.callsOf("sio_open").size());
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(rig.comm.portLost());

        rig.lib.refuseIoctl.clear();
        rig.time.advance(cComm::kReopenRetryMs);
        QVERIFY(rig.comm.PortOpen());
        QCOMPARE(rig.restored.count(), 1);
    }

    // Whoever closes or reopens the port takes it over: the lost one is given up for good.
    void closingGivesTheLostPortUp_data() {
        QTest::addColumn<bool>("openOther");
        QTest::newRow("CloseComm") << false;
        QTest::newRow("OpenComm of another port") << true;
    }
    void closingGivesTheLostPortUp() {
        QFETCH(bool, openOther);
        LossRig rig;
        QVERIFY(rig.open());
        rig.lib.unplug(kPort);
        rig.time.advance(cComm::kPollIntervalMs);
        QVERIFY(rig.comm.portLost());
        if (openOther) {
            rig.lib.openable.insert(kPort + 1);
            QCOMPARE(rig.comm.OpenComm(kPort + 1, 9600, 0, 0), int(cComm::Opened));
            rig.comm.CloseComm();
        } else {
            rig.comm.CloseComm();
        }
        QVERIFY(!rig.comm.portLost());
        rig.lib.plugIn(kPort);
        rig.lib.clearCalls();
        rig.time.advance(kLongWhileMs);
        QCOMPARE(rig.restored.count(), 0);
        QVERIFY(rig.lib.callsOf("sio_open").isEmpty());
        QVERIFY(!rig.comm.PortOpen());
    }

    // Without a loss the poll reads and does nothing else, however long it runs.
    void withoutALossThePollOnlyReads() {
        LossRig rig;
        QVERIFY(rig.open());
        rig.lib.clearCalls();
        rig.time.advance(kLongWhileMs);
        QVERIFY(rig.lib.calls.isEmpty());
        QCOMPARE(rig.lost.count(), 0);
        QVERIFY(rig.comm.PortOpen());
    }
};
static TestRegistration<tst_Reconnect> reconnect;

#include "tst_Reconnect.moc"
