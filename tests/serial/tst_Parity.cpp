// What a port is really set to for each parity, read back from the terminal's own settings
// (tcgetattr) on a device that keeps them: /dev/ttyS0 here. Pseudo-terminals refuse parity, so
// only a real UART shows an odd/even mix-up. Skipped, saying why, where no such device opens.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>

#include "Global.h"
#include "PortTable.h"
#include "QtSerialLibrary.h"
#include "QtSerialLine.h"
#include "TestRegistry.h"

namespace {

const char* const kDevice = "/dev/ttyS0";
constexpr int kComPort = 13;
constexpr int kRate = 9600;

// The device's parity bits as the kernel keeps them; none when it cannot be read.
std::optional<tcflag_t> parityBits() {
    const int fd = ::open(kDevice, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!read) return std::nullopt;
    return settings.c_cflag & (PARENB | PARODD);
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

}  // namespace

class tst_Parity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        Global::InitLineTables();
        if (!deviceKeepsParity())
            QSKIP("/dev/ttyS0 does not open or does not keep parity here: nothing to read back");
    }

    void portIsSetToTheParityAsked_data() {
        QTest::addColumn<int>("libraryMode");
        QTest::addColumn<int>("lineParity");
        QTest::addColumn<int>("bits");
        QTest::newRow("none") << sio::kNoParity << int(QSerialPort::NoParity) << 0;
        QTest::newRow("odd") << sio::kOddParity << int(QSerialPort::OddParity)
                             << int(PARENB | PARODD);
        QTest::newRow("even") << sio::kEvenParity << int(QSerialPort::EvenParity) << int(PARENB);
    }
    void portIsSetToTheParityAsked() {
        QFETCH(int, libraryMode);
        QFETCH(int, lineParity);
        QFETCH(int, bits);
        // The window's serial library.
        {
            PortTable table(false);
            table.map(kComPort, QString::fromLatin1(kDevice));
            QtSerialLibrary library(table);
            QCOMPARE(library.sio_open(kComPort), 0);
            QCOMPARE(library.sio_ioctl(kComPort, Global::BaudCode(kRate),
                                       libraryMode | sio::kDataBits8 | sio::kOneStopBit),
                     0);
            QCOMPARE(parityBits(), std::optional<tcflag_t>(tcflag_t(bits)));
            library.sio_close(kComPort);
        }
        // tm48ctl's line.
        QtSerialLine line;
        QtSerialLine::Settings settings;
        settings.rate = kRate;
        settings.parity = QSerialPort::Parity(lineParity);
        QCOMPARE(line.open(QString::fromLatin1(kDevice), settings), std::nullopt);
        QCOMPARE(parityBits(), std::optional<tcflag_t>(tcflag_t(bits)));
    }
};

static TestRegistration<tst_Parity> registration;

#include "tst_Parity.moc"
