// The virtual module as a client on the line sees it: raw frames over a socat pty pair.
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "AppSettings.h"
#include "Crc16.h"
#include "HexText.h"
#include "PtyModule.h"

namespace {

constexpr int kReplyWaitMs = 2000;

Bytes hex(const QString& text) {
    return codec::HexToBytes(text.trimmed().toStdString()).value_or(Bytes{});
}

// "--hold --ch1 25.3" -> {"--hold", "--ch1", "25.3"}
QStringList args(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString hexText(const Bytes& bytes) {
    return QString::fromStdString(codec::BytesToHex(bytes));
}

// A bare Modbus client on the tool's end of the pair.
class Client {
public:
    bool open(const QString& path, int rate) {
        port_.setPortName(path);
        return port_.open(QIODevice::ReadWrite) && setRate(rate);
    }

    bool setRate(int rate) {
        return port_.setBaudRate(rate) && port_.setParity(QSerialPort::NoParity) &&
               port_.setStopBits(QSerialPort::OneStop) && port_.setDataBits(QSerialPort::Data8);
    }

    // Sends the request with its CRC; returns what came back once `expected` bytes are in
    // or the wait has run out.
    Bytes exchange(const Bytes& request, int expected) {
        const Bytes frame = codec::appendCRC(request);
        port_.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        port_.waitForBytesWritten(kReplyWaitMs);
        QByteArray reply;
        const QDeadlineTimer deadline(kReplyWaitMs);
        while (reply.size() < expected && !deadline.hasExpired()) {
            if (port_.bytesAvailable() == 0) port_.waitForReadyRead(int(deadline.remainingTime()));
            reply += port_.read(expected - reply.size());
        }
        return Bytes(reply.begin(), reply.end());
    }

    // Sends a request no reply is expected to; a wrong reply shows up in the next exchange.
    void send(const Bytes& request) {
        const Bytes frame = codec::appendCRC(request);
        port_.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        port_.waitForBytesWritten(kReplyWaitMs);
    }

private:
    QSerialPort port_;
};

}  // namespace

// Compares the reply to a request with the expected frame (written without its CRC).
#define EXCHANGE(client, request, replyWithoutCrc)                                                \
    do {                                                                                          \
        const Bytes expected_ = codec::appendCRC(hex(replyWithoutCrc));                           \
        const Bytes got_ = (client).exchange(hex(request), int(expected_.size()));                \
        QVERIFY2(codec::VerifyCRC(got_, int(got_.size())),                                        \
                 qPrintable(                                                                      \
                     QStringLiteral("bad or no reply to %1: '%2'").arg(request, hexText(got_)))); \
        QCOMPARE(hexText(got_), hexText(expected_));                                              \
    } while (false)

class tst_Tm48Sim : public QObject {
    Q_OBJECT

private slots:
    // Each step is "request | reply", both hex without CRC; an empty reply means silence.
    void exchanges_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("steps");

        const QStringList held = args("--hold --ch1 25.3 --ch2 -12.5");
        QTest::newRow("held temperatures, one block")
            << held << 9600 << QStringList{"01 03 00 28 00 02 | 01 03 04 00 FD FF 83"};
        QTest::newRow("open channel reads the error value")
            << args("--hold --open-channel 1 --ch2 26.1") << 9600
            << QStringList{"01 03 00 28 00 02 | 01 03 04 F8 00 01 05"};
        QTest::newRow("station 0 probe")
            << args("--address 12 --baud 19200") << 19200
            << QStringList{"00 03 00 00 00 05 | 00 03 0A 00 00 00 0C 00 00 00 06 00 00"};
        QTest::newRow("single registers")
            << args("--hold --module-temp 24.5 --sensor 30 --id 4660 --stop 2 --parity E") << 9600
            << QStringList{"01 03 00 05 00 01 | 01 03 02 00 F5",
                           "01 03 00 07 00 03 | 01 03 06 00 1E 00 02 00 02",
                           "01 03 00 21 00 01 | 01 03 02 12 34"};
        QTest::newRow("offset write echoes, reads back and joins the reading")
            << held << 9600
            << QStringList{"01 06 01 F4 FF FB | 01 06 01 F4 FF FB",
                           "01 03 01 F4 00 01 | 01 03 02 FF FB",
                           "01 03 00 28 00 01 | 01 03 02 00 F8"};
        QTest::newRow("both offsets in one write")
            << held << 9600
            << QStringList{"01 10 01 F4 00 02 04 00 0A FF FB | 01 10 01 F4 00 02",
                           "01 03 01 F4 00 02 | 01 03 04 00 0A FF FB"};
        QTest::newRow("station 0 write is answered as station 0")
            << QStringList{} << 9600
            << QStringList{"00 06 00 07 00 10 | 00 06 00 07 00 10",
                           "00 03 00 07 00 01 | 00 03 02 00 10"};
        QTest::newRow("exceptions change nothing")
            << QStringList{} << 9600
            << QStringList{"01 06 00 03 00 0C | 01 86 03",                 // baud code out of range
                           "01 06 01 F4 00 80 | 01 86 03",                 // offset 12.8
                           "01 10 01 F4 00 02 04 00 01 01 00 | 01 90 03",  // second one bad
                           "01 06 00 28 00 01 | 01 86 02",                 // read-only
                           "01 03 00 06 00 01 | 01 83 02",                 // not mapped
                           "01 03 00 05 00 02 | 01 83 02",                 // block runs into a gap
                           "01 04 00 28 00 01 | 01 84 01",                 // function not served
                           "01 03 00 03 00 01 | 01 03 02 00 05",
                           "01 03 01 F4 00 02 | 01 03 04 00 00 00 00"};
        QTest::newRow("other stations are ignored, the next request is not")
            << QStringList{} << 9600
            << QStringList{"05 03 00 21 00 01 | ", "01 03 00 21 00 01 | 01 03 02 12 34"};
    }

    void exchanges() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, rate);
        QFETCH(QStringList, steps);

        PtyModule module;
        QVERIFY2(module.start(simArgs), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), rate));
        for (const QString& step : steps) {
            const QStringList parts = step.split(QLatin1Char('|'));
            if (parts[1].trimmed().isEmpty()) {
                client.send(hex(parts[0]));
            } else {
                EXCHANGE(client, parts[0], parts[1]);
            }
        }
        // The module logs each request as it came, CRC included.
        QVERIFY(module.moduleLog().contains(
            hexText(codec::appendCRC(hex(steps.last().section('|', 0, 0))))));
    }

    void resetWindow_data() {
        QTest::addColumn<QStringList>("windowArgs");
        QTest::addColumn<bool>("resets");

        QTest::newRow("right after start, default window") << QStringList{} << true;
        QTest::newRow("inside a long window") << args("--reset-window 60000") << true;
        QTest::newRow("window already closed") << args("--reset-window 0") << false;
    }

    // The reset key is echoed either way; only inside the window does the module go back to
    // 9600 8N1 station 1, at once.
    void resetWindow() {
        QFETCH(QStringList, windowArgs);
        QFETCH(bool, resets);

        PtyModule module;
        QVERIFY2(module.start(args("--address 7 --baud 19200") + windowArgs),
                 qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 19200));
        EXCHANGE(client, "07 06 01 09 5A A5", "07 06 01 09 5A A5");
        if (resets) {
            QVERIFY(client.setRate(9600));
            EXCHANGE(client, "01 03 00 01 00 03", "01 03 06 00 01 00 00 00 05");
        } else {
            EXCHANGE(client, "07 03 00 01 00 03", "07 03 06 00 07 00 00 00 06");
        }
    }

    // New line settings are stored at once but the line changes only at the restart key.
    void restartAppliesStoredLineSettings() {
        PtyModule module;
        QVERIFY2(module.start(args("--address 7")), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 9600));
        EXCHANGE(client, "07 06 00 01 00 0A", "07 06 00 01 00 0A");
        EXCHANGE(client, "07 06 00 03 00 06", "07 06 00 03 00 06");
        EXCHANGE(client, "07 03 00 01 00 03", "07 03 06 00 0A 00 00 00 06");
        EXCHANGE(client, "07 06 00 25 A5 5A", "07 06 00 25 A5 5A");

        QVERIFY(client.setRate(19200));
        client.send(hex("07 03 00 01 00 01"));  // the old station is gone
        EXCHANGE(client, "0A 03 00 01 00 01", "0A 03 02 00 0A");
    }

    // On a pty any rate gets through; the module answers only when both ends agree, as on a
    // real line.
    void silentWhileRatesDiffer() {
        PtyModule module;
        QVERIFY2(module.start(), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 19200));
        client.send(hex("01 03 00 21 00 01"));
        QVERIFY(module.waitForLog(QStringLiteral("ignored")));
        QVERIFY(!module.moduleLog().contains(QStringLiteral("01 03 00 21")));

        QVERIFY(client.setRate(9600));
        EXCHANGE(client, "01 03 00 05 00 01", "01 03 02 00 F5");
        QVERIFY(module.moduleLog().contains(QStringLiteral("01 03 00 05 00 01 94 0B")));
    }

    // Unplugging takes both ends away and the module with them; replugging brings the same
    // path back.
    void unplugReplugAndPowerCycle() {
        PtyModule module;
        QVERIFY2(module.start(args("--hold")), qPrintable(module.errorString()));
        {
            Client client;
            QVERIFY(client.open(module.appEnd(), 9600));
            EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 12 34");
            module.killSocat();
        }
        QVERIFY(!QFileInfo::exists(module.appEnd()));
        QVERIFY(!module.isModuleRunning());

        QVERIFY2(module.restartSocat(), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 9600));
        EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 12 34");

        // A power cycle with other options keeps the pair, and the client's port with it.
        QVERIFY2(module.restartModule(args("--hold --id 7")), qPrintable(module.errorString()));
        EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 00 07");
    }

    void mapPortWritesThePortsSection() {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        PtyModule module;
        AppSettings tool(QStringLiteral("tm48sim-test"));
        module.mapPort(tool, 3);
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TM48"),
                           QStringLiteral("tm48sim-test"));
        QCOMPARE(settings.value("Ports/COM3").toString(), module.appEnd());
        QCOMPARE(settings.value("Ports/Defaults").toString(), QStringLiteral("false"));
    }
};

QTEST_GUILESS_MAIN(tst_Tm48Sim)
#include "tst_Tm48Sim.moc"
