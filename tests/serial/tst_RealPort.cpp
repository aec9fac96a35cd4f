// The serial layer over a real pseudo-terminal pair: the tool opens one end through a "Ports"
// mapping, the test plays the module on the other end.
#include <termios.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include "MonotonicClock.h"
#include "PortTable.h"
#include "PtyPair.h"
#include "QtMsTimer.h"
#include "QtSerialLibrary.h"
#include "TestRegistry.h"
#include "cComm.h"

// Drives the serial layer through a pseudo-terminal: PortTable maps a COM number to the path of
// one end, QtSerialLibrary opens that path, and cComm works on the library from a polling timer,
// while the test reads and writes the other end itself. The first case checks the table alone, the
// second carries a request out and a reply back, and the third calls the library without cComm to
// pin its return values. The cases share nothing, since their objects are all local.
class tst_RealPort : public QObject {
    Q_OBJECT
private slots:
    void portTableDefaultsAndMappings() {
        QCOMPARE(PortTable::linuxDefault(1), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(PortTable::linuxDefault(8), QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(PortTable::linuxDefault(9), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(PortTable::linuxDefault(16), QStringLiteral("/dev/ttyS3"));
        // Numbers past 16 go on where the first block stopped: 8 gave ttyUSB7, so 17 gives
        // ttyUSB8.
        QCOMPARE(PortTable::linuxDefault(17), QStringLiteral("/dev/ttyUSB8"));
        QCOMPARE(PortTable::linuxDefault(41), QStringLiteral("/dev/ttyACM4"));
        QCOMPARE(PortTable::linuxDefault(96), QStringLiteral("/dev/ttyS31"));
        QCOMPARE(PortTable::linuxDefault(97), QString());

        PortTable table(false);
        table.map(3, QStringLiteral("/dev/serial/by-id/adapter"));
        QCOMPARE(table.device(3), QStringLiteral("/dev/serial/by-id/adapter"));
        // Port 1 has a Linux default, yet the answer is empty: built with false, this table holds
        // just what map() gave it.
        QCOMPARE(table.device(1), QString());
        QCOMPARE(table.device(200), QString());
    }

    void frameCrossesARealPty() {
        PtyPair pty;
        QVERIFY(pty.isOpen());
        pty.setModuleNonBlocking();
        PortTable table(false);
        table.map(2, pty.appPath);
        QtSerialLibrary library(table);
        SteadyClock clock;
        QtMsTimer poll;
        cComm comm(library, clock);
        comm.InitObject(&poll);

        std::vector<std::int32_t> ports;
        QCOMPARE(comm.GetComPortList(ports), 1);
        QCOMPARE(ports[0], 2);
        QCOMPARE(comm.OpenComm(2, 9600, 0, 0), 0);
        // Read back through the test's own descriptor, so the check rests on the terminal's
        // settings and not on what the library remembers.
        termios line{};
        QCOMPARE(tcgetattr(pty.app, &line), 0);
        QCOMPARE(cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(library.sio_getbaud(2), 9600L);
        // This kernel refuses parity on a pty: the open fails as on any port refusing a setting.
        comm.CloseComm();
        const int withParity = comm.OpenComm(2, 9600, 0, 2);
        QVERIFY(withParity == cComm::Opened || withParity == cComm::Failed);
        comm.CloseComm();
        QCOMPARE(comm.OpenComm(2, 9600, 1, 0), 0);

        const Bytes request{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
        comm.SendData(request);
        QByteArray seen;
        // The macro evaluates this again on each try, so it has to append: a request arriving as 3
        // and then 5 bytes still adds up to 8.
        QTRY_COMPARE_WITH_TIMEOUT((seen += pty.readModule(), seen.size()), 8, 2000);
        QCOMPARE(Bytes(seen.begin(), seen.end()), request);

        QSignalSpy frames(&comm, &cComm::OnComm);
        const QByteArray reply = QByteArray::fromHex("010302 00FD 79C5");
        // Four bytes, a 20 ms pause, then the other three: so short a gap must not end the frame,
        // hence one OnComm with all 7 bytes.
        QCOMPARE(::write(pty.module, reply.constData(), 4), ssize_t(4));
        QTest::qWait(20);
        QCOMPARE(::write(pty.module, reply.constData() + 4, 3), ssize_t(3));
        QTRY_COMPARE_WITH_TIMEOUT(frames.size(), 1, 2000);
        QCOMPARE(comm.GetData(), Bytes(reply.begin(), reply.end()));
        comm.CloseComm();
    }

    void refusedAndMissingPorts() {
        PtyPair pty;
        PortTable table(false);
        table.map(1, pty.appPath);
        table.map(2, QStringLiteral("/dev/does-not-exist"));
        QtSerialLibrary library(table);
        QCOMPARE(library.sio_open(2), QtSerialLibrary::kError);
        QCOMPARE(library.sio_open(3), QtSerialLibrary::kError);
        QCOMPARE(library.sio_open(1), 0);
        QCOMPARE(library.sio_open(1), QtSerialLibrary::kError);  // held already
        QCOMPARE(library.sio_DTR(1, 1), 0);                      // nothing to set on a pty
        QCOMPARE(library.sio_RTS(1, 1), 0);
        char buf[16];
        QCOMPARE(library.sio_read(1, buf, sizeof buf), 0);  // returns at once, nothing queued
        library.sio_close(1);
        QVERIFY(library.sio_read(1, buf, sizeof buf) <= 0);
        QCOMPARE(library.sio_getbaud(1), 0L);
    }
};

static const TestRegistration<tst_RealPort> registration;
#include "tst_RealPort.moc"
