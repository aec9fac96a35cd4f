// The Windows serial library (Win32 comm API) on a COM port that the Windows test stage maps
// to the virtual module (station 1 at 19200 8N1): the sio_* seam as cComm uses it, and the
// wait that tm48ctl's transport uses. Runs under Wine; TM48_TEST_COM names the port (1).
#include <QElapsedTimer>
#include <QTest>

#include "Crc16.h"
#include "Global.h"
#include "PortTable.h"
#include "WinSerialLibrary.h"

namespace {

constexpr int kReplyWaitMs = 5000;
constexpr int kQuietWaitMs = 200;
constexpr int kAbsentPort = 99;
// Station 1, read CH1: the reply is 01 03 02, two bytes of temperature and the CRC.
const Bytes kReadCh1{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
constexpr std::size_t kReplyBytes = 7;

int comNumber() {
    bool ok = false;
    const int number = qEnvironmentVariableIntValue("TM48_TEST_COM", &ok);
    return ok ? number : 1;
}

// What arrives within the wait, until `count` bytes are in.
Bytes readReply(WinSerialLibrary& library, int port, std::size_t count) {
    Bytes reply;
    QElapsedTimer clock;
    clock.start();
    char chunk[64];
    while (reply.size() < count && clock.elapsed() < kReplyWaitMs) {
        if (!library.waitForBytes(port, int(kReplyWaitMs - clock.elapsed()))) break;
        const int got = library.sio_read(port, chunk, int(sizeof chunk));
        if (got > 0) reply.insert(reply.end(), chunk, chunk + got);
    }
    return reply;
}

}  // namespace

class tst_WinSerialLibrary : public QObject {
    Q_OBJECT

private slots:
    void portsAreCalledComN_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("COM1") << 1 << "COM1";
        QTest::newRow("COM10") << 10 << "COM10";
        QTest::newRow("COM100") << 100 << "COM100";
        QTest::newRow("COM101 does not exist") << 101 << "";
    }
    void portsAreCalledComN() {
        QFETCH(int, port);
        QFETCH(QString, device);
        QCOMPARE(PortTable().device(port), device);
        if (!device.isEmpty())
            QCOMPARE(WinComPort::devicePath(device), QStringLiteral("\\\\.\\") + device);
    }

    void requestIsAnsweredThroughTheSeam() {
        WinSerialLibrary library{PortTable()};
        const int port = comNumber();
        QCOMPARE(library.sio_open(port), 0);
        QCOMPARE(library.sio_open(port), WinSerialLibrary::kError);  // already open
        QCOMPARE(library.sio_ioctl(port, Global::BaudCode(19200),
                                   sio::kNoParity | sio::kDataBits8 | sio::kOneStopBit),
                 0);
        QCOMPARE(library.sio_getbaud(port), 19200L);
        QCOMPARE(library.sio_flowctrl(port, 0), 0);
        QCOMPARE(library.sio_DTR(port, 1), 0);
        QCOMPARE(library.sio_RTS(port, 1), 0);
        QCOMPARE(library.sio_SetWriteTimeouts(port, 700), 0);
        std::uint32_t writeTimeout = 0;
        QCOMPARE(library.sio_GetWriteTimeouts(port, &writeTimeout), 0);
        QCOMPARE(writeTimeout, 700u);

        // Nothing has been asked: a read returns at once with nothing.
        char byte = 0;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(library.sio_read(port, &byte, 1), 0);
        QVERIFY(!library.waitForBytes(port, kQuietWaitMs));
        QVERIFY2(clock.elapsed() >= kQuietWaitMs - 20, "the wait must last its time");

        QCOMPARE(library.sio_write(port, reinterpret_cast<const char*>(kReadCh1.data()),
                                   int(kReadCh1.size())),
                 int(kReadCh1.size()));
        const Bytes reply = readReply(library, port, kReplyBytes);
        QCOMPARE(reply.size(), kReplyBytes);
        QCOMPARE(reply[0], std::uint8_t(0x01));
        QCOMPARE(reply[1], std::uint8_t(0x03));
        QCOMPARE(reply[2], std::uint8_t(0x02));
        QVERIFY(codec::VerifyCRC(reply, int(reply.size())));
        QVERIFY(!library.isLost(port));

        QCOMPARE(library.sio_close(port), 0);
        QVERIFY(!library.waitForBytes(port, kReplyWaitMs));  // at once: not open
        QCOMPARE(library.sio_read(port, &byte, 1), WinSerialLibrary::kError);
        // Closed, it opens again.
        QCOMPARE(library.sio_open(port), 0);
    }

    void badLineSettingsAreRefused() {
        WinSerialLibrary library{PortTable()};
        const int port = comNumber();
        QCOMPARE(library.sio_open(port), 0);
        QCOMPARE(library.sio_ioctl(port, 99, sio::kDataBits8), WinSerialLibrary::kError);
        QCOMPARE(library.sio_ioctl(port, Global::BaudCode(9600), 16 | sio::kDataBits8),
                 WinSerialLibrary::kError);
    }

    void anAbsentPortDoesNotOpenAndSaysWhy() {
        WinSerialLibrary library{PortTable()};
        QCOMPARE(library.sio_open(kAbsentPort), WinSerialLibrary::kError);
        QVERIFY(!library.openError(kAbsentPort).isEmpty());
        char byte = 0;
        QCOMPARE(library.sio_write(kAbsentPort, &byte, 1), WinSerialLibrary::kError);
        QVERIFY(!library.waitForBytes(kAbsentPort, kReplyWaitMs));
    }
};

QTEST_GUILESS_MAIN(tst_WinSerialLibrary)
#include "tst_WinSerialLibrary.moc"
