// tm48ctl serve left alone on a site: reloads and stops with Modbus TCP clients connected,
// reloads that change only what changed or nothing at all, the journal's lines, and what it
// tells systemd.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <memory>

#include "Hex.h"
#include "MetricsScrape.h"
#include "NotifySocket.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr int kWaitMs = 10000;

// A read of CH1 and CH2 from `unit`, as MBAP.
QByteArray readChannels(quint8 unit) {
    const Bytes frame = hex(
        QStringLiteral("01 02 00 00 00 06 %1 03 00 28 00 02").arg(unit, 2, 16, QLatin1Char('0')));
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// The reply to readChannels(1) from the module the tests run: 21.5 and -3.2 °C.
const QByteArray kChannelsReply = QByteArray::fromHex(
    "0102000000070103"
    "0400D7FFE0");

QByteArray askChannels(QTcpSocket& socket) {
    socket.write(readChannels(1));
    QByteArray got;
    while (got.size() < kChannelsReply.size() && socket.waitForReadyRead(kWaitMs))
        got += socket.readAll();
    return got;
}

QString okPolls(const QString& line, int station) {
    return QStringLiteral(R"(tm48_polls_total{line="%1",station="%2",result="ok"})")
        .arg(line)
        .arg(station);
}

// The port of the last line that matches `pattern`.
quint16 portAfter(const QByteArray& err, const QString& pattern) {
    quint16 port = 0;
    for (auto matches = QRegularExpression(pattern).globalMatch(QString::fromUtf8(err));
         matches.hasNext();)
        port = quint16(matches.next().captured(1).toUInt());
    return port;
}

}  // namespace

class tst_ServeReload : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PtyModule> bench_, hall_;
    std::unique_ptr<ServeRun> serve_;
    quint16 sharePort_ = 0;
    quint16 metricsPort_ = 0;

    QString config(const QString& benchInterval = "0.2", const QString& hallStations = "1",
                   const QString& benchListen = "127.0.0.1:0") const {
        return QStringLiteral(
                   "[metrics]\nlisten = 127.0.0.1:0\n\n"
                   "[line.bench]\nport = %1\nstations = 1\ninterval = %2\ntimeout = 150\n"
                   "listen = %3\n\n"
                   "[line.hall]\nport = %4\nstations = %5\ninterval = 0.2\ntimeout = 150\n")
            .arg(bench_->appEnd(), benchInterval, benchListen, hall_->appEnd(), hallStations);
    }

    void startServe(const QString& text) {
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(text));
        serve_->start();
        QVERIFY2(serve_->waitForErr("stations every", kWaitMs), serve_->err().constData());
        QVERIFY2(serve_->waitForErr("line hall on"), serve_->err().constData());
        sharePort_ =
            portAfter(serve_->err(), R"(line bench shared on modbus-tcp://127\.0\.0\.1:(\d+))");
        metricsPort_ = portAfter(serve_->err(), R"(metrics on http://127\.0\.0\.1:(\d+)/)");
        QVERIFY(sharePort_ != 0 && metricsPort_ != 0);
    }

    double scrapeUntil(const QString& sample, double least) {
        QElapsedTimer waited;
        waited.start();
        double value = 0;
        while (waited.elapsed() < kWaitMs) {
            value = sampleValue(scrape(metricsPort_), sample);
            if (value >= least) return value;
            QTest::qWait(50);
        }
        return value;
    }

    // The status line of GET /health.
    QByteArray health() const {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), metricsPort_);
        if (!socket.waitForConnected(kWaitMs)) return {};
        socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (!answer.contains("\r\n") && socket.waitForReadyRead(kWaitMs))
            answer += socket.readAll();
        return answer.left(answer.indexOf(' ', answer.indexOf(' ') + 1));
    }

    // Sends SIGHUP and waits for the outcome it names.
    bool reload(const QString& outcome) {
        const qsizetype told = serve_->err().size();
        serve_->signal(SIGHUP);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            if (serve_->err().indexOf(outcome.toUtf8(), told) >= 0) return true;
            if (serve_->process().state() == QProcess::NotRunning) return false;
            serve_->process().waitForReadyRead(50);
        }
        return false;
    }

private slots:
    void initTestCase() {
        bench_ = std::make_unique<PtyModule>();
        hall_ = std::make_unique<PtyModule>();
        for (PtyModule* module : {bench_.get(), hall_.get()})
            QVERIFY2(module->start({"--hold", "--ch1", "21.5", "--ch2", "-3.2"}),
                     qPrintable(module->errorString()));
    }

    void cleanup() { serve_.reset(); }

    // A client on the share while its line is restarted by a reload, or while serve stops:
    // neither may take serve down.
    void clientsOnTheShareAtReloadAndStop_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("stop");
        for (const char* client : {"idle", "mid-request", "dripping"}) {
            QTest::addRow("%s, reload", client) << QString(client) << false;
            QTest::addRow("%s, stop", client) << QString(client) << true;
        }
    }
    void clientsOnTheShareAtReloadAndStop() {
        QFETCH(QString, client);
        QFETCH(bool, stop);
        startServe(config());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sharePort_);
        QVERIFY(socket.waitForConnected(kWaitMs));
        QCOMPARE(askChannels(socket), kChannelsReply);
        if (client == "mid-request")
            socket.write(readChannels(9));  // no module there: on the line for its time-out
        else if (client == "dripping")
            socket.write(readChannels(1).left(5));
        socket.flush();
        QTest::qWait(20);
        if (stop) {
            serve_->signal(SIGTERM);
            QVERIFY(serve_->process().waitForFinished(kWaitMs));
            QCOMPARE(serve_->process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(serve_->process().exitCode(), 0);
        } else {
            // Another interval restarts the line, and its share with it.
            QVERIFY(serve_->writeConfig(config(QStringLiteral("0.3"))));
            QVERIFY2(reload("reload applied"), serve_->err().constData());
            QVERIFY(serve_->process().state() == QProcess::Running);
            sharePort_ = portAfter(serve_->err(), R"(shared on modbus-tcp://127\.0\.0\.1:(\d+))");
            QTcpSocket again;
            again.connectToHost(QStringLiteral("127.0.0.1"), sharePort_);
            QVERIFY(again.waitForConnected(kWaitMs));
            QCOMPARE(askChannels(again), kChannelsReply);
        }
    }

    // A reload that changes one line leaves the other polling with its counters and its
    // Modbus clients.
    void reloadKeepsWhatDidNotChange() {
        startServe(config());
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sharePort_);
        QVERIFY(socket.waitForConnected(kWaitMs));
        const double before = scrapeUntil(okPolls("bench", 1), 3);
        QVERIFY(before >= 3);
        QCOMPARE(health(), QByteArray("HTTP/1.1 200"));
        // The client on the share is counted while it is there.
        QCOMPARE(sampleValue(scrape(metricsPort_),
                             QStringLiteral(R"(tm48_modbus_clients{line="bench"})")),
                 1.0);
        QVERIFY(serve_->writeConfig(config("0.2", "1,2")));
        QVERIFY2(reload("reload applied"), serve_->err().constData());
        QVERIFY(sampleValue(scrape(metricsPort_), okPolls("bench", 1)) >= before);
        QVERIFY(scrapeUntil(
                    QStringLiteral(R"(tm48_polls_total{line="hall",station="2",result="timeout"})"),
                    1) >= 1);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(askChannels(socket), kChannelsReply);
        QVERIFY(!serve_->err().contains("line bench stopped"));
        QVERIFY(serve_->err().contains("line hall stopped"));
    }

    // An address that cannot be taken refuses the whole reload: the running setup serves on.
    void reloadThatCannotListenChangesNothing() {
        startServe(config());
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
        QVERIFY(serve_->writeConfig(config("0.2", "1,2", address)));
        QVERIFY2(reload("reload refused"), serve_->err().constData());
        QVERIFY2(
            serve_->err().contains(
                QStringLiteral("[line.bench] listen: cannot listen on %1").arg(address).toUtf8()),
            serve_->err().constData());
        QCOMPARE(serve_->process().state(), QProcess::Running);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sharePort_);
        QVERIFY(socket.waitForConnected(kWaitMs));
        QCOMPARE(askChannels(socket), kChannelsReply);
        // Nor was the other line changed.
        QTest::qWait(500);
        QVERIFY(qIsNaN(sampleValue(scrape(metricsPort_), okPolls("hall", 2))));
    }

    // Each line of standard error carries the journal's priority; a line lost and back is told
    // as a warning and as information, a port held by another program as an error that says so.
    void theJournalTellsWhatHappened() {
        startServe(config());
        hall_->killSocat();
        QVERIFY2(serve_->waitForErr("<4>tm48ctl serve: line hall: lost"),
                 serve_->err().constData());
        QVERIFY(hall_->restartSocat());
        QVERIFY2(serve_->waitForErr("<6>tm48ctl serve: line hall: "), serve_->err().constData());
        QVERIFY2(serve_->waitForErr(" is back\n"), serve_->err().constData());
        serve_->signal(SIGTERM);
        QVERIFY(serve_->process().waitForFinished(kWaitMs));
        static const QRegularExpression kJournalLine(QStringLiteral("^<[346]>tm48ctl serve: \\S"));
        for (const QByteArray& line : serve_->err().trimmed().split('\n'))
            QVERIFY2(kJournalLine.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }

    void aPortHeldByAnotherProgramIsTold() {
        // By its device's own name: the lock goes by the name, and serve opens the device.
        QSerialPort holder(QFileInfo(hall_->appEnd()).canonicalFilePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(config()));
        serve_->start();
        QVERIFY2(serve_->waitForErr("another program holds the port"), serve_->err().constData());
        QVERIFY(serve_->err().contains("<3>tm48ctl serve: line hall: "));
        holder.close();
        QVERIFY2(serve_->waitForErr(" is back\n"), serve_->err().constData());
    }

    // A fault of the setup at start stops serve with the reason, rather than serving half.
    void aBrokerClientThatCannotBeSetUpStopsTheStart() {
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(QStringLiteral("[mqtt]\nurl = mqtt://127.0.0.1:1\n"
                                                   "credentials = absent.secret\n\n") +
                                    config()));
        serve_->start();
        QVERIFY(serve_->process().waitForFinished(kWaitMs));
        QCOMPARE(serve_->process().exitCode(), 3);
        QVERIFY2(serve_->err().contains("<3>tm48ctl serve: [mqtt] credentials: "),
                 serve_->err().constData());
    }

    // Under systemd: ready once serving, reloading and ready again around a reload, watchdog
    // pings, stopping at the end, all from the main pid.
    void systemdIsToldHowItStands() {
        NotifySocket notify;
        QVERIFY(notify.isBound());
        serve_ = std::make_unique<ServeRun>();
        serve_->setEnvironmentValue(QStringLiteral("NOTIFY_SOCKET"), notify.path());
        serve_->setEnvironmentValue(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        QVERIFY(serve_->writeConfig(config()));
        serve_->start();
        const pid_t started = pid_t(serve_->process().processId());
        const int ready = notify.waitFor("READY=1");
        QVERIFY2(ready >= 0, serve_->err().constData());
        const int ping = notify.waitFor("WATCHDOG=1", ready);
        QVERIFY(ping >= 0);
        QVERIFY(notify.waitFor("WATCHDOG=1", ping + 1) >= 0);
        serve_->signal(SIGHUP);
        const int reloading = notify.waitFor("RELOADING=1");
        QVERIFY(reloading > ready);
        QVERIFY(notify.messages()[reloading].contains("MONOTONIC_USEC="));
        QVERIFY(notify.waitFor("READY=1", reloading + 1) > reloading);
        serve_->signal(SIGTERM);
        QVERIFY(notify.waitFor("STOPPING=1", reloading) > reloading);
        // tm48ctl handed over to tm48ctl-serve in the same process: every message comes from the
        // pid systemd started, its MAINPID.
        for (const pid_t sender : notify.senders()) QCOMPARE(sender, started);
        // The waits above run the event loop, which may have seen serve end already.
        QVERIFY(serve_->process().state() == QProcess::NotRunning ||
                serve_->process().waitForFinished(kWaitMs));
        QCOMPARE(serve_->process().exitCode(), 0);
    }
};

static TestRegistration<tst_ServeReload> registration;
#include "tst_ServeReload.moc"
