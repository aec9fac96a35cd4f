// A line that serve owns, shared over Modbus TCP: tm48ctl, mbpoll (libmodbus) and a raw client
// at once, each reply to the client that asked; unit 0 refused; a garbage client dropped.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "CtlProcess.h"
#include "Hex.h"
#include "MbapRequests.h"
#include "MetricsScrape.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr int kWaitMs = 10000;

// A read of CH1 and CH2 from `unit` under transaction `id`, as MBAP.
QByteArray readChannels(quint16 id, quint8 unit) {
    const Bytes frame = hex(QStringLiteral("%1 %2 00 00 00 06 %3 03 00 28 00 02")
                                .arg(id >> 8, 2, 16, QLatin1Char('0'))
                                .arg(id & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg(unit, 2, 16, QLatin1Char('0')));
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// Reads `size` bytes or what came within the wait.
QByteArray readBytes(QTcpSocket& socket, qsizetype size) {
    QByteArray got;
    while (got.size() < size && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kWaitMs)))
        got += socket.read(size - got.size());
    return got;
}

}  // namespace

class tst_ServeShare : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PtyModule> module_;
    std::unique_ptr<ServeRun> serve_;
    CtlProcess ctl_;
    quint16 port_ = 0;
    quint16 metricsPort_ = 0;

    double okPolls(int station) {
        return sampleValue(
            scrape(metricsPort_),
            QStringLiteral("tm48_polls_total{line=\"bench\",station=\"%1\",result=\"ok\"}")
                .arg(station));
    }

    QByteArray expectedChannels(quint16 id, quint8 unit) const {
        // 21.5 and -3.2 °C in tenths: 00 D7, FF E0.
        return readChannels(id, unit).left(4) + QByteArray::fromHex("0007") + char(unit) +
               QByteArray::fromHex("030400D7FFE0");
    }

private slots:
    void initTestCase() {
        module_ = std::make_unique<PtyModule>();
        QVERIFY2(module_->start({"--stations", "1,2", "--hold", "--ch1", "21.5", "--ch2", "-3.2"}),
                 qPrintable(module_->errorString()));
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(QStringLiteral("[line.bench]\nport = %1\nstations = 1,2\n"
                                                   "interval = 0.2\ntimeout = 200\n"
                                                   "listen = 127.0.0.1:0\n\n"
                                                   "[metrics]\nlisten = 127.0.0.1:0\n")
                                        .arg(module_->appEnd())));
        serve_->start();
        QVERIFY2(serve_->waitForErr("line bench shared on"), serve_->err().constData());
        QVERIFY(serve_->waitForErr("\n", kWaitMs));
        const auto match = QRegularExpression(R"(shared on modbus-tcp://127\.0\.0\.1:(\d+))")
                               .match(QString::fromUtf8(serve_->err()));
        QVERIFY(match.hasMatch());
        port_ = quint16(match.captured(1).toUInt());
        const auto metrics = QRegularExpression(R"(metrics on http://127\.0\.0\.1:(\d+)/)")
                                 .match(QString::fromUtf8(serve_->err()));
        QVERIFY(metrics.hasMatch());
        metricsPort_ = quint16(metrics.captured(1).toUInt());
    }

    void cleanupTestCase() { serve_.reset(); }

    void clientsAtOnceEachGetTheirOwnReplies() {
        const QString entry = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port_);
        QProcess ctlRead;
        ctl_.start(ctlRead, {"--port", entry, "-a", "2", "read", "ch1", "ch2"});
        QProcess mbpoll;
        mbpoll.start(QStringLiteral("mbpoll"),
                     {"-m", "tcp", "-a", "1", "-r", "41", "-c", "2", "-t", "4", "-1", "-p",
                      QString::number(port_), "127.0.0.1"});
        QTcpSocket raw;
        raw.connectToHost(QStringLiteral("127.0.0.1"), port_);
        QVERIFY(raw.waitForConnected(kWaitMs));
        // Three requests at once: they are answered in turn, each with its own id.
        raw.write(readChannels(0x0100, 1) + readChannels(0x0101, 2) + readChannels(0x0102, 1));
        for (const auto& [id, unit] : {std::pair{0x0100, 1}, {0x0101, 2}, {0x0102, 1}})
            QCOMPARE(readBytes(raw, 13).toHex(' '),
                     expectedChannels(quint16(id), quint8(unit)).toHex(' '));

        QVERIFY(ctlRead.waitForFinished(kWaitMs));
        const QString ctlOut = QString::fromUtf8(ctlRead.readAllStandardOutput());
        QCOMPARE(ctlRead.exitCode(), 0);
        QVERIFY2(ctlOut.contains("ch1 21.5") && ctlOut.contains("ch2 -3.2"), qPrintable(ctlOut));
        QVERIFY(mbpoll.waitForFinished(kWaitMs));
        const QString mbpollOut = QString::fromUtf8(mbpoll.readAllStandardOutput());
        QVERIFY2(mbpollOut.contains("[41]: \t215") || mbpollOut.contains("[41]: 215"),
                 qPrintable(mbpollOut));
        QVERIFY2(mbpollOut.contains("-32"), qPrintable(mbpollOut));
    }

    // Clients that send all they may at once are held to their rate, and the polls go on at
    // their interval (0.2 s) meanwhile.
    void busyClientsNeverStarveThePolls() {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int c = 0; c < 3; ++c) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QStringLiteral("127.0.0.1"), port_);
            QVERIFY(clients.back()->waitForConnected(kWaitMs));
        }
        const double before = okPolls(1);
        QElapsedTimer took;
        took.start();
        for (const auto& client : clients) {
            QByteArray burst;
            for (int r = 0; r < 30; ++r) burst += readChannels(quint16(r), 2);
            client->write(burst);
        }
        // Each request gets its reply: the registers, or on a machine too busy to keep the line's
        // time an exception, whose frame is shorter; so the frames are counted, not the bytes.
        constexpr int kHeaderBytes = 6;  // id, protocol, length
        for (const auto& client : clients) {
            QByteArray all;
            int frames = 0;
            while (frames < 30) {
                while (all.size() >= kHeaderBytes) {
                    const int length = kHeaderBytes + ((quint8(all[4]) << 8) | quint8(all[5]));
                    if (all.size() < length) break;
                    all.remove(0, length);
                    ++frames;
                }
                if (frames < 30 && !client->waitForReadyRead(kWaitMs)) break;
                all += client->readAll();
            }
            QCOMPARE(frames, 30);
            QVERIFY(all.isEmpty());
        }
        // 30 each at 20 a second take about 1.5 s; the polls had their turns meanwhile.
        const double seconds = took.elapsed() / 1000.0;
        QVERIFY2(seconds > 1.2, qPrintable(QString::number(seconds)));
        const double polls = okPolls(1) - before;
        QVERIFY2(polls >= seconds / 0.2 * 0.4,
                 qPrintable(QStringLiteral("%1 polls in %2 s").arg(polls).arg(seconds)));
    }

    // Station 0 writes every module and none answers: refused as a path not available.
    void unitZeroIsRefused() {
        QTcpSocket raw;
        raw.connectToHost(QStringLiteral("127.0.0.1"), port_);
        QVERIFY(raw.waitForConnected(kWaitMs));
        raw.write(readChannels(0x0200, 0));
        QCOMPARE(readBytes(raw, 9).toHex(' '), QByteArray("02 00 00 00 00 03 00 83 0a"));
    }

    void garbageClientIsDroppedOthersCarryOn() {
        QTcpSocket garbage;
        garbage.connectToHost(QStringLiteral("127.0.0.1"), port_);
        QVERIFY(garbage.waitForConnected(kWaitMs));
        QTcpSocket good;
        good.connectToHost(QStringLiteral("127.0.0.1"), port_);
        QVERIFY(good.waitForConnected(kWaitMs));
        garbage.write("GET / HTTP/1.0\r\n\r\n");
        QVERIFY(garbage.state() == QAbstractSocket::UnconnectedState ||
                garbage.waitForDisconnected(kWaitMs));
        good.write(readChannels(0x0300, 1));
        QCOMPARE(readBytes(good, 13).toHex(' '), expectedChannels(0x0300, 1).toHex(' '));
    }
};

static TestRegistration<tst_ServeShare> registration;
#include "tst_ServeShare.moc"
