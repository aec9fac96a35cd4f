// `tm48ctl serve`'s metrics endpoint against hostile clients for real: a 64 MiB request head
// that never ends, and connections until the process runs out of descriptors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <memory>
#include <vector>

#include "HttpClient.h"
#include "HttpEndpoint.h"
#include "MetricsScrape.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr qsizetype kFloodBytes = 64 * 1024 * 1024;
constexpr qsizetype kFloodChunk = 256 * 1024;
// serve resides in about 20 MB; a head it held whole would take it past 80.
constexpr long long kMostResidentKiB = 40 * 1024;
// Descriptors for serve: its own dozen and a few connections.
constexpr rlim_t kFewFiles = 24;
constexpr int kMostConnections = 64;
constexpr int kUnansweredMs = 1000;
constexpr int kCpuWindowMs = 1500;
// Of one core, while the refused connection waits: resting, not spinning.
constexpr double kMostIdleLoad = 0.2;

// A field of /proc/PID/status in KiB ("VmHWM": the peak resident size).
long long statusKiB(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// User and system CPU time of a process in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int kUserTicks = 11, kSystemTicks = 12;
    return fields.value(kUserTicks).toLongLong() + fields.value(kSystemTicks).toLongLong();
}

}  // namespace

class tst_ServeMetricsBounds : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ServeRun> serve_;
    quint16 port_ = 0;

    void startServe(std::optional<rlim_t> files = std::nullopt) {
        serve_ = std::make_unique<ServeRun>();
        // A line on a port that is not there: the poller waits for it, the metrics serve on.
        QVERIFY(
            serve_->writeConfig(QStringLiteral("[metrics]\nlisten = 127.0.0.1:0\n\n"
                                               "[line.bench]\nport = /dev/tm48-absent\n"
                                               "stations = 1\n")));
        if (files) serve_->limitOpenFiles(*files);
        serve_->start();
        QVERIFY2(serve_->waitForErr("/metrics\n"), serve_->err().constData());
        const QByteArray err = serve_->err();
        const qsizetype at = err.indexOf("http://127.0.0.1:") + 17;
        port_ = quint16(err.mid(at, err.indexOf('/', at) - at).toUInt());
        QVERIFY(port_ != 0);
    }

private slots:
    void cleanup() { serve_.reset(); }

    void aHugeEndlessHeadIsRefusedWithoutGrowing() {
        startServe();
        // A plain blocking socket: Qt's would stop at serve's half-close, and the flood with it.
        const int flood = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(flood >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(flood, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QByteArray start = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QCOMPARE(::send(flood, start.constData(), start.size(), MSG_NOSIGNAL), start.size());
        const QByteArray chunk = QByteArray("X-Fill: ").append(kFloodChunk - 10, 'a') + "\r\n";
        qsizetype sent = 0;
        // serve reads and drops while it lingers, then cuts: the send fails there.
        while (sent < kFloodBytes) {
            const ssize_t n = ::send(flood, chunk.constData(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        QByteArray answer(serve::HttpEndpoint::Limits::kMaxHeadBytes, '\0');
        const ssize_t got = ::recv(flood, answer.data(), answer.size(), 0);
        ::close(flood);
        const long long peakKiB = statusKiB(serve_->process().processId(), "VmHWM");
        qInfo("serve's peak resident size under a %lld MiB flood (%lld MiB sent): %lld KiB",
              kFloodBytes >> 20, sent >> 20, peakKiB);
        // The 431 may be lost to the reset when serve cut before we read it.
        if (got > 0) QVERIFY2(answer.startsWith("HTTP/1.1 431 "), answer.constData());
        QVERIFY(peakKiB > 0);
        QVERIFY(peakKiB < kMostResidentKiB);
        QVERIFY(!scrape(port_).isEmpty());
    }

    void runningOutOfDescriptorsRestsAndRecovers() {
        if (ServeRun::kSanitized)
            QSKIP("the sanitizers' runtime needs descriptors of its own at the limit");
        startServe(kFewFiles);
        const qint64 pid = serve_->process().processId();
        std::vector<std::unique_ptr<HttpClient>> clients;
        bool refused = false;
        while (!refused && int(clients.size()) < kMostConnections) {
            clients.push_back(std::make_unique<HttpClient>());
            QVERIFY(clients.back()->connectTo(port_));  // the kernel's backlog takes it
            clients.back()->get("/health");
            refused = !clients.back()->answer(false, kUnansweredMs);
        }
        QVERIFY2(refused, "serve never ran out of descriptors");
        const long long before = cpuTicks(pid);
        QTest::qWait(kCpuWindowMs);
        const double load =
            double(cpuTicks(pid) - before) / double(sysconf(_SC_CLK_TCK)) / (kCpuWindowMs / 1000.0);
        qInfo("serve at its descriptor limit with %zu connections: %.0f %% of a core",
              clients.size(), load * 100);
        QVERIFY(load < kMostIdleLoad);
        QVERIFY(serve_->waitForErr("cannot take a connection"));
        QCOMPARE(serve_->err().count("cannot take a connection"), 1);

        // Descriptors come back: the waiting one is taken and answered, and scrapes work.
        std::unique_ptr<HttpClient> waiting = std::move(clients.back());
        clients.clear();
        const auto late = waiting->answer();
        QVERIFY(late);
        QCOMPARE(late->status, 200);
        // The scrape tells the limit it ran into.
        QCOMPARE(sampleValue(scrape(port_), QStringLiteral("process_max_fds")), double(kFewFiles));
        // Told once it has taken connections for a while without a refusal.
        QVERIFY(serve_->waitForErr("taking connections again"));
    }
};

static TestRegistration<tst_ServeMetricsBounds> registration;
#include "tst_ServeMetricsBounds.moc"
