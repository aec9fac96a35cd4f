// The serial library's seam, the sio_* calls as cComm and tm48ctl use them, against a real line
// to the virtual module: the same cases for every backend (see SerialSeamRig.h). What only one
// backend can show stays in that backend's own test.
#include <QElapsedTimer>
#include <QTest>

#include "Crc16.h"
#include "Global.h"
#include "SerialSeamRig.h"
#include "TestRegistry.h"

namespace {

// Puts one set of sio_* cases to whatever backend makeSerialSeamRig() supplies. A fresh rig is
// built before each case and dropped after it, so an open port or a lost line does not carry over.
// Cases that need a configured line start with openModulePort(); the others open the port
// themselves or use one that is absent. Waiting goes through the rig's waitForBytes(), whose
// optional result steers the tests: empty means the backend has no wait of its own, false that no
// bytes came, true that there is something to read.
constexpr int kReplyWaitMs = 5000;
constexpr int kQuietWaitMs = 200;
// How late a wait may end early by the clock's grain.
constexpr int kClockGrainMs = 20;
// Between two reads, where the backend has no wait of its own.
constexpr int kPollMs = 10;
// Upper limit for isLost() to turn true once the line is taken away; the test goes on as soon as
// it does.
constexpr int kLostWaitMs = 3000;
// Set and read back only; no case here lets a write run into it.
constexpr int kWriteTimeoutMs = 700;
constexpr int kLine8N1 = sio::kNoParity | sio::kDataBits8 | sio::kOneStopBit;
// Station 1, read CH1: the reply is 01 03 02, two bytes of temperature and the CRC.
const Bytes kReadCh1{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
// Three header bytes, two of temperature and two of CRC: 3 + 2 + 2 = 7.
constexpr std::size_t kReplyBytes = 7;

// What arrives within the wait, until `count` bytes are in.
Bytes readReply(SerialSeamRig& rig, int port, std::size_t count) {
    Bytes reply;
    QElapsedTimer clock;
    clock.start();
    char chunk[64];
    while (reply.size() < count && clock.elapsed() < kReplyWaitMs) {
        // Each wait gets only what is left of the total: after 1200 ms, 3800 of the 5000 remain. A
        // false result means nothing more is coming in that time, so the loop gives up.
        if (const auto ready = rig.waitForBytes(port, int(kReplyWaitMs - clock.elapsed()))) {
            if (!*ready) break;
        } else {
            QTest::qWait(kPollMs);
        }
        // Zero or an error code adds nothing and does not end the loop; the deadline does.
        const int got = rig.library().sio_read(port, chunk, int(sizeof chunk));
        if (got > 0) reply.insert(reply.end(), chunk, chunk + got);
    }
    // May be shorter than asked after a timeout, or longer, as a read takes up to 64 bytes
    // whatever is still missing; callers have to check the size.
    return reply;
}

// Hands back sio_write's own result, which the caller compares with the byte count, 8 for
// kReadCh1.
int write(SerialLibrary& library, int port, const Bytes& bytes) {
    return library.sio_write(port, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace

class tst_SerialSeam : public QObject {
    Q_OBJECT

    std::unique_ptr<SerialSeamRig> rig_;

    // The module's port, open at 19200 8N1.
    int openModulePort() {
        // Failure is reported as 0, which callers must check with QVERIFY(port); that macro
        // returns without a value and so cannot stand in a function returning int. After a refused
        // sio_ioctl the port stays open until the rig goes.
        const int port = rig_->modulePort();
        if (rig_->library().sio_open(port) != 0) return 0;
        if (rig_->library().sio_ioctl(port, Global::BaudCode(19200), kLine8N1) != 0) return 0;
        return port;
    }

private slots:
    // QTest calls this before every test function and data row; when the check fails, that test is
    // not run.
    void init() {
        rig_ = makeSerialSeamRig();
        QVERIFY2(rig_->isReady(), qPrintable(rig_->why()));
    }
    // Runs after a failed case too, so a test may return early, or end, with its port still open.
    void cleanup() { rig_.reset(); }

    void aPortIsHeldUntilClosed() {
        SerialLibrary& library = rig_->library();
        const int port = rig_->modulePort();
        QCOMPARE(library.sio_open(port), 0);
        QCOMPARE(library.sio_open(port), SerialSeamRig::kError);  // held already
        QVERIFY(!library.isLost(port));
        QCOMPARE(library.sio_close(port), 0);
        QCOMPARE(library.sio_open(port), 0);  // closed, it opens again
    }

    void anAbsentPortRefusesEveryCall() {
        SerialLibrary& library = rig_->library();
        const int port = rig_->absentPort();
        QCOMPARE(library.sio_open(port), SerialSeamRig::kError);
        char byte = 0;
        QCOMPARE(library.sio_write(port, &byte, 1), SerialSeamRig::kError);
        QVERIFY(library.sio_read(port, &byte, 1) <= 0);
        QCOMPARE(library.sio_getbaud(port), 0L);
        QElapsedTimer clock;
        clock.start();
        // A wait on a port that never opened must give up early: 2500 ms is the limit here,
        // against the 5000 asked for.
        if (const auto ready = rig_->waitForBytes(port, kReplyWaitMs)) {
            QVERIFY(!*ready);
            QVERIFY2(clock.elapsed() < kReplyWaitMs / 2, "no wait on a port that is not open");
        }
    }

    void lineSettings_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("baudCode");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken");
        const int noRate = 99;
        const int noParity = 16;  // neither none, odd nor even
        QTest::newRow("19200 8N1") << 19200 << Global::BaudCode(19200) << kLine8N1 << true;
        QTest::newRow("9600 8N1") << 9600 << Global::BaudCode(9600) << kLine8N1 << true;
        QTest::newRow("38400 8N2")
            << 38400 << Global::BaudCode(38400) << (sio::kDataBits8 | sio::kTwoStopBits) << true;
        // The rate of 0 in the refused rows is a filler: lineSettings() compares the rate only
        // where the settings are taken.
        QTest::newRow("a rate code beyond the table") << 0 << noRate << kLine8N1 << false;
        QTest::newRow("a parity that does not exist")
            << 0 << Global::BaudCode(9600) << (noParity | sio::kDataBits8) << false;
    }
    void lineSettings() {
        QFETCH(int, rate);
        QFETCH(int, baudCode);
        QFETCH(int, mode);
        QFETCH(bool, taken);
        SerialLibrary& library = rig_->library();
        const int port = rig_->modulePort();
        QCOMPARE(library.sio_open(port), 0);
        QCOMPARE(library.sio_ioctl(port, baudCode, mode), taken ? 0 : SerialSeamRig::kError);
        if (taken) QCOMPARE(library.sio_getbaud(port), long(rate));
    }

    void flowModemLinesAndWriteTimeouts() {
        SerialLibrary& library = rig_->library();
        const int port = openModulePort();
        QVERIFY(port);
        QCOMPARE(library.sio_flowctrl(port, 0), 0);
        // A pty, like a COM port without modem lines, has none to set: that is no failure.
        QCOMPARE(library.sio_DTR(port, 1), 0);
        QCOMPARE(library.sio_RTS(port, 1), 0);
        QCOMPARE(library.sio_SetWriteTimeouts(port, kWriteTimeoutMs), 0);
        // Starts at 0, so a call that reports success without filling in the value fails the
        // comparison below.
        std::uint32_t writeTimeout = 0;
        QCOMPARE(library.sio_GetWriteTimeouts(port, &writeTimeout), 0);
        QCOMPARE(writeTimeout, std::uint32_t(kWriteTimeoutMs));
    }

    void aReadNeverWaits() {
        const int port = openModulePort();
        QVERIFY(port);
        // Nothing has been asked: a read returns at once with nothing.
        char byte = 0;
        QCOMPARE(rig_->library().sio_read(port, &byte, 1), 0);
        QElapsedTimer clock;
        clock.start();
        const auto ready = rig_->waitForBytes(port, kQuietWaitMs);
        // Only the timing half is skipped; the read above has already been checked.
        if (!ready) QSKIP("this backend has no wait of its own");
        QVERIFY(!*ready);
        // The wait may end 20 ms early, so 180 ms is enough; no upper limit is checked.
        QVERIFY2(clock.elapsed() >= kQuietWaitMs - kClockGrainMs, "the wait must last its time");
    }

    void aRequestIsAnswered() {
        SerialLibrary& library = rig_->library();
        const int port = openModulePort();
        QVERIFY(port);
        QCOMPARE(write(library, port, kReadCh1), int(kReadCh1.size()));
        const Bytes reply = readReply(*rig_, port, kReplyBytes);
        QCOMPARE(reply.size(), kReplyBytes);
        QCOMPARE(reply[0], std::uint8_t(0x01));
        QCOMPARE(reply[1], std::uint8_t(0x03));
        QCOMPARE(reply[2], std::uint8_t(0x02));
        // The temperature bytes are not compared with a value; the CRC over all 7 bytes is what
        // vouches for them.
        QVERIFY(codec::VerifyCRC(reply, int(reply.size())));
        QVERIFY(!library.isLost(port));
    }

    void aClosedPortReadsNothing() {
        SerialLibrary& library = rig_->library();
        const int port = openModulePort();
        QVERIFY(port);
        QCOMPARE(library.sio_close(port), 0);
        char byte = 0;
        // Stricter than for the absent port, where any result of zero or less passes: here it has
        // to be the error code.
        QCOMPARE(library.sio_read(port, &byte, 1), SerialSeamRig::kError);
        QCOMPARE(library.sio_write(port, &byte, 1), SerialSeamRig::kError);
        QCOMPARE(library.sio_getbaud(port), 0L);
        QElapsedTimer clock;
        clock.start();
        if (const auto ready = rig_->waitForBytes(port, kReplyWaitMs)) {
            QVERIFY(!*ready);
            QVERIFY2(clock.elapsed() < kReplyWaitMs / 2, "no wait on a closed port");
        }
    }

    void aLostLineIsSeenAndReadsNothing() {
        SerialLibrary& library = rig_->library();
        const int port = openModulePort();
        QVERIFY(port);
        QVERIFY(!library.isLost(port));
        if (!rig_->loseLine()) QSKIP("this rig cannot take the line away");
        // The loss may be noticed late, so isLost() is asked repeatedly while the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(library.isLost(port), kLostWaitMs);
        char byte = 0;
        QVERIFY(library.sio_read(port, &byte, 1) <= 0);
        if (const auto ready = rig_->waitForBytes(port, kReplyWaitMs)) QVERIFY(!*ready);
        // A lost port still counts as held by its owner, so closing it must succeed.
        QCOMPARE(library.sio_close(port), 0);
    }
};

static const TestRegistration<tst_SerialSeam> registration;
#include "tst_SerialSeam.moc"
