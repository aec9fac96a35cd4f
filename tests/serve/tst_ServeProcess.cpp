// tm48ctl serve as a whole: it polls the virtual module over a pty pair while the test scrapes
// /metrics, and it answers SIGHUP and SIGTERM.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <memory>

#include "MetricsScrape.h"
#include "PromtoolCheck.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

// Bounds the scrapes and the wait for serve's end as well as its start.
constexpr int kStartWaitMs = 10000;

QString polls(const QString& line, int station, const char* result) {
    return QStringLiteral(R"(tm48_polls_total{line="%1",station="%2",result="%3"})")
        .arg(line)
        .arg(station)
        .arg(QLatin1String(result));
}

QString temperature(const QString& line, int station, const char* channel) {
    return QStringLiteral(R"(tm48_temperature_celsius{line="%1",station="%2",channel="%3"})")
        .arg(line)
        .arg(station)
        .arg(QLatin1String(channel));
}

}  // namespace

// The module stays up for all tests, while init() starts a fresh serve for each and learns its
// metrics port from standard error. The tests then read /metrics over HTTP and compare samples
// with the module's fixed readings.
class tst_ServeProcess : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PtyModule> module_;
    std::unique_ptr<ServeRun> serve_;
    // 0 in the first config lets the system choose a free port. Once init() has read the real one,
    // later configs name it, so scrapes reach serve at the same port after a reload.
    quint16 metricsPort_ = 0;

    // `extra` lands at the end of the line's section, after the valid settings, so a test can add
    // a faulty one there.
    bool writeConfig(const QString& lineName, const QString& stations, const QString& extra = {}) {
        return serve_->writeConfig(
            QStringLiteral("[metrics]\nlisten = 127.0.0.1:%1\n\n"
                           "[line.%2]\nport = %3\nbaud = 9600\nstations = %4\n"
                           "interval = 0.2\ntimeout = 150\n%5")
                .arg(metricsPort_)
                .arg(lineName, module_->appEnd(), stations, extra));
    }

    // Scrapes until the sample reaches at least `least`; the last body.
    QByteArray scrapeUntil(const QString& sample, double least) {
        QElapsedTimer waited;
        waited.start();
        QByteArray metrics;
        while (waited.elapsed() < kStartWaitMs) {
            metrics = scrape(metricsPort_);
            // A sample that is not there yet reads as NaN, which compares false, so the loop goes
            // on. When time runs out the last body is returned all the same, and the caller has to
            // check the value.
            if (sampleValue(metrics, sample) >= least) return metrics;
            QTest::qWait(50);
        }
        return metrics;
    }

private slots:
    void initTestCase() {
        module_ = std::make_unique<PtyModule>();
        QVERIFY2(module_->start({"--stations", "1,2", "--hold", "--ch1", "21.5", "--ch2", "-3.2",
                                 "--module-temp", "30"}),
                 qPrintable(module_->errorString()));
    }

    void init() {
        serve_ = std::make_unique<ServeRun>();
        metricsPort_ = 0;
        QVERIFY(writeConfig("bench", "1,2,3"));
        serve_->start();
        // Waits for the line's end too, so the port is not read from half a message.
        QVERIFY2(serve_->waitForErr("/metrics\n"), serve_->err().constData());
        const auto match = QRegularExpression(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)")
                               .match(QString::fromUtf8(serve_->err()));
        QVERIFY(match.hasMatch());
        metricsPort_ = quint16(match.captured(1).toUInt());
    }

    void cleanup() { serve_.reset(); }

    // The readings and counters against the module's fixed profile; station 3 is not there.
    void metricsFollowTheModule() {
        // Waits on the absent station: by its second time-out, station 1, polled at the same
        // interval, has to have answered at least twice.
        const QByteArray metrics = scrapeUntil(polls("bench", 3, "timeout"), 2);
        QVERIFY2(sampleValue(metrics, polls("bench", 1, "ok")) >= 2, metrics.constData());
        QCOMPARE(sampleValue(metrics, temperature("bench", 1, "ch1")), 21.5);
        QCOMPARE(sampleValue(metrics, temperature("bench", 2, "ch2")), -3.2);
        QCOMPARE(sampleValue(metrics, temperature("bench", 2, "module")), 30.0);
        QCOMPARE(sampleValue(metrics, R"(tm48_up{line="bench",station="1"})"), 1.0);
        QCOMPARE(sampleValue(metrics, R"(tm48_up{line="bench",station="3"})"), 0.0);
        // The counter has to be present at 0 before any time-out happened; a missing sample would
        // be NaN and fail.
        QCOMPARE(sampleValue(metrics, polls("bench", 1, "timeout")), 0.0);
        // A station that never answered has no temperature, rather than a 0 that would pass for a
        // reading.
        QVERIFY(qIsNaN(sampleValue(metrics, temperature("bench", 3, "ch1"))));
        // Three stations are configured, so more than three waiting polls would mean that they
        // pile up behind the silent one.
        QVERIFY(sampleValue(metrics, R"(tm48_line_queue_depth{line="bench"})") <= 3);
        const QString problems = promtoolProblems(metrics);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // SIGHUP takes the new file; a faulty one leaves serve as it was.
    void hangUpReloads() {
        QVERIFY(!scrapeUntil(polls("bench", 1, "ok"), 1).isEmpty());
        // The file also renames the line and drops stations, so taking over any part of it would
        // show.
        QVERIFY(writeConfig("shop", "2", "baud = fast\n"));
        serve_->signal(SIGHUP);
        QVERIFY2(serve_->waitForErr("serving on as before"), serve_->err().constData());
        QVERIFY(serve_->err().contains("[line.shop] baud: 'fast' is not"));
        // The old setup still answers on its port.
        QVERIFY(!scrape(metricsPort_).isEmpty());

        QVERIFY(writeConfig("shop", "2"));
        serve_->signal(SIGHUP);
        const QByteArray metrics = scrapeUntil(polls("shop", 2, "ok"), 1);
        // The samples of a line that the reload removed go with it.
        QVERIFY2(!metrics.contains("line=\"bench\""), metrics.constData());
        QCOMPARE(sampleValue(metrics, temperature("shop", 2, "ch1")), 21.5);
    }

    // A service manager's stop: serve winds down within a second and says it stopped.
    void termEndsWithinASecond() {
        // The stop should meet serve in the middle of its polling, not during its start.
        QVERIFY(!scrapeUntil(polls("bench", 1, "ok"), 1).isEmpty());
        QElapsedTimer took;
        took.start();
        serve_->signal(SIGTERM);
        QVERIFY(serve_->process().waitForFinished(kStartWaitMs));
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        // NormalExit means that serve handled SIGTERM and returned by itself; a process ended by
        // the signal would count as crashed, and its exit code would mean nothing.
        QCOMPARE(serve_->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve_->process().exitCode(), 0);
        QVERIFY(serve_->err().contains("tm48ctl serve: stopped"));
    }
};

static TestRegistration<tst_ServeProcess> registration;
#include "tst_ServeProcess.moc"
