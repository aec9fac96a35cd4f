// The reply transport over a port of the serial library: the library's wait for bytes keeps
// its contract on a real pty, and a whole exchange runs through the routed library to a
// network peer, a lost connection included.
#include <QElapsedTimer>
#include <QTest>

#include "Crc16.h"
#include "LibraryLine.h"
#include "LinePeer.h"
#include "MonotonicClock.h"
#include "PortTable.h"
#include "PtyPair.h"
#include "QtSerialLibrary.h"
#include "RoutedSerialLibrary.h"
#include "RtuTransport.h"
#include "TestRegistry.h"

namespace {

constexpr int kPort = 3;
constexpr int kWaitMs = 150;

}  // namespace

class tst_LibraryLine : public QObject {
    Q_OBJECT
private slots:
    // True as soon as bytes are there, false on time-out, false at once for a port that is not
    // open or whose far end went.
    void waitForBytesKeepsItsContract() {
        PtyPair pty;
        QVERIFY(pty.isOpen());
        PortTable table(false);
        table.map(kPort, pty.appPath);
        QtSerialLibrary library(table);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!library.waitForBytes(kPort, kWaitMs));  // not open
        QVERIFY(elapsed.elapsed() < kWaitMs);
        QCOMPARE(library.sio_open(kPort), 0);
        pty.closeApp();
        elapsed.restart();
        QVERIFY(!library.waitForBytes(kPort, kWaitMs));  // nothing comes
        QVERIFY(elapsed.elapsed() >= kWaitMs - 10);
        QVERIFY(::write(pty.module, "\x01\x02", 2) == 2);
        QVERIFY(library.waitForBytes(kPort, kWaitMs));
        LibraryLine line(library, kPort);
        QCOMPARE(line.read(0), (Bytes{0x01, 0x02}));
        pty.closeModule();
        elapsed.restart();
        QVERIFY(line.read(kWaitMs).empty());
        QVERIFY(elapsed.elapsed() < kWaitMs);
        QVERIFY(line.isLost());
        library.sio_close(kPort);
    }

    // A read through a network port of the routed library, then the peer resets: the
    // transport ends the wait at once with the library's reason.
    void transportRunsOverTheRoutedLibrary() {
        LinePeer peer;
        QVERIFY(peer.start(LinePeer::preset(QStringLiteral("module"))));
        PortTable table(false);
        table.map(kPort, peer.entry());
        RoutedSerialLibrary library(table);
        QCOMPARE(library.sio_open(kPort), 0);
        LibraryLine line(library, kPort);
        SteadyClock clock;
        RtuTransport transport(line, clock, 1000, 0);
        const auto reply =
            transport.transact(codec::appendCRC({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}));
        QCOMPARE(int(reply.status), int(RtuTransport::Status::Reply));
        QCOMPARE(reply.frame, codec::appendCRC({0x01, 0x03, 0x02, 0x00, 0x8C}));

        LinePeer::Faults reset = LinePeer::preset(QStringLiteral("reset"));
        const std::uint16_t port = peer.port();
        peer.stop();
        QVERIFY(peer.startOn(port, reset));
        library.sio_close(kPort);
        QCOMPARE(library.sio_open(kPort), 0);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto lost =
            transport.transact(codec::appendCRC({0x01, 0x03, 0x00, 0x28, 0x00, 0x01}));
        QCOMPARE(int(lost.status), int(RtuTransport::Status::LineLost));
        QVERIFY(!lost.lostReason.empty());
        QVERIFY(elapsed.elapsed() < 500);
        library.sio_close(kPort);
    }

    // A gateway's late answer to an earlier request arrives while the next one waits: the
    // library drops it as not ours and counts it, and only the answer to the last request
    // is read. The window's modbus-tcp:// ports read through this library too.
    void gatewayAnswerToAnEarlierRequestIsDropped() {
        LinePeer peer;
        QVERIFY(peer.start(LinePeer::preset(QStringLiteral("gateway late"))));
        PortTable table(false);
        table.map(kPort, peer.entry());
        RoutedSerialLibrary library(table);
        QCOMPARE(library.sio_open(kPort), 0);
        const Bytes first = codec::appendCRC({0x01, 0x03, 0x00, 0x28, 0x00, 0x01});
        const Bytes second = codec::appendCRC({0x01, 0x03, 0x00, 0x29, 0x00, 0x01});
        const auto send = [&](const Bytes& frame) {
            return library.sio_write(kPort, reinterpret_cast<const char*>(frame.data()),
                                     int(frame.size()));
        };
        QCOMPARE(send(first), int(first.size()));
        QVERIFY(!library.waitForBytes(kPort, 200));  // given up on
        QCOMPARE(send(second), int(second.size()));
        QVERIFY(library.waitForBytes(kPort, 3000));
        LibraryLine line(library, kPort);
        QCOMPARE(line.read(0), codec::appendCRC({0x01, 0x03, 0x02, 0x00, 0x8D}));
        QCOMPARE(library.droppedFrames(kPort), 1);
        QCOMPARE(line.droppedFrames(), 1);
        library.sio_close(kPort);
    }
};

static TestRegistration<tst_LibraryLine> registration;

#include "tst_LibraryLine.moc"
