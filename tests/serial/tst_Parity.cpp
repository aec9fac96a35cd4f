// What a port is set to for each parity. A pseudo-terminal keeps PARODD but drops PARENB, so on
// one the seam (what the library asked of the port object) says whether parity is on, and the
// terminal's own PARODD (tcgetattr) says which way; together they catch an odd/even mix-up.
// On a device that keeps both (/dev/ttyS0 here) the kernel's settings are read back whole;
// that part is skipped, saying why, where no such device opens.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>

#include "Global.h"
#include "OpenedLine.h"
#include "PortTable.h"
#include "PtyPair.h"
#include "QtSerialLibrary.h"
#include "TestRegistry.h"

namespace {

const char* const kDevice = "/dev/ttyS0";
constexpr int kComPort = 13;
constexpr int kRate = 9600;
constexpr int kNoParodd = -1;  // the row sets no parity: PARODD says nothing

// The device's parity bits as the kernel keeps them; none when it cannot be read.
std::optional<tcflag_t> parityBits(const QString& device) {
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!read) return std::nullopt;
    return settings.c_cflag & (PARENB | PARODD);
}

// Sets PARODD on the pty the test holds, as a port left behind by some other program would.
void presetParodd(int fd, bool odd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    settings.c_cflag = odd ? (settings.c_cflag | PARODD) : (settings.c_cflag & ~tcflag_t(PARODD));
    ::tcsetattr(fd, TCSANOW, &settings);
}

// Whether the device opens and keeps odd parity when it is set on it directly.
bool deviceKeepsParity() {
    const int fd = ::open(kDevice, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    termios settings{};
    bool kept = ::tcgetattr(fd, &settings) == 0;
    const termios before = settings;
    settings.c_cflag |= PARENB | PARODD;
    kept = kept && ::tcsetattr(fd, TCSANOW, &settings) == 0 && ::tcgetattr(fd, &settings) == 0 &&
           (settings.c_cflag & (PARENB | PARODD)) == (PARENB | PARODD);
    ::tcsetattr(fd, TCSANOW, &before);
    ::close(fd);
    return kept;
}

void addParityRows() {
    QTest::addColumn<int>("libraryMode");
    QTest::addColumn<int>("parity");  // QSerialPort::Parity
    QTest::addColumn<int>("bits");    // PARENB | PARODD on a device that keeps both
    QTest::addColumn<int>("parodd");  // PARODD on a pty, or kNoParodd
    QTest::newRow("none") << sio::kNoParity << int(QSerialPort::NoParity) << 0 << kNoParodd;
    QTest::newRow("odd") << sio::kOddParity << int(QSerialPort::OddParity) << int(PARENB | PARODD)
                         << 1;
    QTest::newRow("even") << sio::kEvenParity << int(QSerialPort::EvenParity) << int(PARENB) << 0;
}

}  // namespace

class tst_Parity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Global::InitLineTables(); }

    // The window's library: the format it asks of the port for each mode, and PARODD as the
    // pty keeps it.
    void libraryAsksThePortForTheParity_data() { addParityRows(); }
    void libraryAsksThePortForTheParity() {
        QFETCH(int, libraryMode);
        QFETCH(int, parity);
        QFETCH(int, parodd);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        PortTable table(false);
        table.map(kComPort, pty.appPath);
        QtSerialLibrary library(table);
        QCOMPARE(library.sio_open(kComPort), 0);
        // PARODD the other way first, so that a library that leaves it alone shows.
        if (parodd != kNoParodd) presetParodd(pty.app, parodd != 1);
        QCOMPARE(library.sio_ioctl(kComPort, Global::BaudCode(kRate),
                                   libraryMode | sio::kDataBits8 | sio::kOneStopBit),
                 0);
        const auto asked = library.askedFormat(kComPort);
        QVERIFY(asked);
        QCOMPARE(int(asked->parity), parity);
        QCOMPARE(asked->dataBits, QSerialPort::Data8);
        QCOMPARE(asked->stopBits, QSerialPort::OneStop);
        if (parodd != kNoParodd) {
            const auto bits = parityBits(pty.appPath);
            QVERIFY(bits);
            QCOMPARE((*bits & PARODD) != 0, parodd == 1);
        }
        library.sio_close(kComPort);
    }

    // tm48ctl's and serve's line: the parity of its settings reaches the pty's PARODD.
    void openedLineSetsTheParity_data() { addParityRows(); }
    void openedLineSetsTheParity() {
        QFETCH(int, parity);
        QFETCH(int, parodd);
        if (parodd == kNoParodd) QSKIP("no parity: a pty shows nothing of it");
        PtyPair pty;
        QVERIFY(pty.isOpen());
        PortEndpoint endpoint;
        endpoint.device = pty.appPath;
        OpenedLine::Settings settings;
        settings.rate = kRate;
        settings.parity = QSerialPort::Parity(parity);
        // The other way first, so that a line that leaves PARODD alone shows. (The port object
        // puts back what it found when it closes, so this is set on the terminal directly.)
        presetParodd(pty.app, parodd != 1);
        const OpenedLine::Opening opening = OpenedLine::open(endpoint, settings);
        QVERIFY2(opening.line, qPrintable(opening.error));
        const auto bits = parityBits(pty.appPath);
        QVERIFY(bits);
        QCOMPARE((*bits & PARODD) != 0, parodd == 1);
    }

    // Both, read back whole from a device that keeps parity.
    void portIsSetToTheParityAsked_data() { addParityRows(); }
    void portIsSetToTheParityAsked() {
        QFETCH(int, libraryMode);
        QFETCH(int, parity);
        QFETCH(int, bits);
        if (!deviceKeepsParity())
            QSKIP("/dev/ttyS0 does not open or does not keep parity here: nothing to read back");
        const QString device = QString::fromLatin1(kDevice);
        {
            PortTable table(false);
            table.map(kComPort, device);
            QtSerialLibrary library(table);
            QCOMPARE(library.sio_open(kComPort), 0);
            QCOMPARE(library.sio_ioctl(kComPort, Global::BaudCode(kRate),
                                       libraryMode | sio::kDataBits8 | sio::kOneStopBit),
                     0);
            QCOMPARE(parityBits(device), std::optional<tcflag_t>(tcflag_t(bits)));
            library.sio_close(kComPort);
        }
        PortEndpoint endpoint;
        endpoint.device = device;
        OpenedLine::Settings settings;
        settings.rate = kRate;
        settings.parity = QSerialPort::Parity(parity);
        const OpenedLine::Opening opening = OpenedLine::open(endpoint, settings);
        QVERIFY2(opening.line, qPrintable(opening.error));
        QCOMPARE(parityBits(device), std::optional<tcflag_t>(tcflag_t(bits)));
    }
};

static TestRegistration<tst_Parity> registration;

#include "tst_Parity.moc"
