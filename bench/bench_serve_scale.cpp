// tm48ctl serve at scale, on lines paced at their rate (a socat pty carries bytes at any rate):
//   1. one line at 9600 bit/s with 32 stations, polled back to back: polls per second against
//      the line's own limit, (request + reply bytes) × 10 bits ÷ rate plus the module's
//      turnaround, which the relay measures; the goal is 90 % of the limit;
//   2. four such lines of 16 stations at a 1 s interval, publishing to a mosquitto broker when
//      there is one: serve's CPU time (from /proc) per wall time, goal under 5 % of one core;
//   3. serve's resident memory over that run, and over a broker outage as long;
//   4. the line of 1. shared over Modbus TCP, with 200 idle clients sitting on the share and
//      200 on the metrics endpoint while one client sends the endpoint a header that never ends
//      (MiBs of it): the polls per second kept against the rate without them, goal 90 %, and
//      serve's CPU and resident memory meanwhile.
// Usage: bench_serve_scale TM48CTL TM48SIM [SECONDS]   (SECONDS per stretch, default 30)
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "PacedRelay.h"

namespace {

constexpr int kRate = 9600;
constexpr int kStationsOneLine = 32;
constexpr int kLines = 4;
constexpr int kStationsEach = 16;
// One station's poll: both channels (request 8, reply 5 + 4 bytes), then the module
// temperature (request 8, reply 5 + 2 bytes).
constexpr int kPollBytes = 8 + 9 + 8 + 7;
constexpr int kRequestsPerPoll = 2;
constexpr double kGoalShare = 0.90;
constexpr double kGoalCpu = 0.05;
// Stretch 4: idle clients on each of the share and the metrics endpoint, and the flood.
constexpr int kIdleClients = 200;
constexpr int kFloodChunkBytes = 64 * 1024;
// Where the flood gives up even if serve keeps taking it, so that the bench cannot fill the
// machine's memory.
constexpr long long kFloodCapBytes = 64LL * 1024 * 1024;
constexpr int kFloodSendTimeoutMs = 100;
constexpr double kGoalKept = 0.90;

QString stationList(int count) {
    QStringList list;
    for (int s = 1; s <= count; ++s) list << QString::number(s);
    return list.join(',');
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// One field of /proc/PID/status in KiB.
long long statusKiB(qint64 pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ').front().toLongLong();
    return 0;
}

// User plus system CPU seconds of a process so far.
double cpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    constexpr int kUtime = 11, kStime = 12;
    return double(fields[kUtime].toLongLong() + fields[kStime].toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// The body of /metrics; the server may keep the connection, so it ends where its length says.
QByteArray scrape(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    static const QRegularExpression kLength(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QByteArray response;
    while (socket.waitForReadyRead(2000)) {
        response += socket.readAll();
        const qsizetype headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd < 0) continue;
        const auto length = kLength.match(QString::fromLatin1(response.left(headerEnd)));
        if (!length.hasMatch()) return {};
        const qsizetype body = headerEnd + 4;
        if (response.size() - body >= length.captured(1).toLongLong())
            return response.mid(body, length.captured(1).toLongLong());
    }
    return {};
}

// The sums of tm48_polls_total over every line and station: all results, and "ok" alone.
struct Polls {
    double all = 0, ok = 0;
};
Polls polls(quint16 metricsPort) {
    Polls sum;
    for (const QByteArray& line : scrape(metricsPort).split('\n')) {
        if (!line.startsWith("tm48_polls_total{")) continue;
        const double value = line.mid(line.lastIndexOf(' ') + 1).toDouble();
        sum.all += value;
        if (line.contains("result=\"ok\"")) sum.ok += value;
    }
    return sum;
}

void sleepMs(int ms) {
    QThread::msleep(ulong(ms));
}

// A line: the paced relay and the virtual modules on its far end.
struct Line {
    std::unique_ptr<PacedRelay> relay;
    QProcess sim;
};

bool startLine(Line& line, const QString& simPath, int stations) {
    line.relay = std::make_unique<PacedRelay>(kRate);
    if (!line.relay->isOpen()) return false;
    line.relay->start();
    line.sim.setProcessChannelMode(QProcess::MergedChannels);
    line.sim.start(simPath, {"--device", line.relay->module().appPath, "--stations",
                             stationList(stations), "--hold"});
    if (!line.sim.waitForStarted()) return false;
    return line.sim.waitForReadyRead(5000) && line.sim.readAll().contains("listening");
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished();
}

// serve on `config`; the metrics port it tells, or 0. What it told until then in *told.
quint16 startServe(QProcess& serve, const QString& ctlPath, const QString& config,
                   QByteArray* told = nullptr) {
    serve.start(ctlPath, {"serve", "--config", config});
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    static const QRegularExpression kMetrics(QStringLiteral(R"(metrics on http://[^:]+:(\d+))"));
    while (waited.elapsed() < 10000 && serve.state() != QProcess::NotRunning) {
        serve.waitForReadyRead(100);
        err += serve.readAllStandardError();
        if (err.contains("stations every")) {
            const auto match = kMetrics.match(QString::fromUtf8(err));
            if (told) *told = err;
            if (match.hasMatch()) return quint16(match.captured(1).toUInt());
        }
    }
    std::fprintf(stderr, "serve did not start: %s\n", err.constData());
    return 0;
}

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
}

double median(std::vector<std::int64_t> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

// The paced line of kStationsOneLine stations polled back to back, and serve's config for it
// (with `extra` keys for the line) written to `config`.
bool startOneLine(Line& line, const QString& sim, const QString& config, const QString& extra) {
    if (!startLine(line, sim, kStationsOneLine)) {
        std::fprintf(stderr, "the paced line or tm48sim did not start\n");
        return false;
    }
    return writeFile(config, QStringLiteral("[metrics]\nlisten = 127.0.0.1:0\n\n"
                                            "[line.scale]\nport = %1\nbaud = %2\nstations = %3\n"
                                            "interval = 0.05\ntimeout = 200\n%4")
                                 .arg(line.relay->master().appPath)
                                 .arg(kRate)
                                 .arg(stationList(kStationsOneLine), extra));
}

int throughput(const QString& ctl, const QString& sim, int seconds, const QTemporaryDir& dir) {
    Line line;
    const QString config = dir.filePath(QStringLiteral("one.ini"));
    if (!startOneLine(line, sim, config, {})) return 1;
    QProcess serve;
    const quint16 metrics = startServe(serve, ctl, config);
    if (metrics == 0) return 1;
    // Past the first cycles, which also read every station's hardware ID once.
    QElapsedTimer warm;
    warm.start();
    while (polls(metrics).ok < 2 * kStationsOneLine && warm.elapsed() < 30000) sleepMs(200);
    QElapsedTimer timer;
    timer.start();
    const Polls before = polls(metrics);
    sleepMs(seconds * 1000);
    const Polls after = polls(metrics);
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    const double polled = after.all - before.all;
    const double ok = after.ok - before.ok;
    stopProcess(serve);
    const double turnaround = median(line.relay->turnarounds()) / 1e9;
    const double pollSeconds =
        kPollBytes * line.relay->byteSeconds() + kRequestsPerPoll * turnaround;
    const double limit = 1.0 / pollSeconds;
    const double achieved = polled / elapsed;
    std::printf("serve, one line at %d bit/s, %d stations back to back, %.0f s:\n", kRate,
                kStationsOneLine, elapsed);
    std::printf(
        "  %.2f polls/s (%.0f ok of %.0f); line limit %.2f polls/s "
        "(%d bytes x 10 bits / %d = %.1f ms + 2 x turnaround %.2f ms)\n",
        achieved, ok, polled, limit, kPollBytes, kRate,
        kPollBytes * line.relay->byteSeconds() * 1e3, turnaround * 1e3);
    std::printf("  %.1f %% of the limit (goal >= %.0f %%): %s\n", 100 * achieved / limit,
                100 * kGoalShare, achieved >= kGoalShare * limit ? "met" : "MISSED");
    stopProcess(line.sim);
    return 0;
}

struct Rss {
    long long first = 0, peak = 0, last = 0;
    void add(long long kib) {
        if (first == 0) first = kib;
        peak = std::max(peak, kib);
        last = kib;
    }
};

int fourLines(const QString& ctl, const QString& sim, int seconds, const QTemporaryDir& dir) {
    std::vector<std::unique_ptr<Line>> lines;
    QString config = QStringLiteral("[metrics]\nlisten = 127.0.0.1:0\n\n");
    QProcess broker;
    const bool haveBroker = !QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty();
    quint16 brokerPort = 0;
    const QString brokerConf = dir.filePath(QStringLiteral("mosquitto.conf"));
    if (haveBroker) {
        brokerPort = freePort();
        writeFile(
            brokerConf,
            QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                           "persistence false\nuser %2\n")
                .arg(brokerPort)
                .arg(QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? "root" : qgetenv("USER"))));
        broker.start(QStringLiteral("mosquitto"), {"-c", brokerConf});
        broker.waitForStarted();
        sleepMs(500);
        config += QStringLiteral("[mqtt]\nurl = mqtt://127.0.0.1:%1\n\n").arg(brokerPort);
    }
    for (int i = 0; i < kLines; ++i) {
        lines.push_back(std::make_unique<Line>());
        if (!startLine(*lines.back(), sim, kStationsEach)) {
            std::fprintf(stderr, "a paced line or tm48sim did not start\n");
            return 1;
        }
        config +=
            QStringLiteral("[line.l%1]\nport = %2\nbaud = %3\nstations = %4\ninterval = 1\n\n")
                .arg(i + 1)
                .arg(lines.back()->relay->master().appPath)
                .arg(kRate)
                .arg(stationList(kStationsEach));
    }
    const QString path = dir.filePath(QStringLiteral("four.ini"));
    writeFile(path, config);
    QProcess serve;
    const quint16 metrics = startServe(serve, ctl, path);
    if (metrics == 0) return 1;
    const qint64 pid = serve.processId();
    sleepMs(3000);  // past the first cycle and the hardware IDs
    const double cpuBefore = cpuSeconds(pid);
    const double pollsBefore = polls(metrics).ok;
    QElapsedTimer timer;
    timer.start();
    Rss run;
    for (int s = 0; s < seconds; ++s) {
        run.add(statusKiB(pid, "VmRSS"));
        sleepMs(1000);
    }
    const double cpu = (cpuSeconds(pid) - cpuBefore) / (double(timer.nsecsElapsed()) / 1e9);
    const double polled = polls(metrics).ok - pollsBefore;
    std::printf("serve, %d lines of %d stations at 1 s, %s, %d s: %.0f polls ok\n", kLines,
                kStationsEach, haveBroker ? "publishing to mosquitto" : "no broker", seconds,
                polled);
    std::printf("  CPU %.2f %% of one core (goal < %.0f %%): %s\n", 100 * cpu, 100 * kGoalCpu,
                cpu < kGoalCpu ? "met" : "MISSED");
    std::printf("  RSS over the run: %lld KiB first, %lld KiB peak, %lld KiB last\n", run.first,
                run.peak, run.last);
    if (haveBroker) {
        stopProcess(broker);
        Rss outage;
        for (int s = 0; s < seconds; ++s) {
            outage.add(statusKiB(pid, "VmRSS"));
            sleepMs(1000);
        }
        broker.start(QStringLiteral("mosquitto"), {"-c", brokerConf});
        broker.waitForStarted();
        sleepMs(5000);
        const long long back = statusKiB(pid, "VmRSS");
        std::printf(
            "  RSS over a broker outage of %d s: %lld KiB first, %lld KiB peak, %lld KiB "
            "last; %lld KiB 5 s after the broker came back\n",
            seconds, outage.first, outage.peak, outage.last, back);
        stopProcess(broker);
    }
    stopProcess(serve);
    for (auto& line : lines) stopProcess(line->sim);
    return 0;
}

// A TCP connection to 127.0.0.1 made with the socket calls, so that hundreds of them and a
// flood need no event loop here; -1 when refused.
int connectLocal(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the far end still holds the connection: neither closed nor reset.
bool stillOpen(int fd) {
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Clients that connect and then say nothing.
struct IdleClients {
    std::vector<int> fds;
    int refused = 0;
    IdleClients(quint16 port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connectLocal(port);
            if (fd < 0)
                ++refused;
            else
                fds.push_back(fd);
        }
    }
    ~IdleClients() {
        for (const int fd : fds) ::close(fd);
    }
    int open() const { return int(std::count_if(fds.begin(), fds.end(), stillOpen)); }
};

// One client that starts a request to /metrics and sends header lines without end, as fast
// as serve takes them, until stopped, cut off, or at the cap.
class HeaderFlood {
public:
    explicit HeaderFlood(quint16 port) : fd_(connectLocal(port)) {
        if (fd_ < 0) return;
        const timeval timeout{0, kFloodSendTimeoutMs * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        thread_ = std::thread([this] { run(); });
    }
    ~HeaderFlood() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    long long sent() const { return sent_; }
    bool cutOff() const { return cutOff_; }

private:
    void run() {
        if (!sendAll("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n")) return;
        // One header line a chunk, none of them ever followed by the empty line.
        QByteArray chunk = "X-Flood: " + QByteArray(kFloodChunkBytes - 12, 'a') + "\r\n";
        while (!stop_ && sent_ < kFloodCapBytes)
            if (!sendAll(chunk)) return;
    }
    bool sendAll(const QByteArray& bytes) {
        qsizetype at = 0;
        while (at < bytes.size() && !stop_) {
            const ssize_t put =
                ::send(fd_, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (put > 0) {
                at += put;
                sent_ += put;
            } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                continue;  // serve is not reading just now; try again unless stopped
            } else {
                cutOff_ = true;
                return false;
            }
        }
        return at == bytes.size();
    }

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> sent_{0};
    std::atomic<bool> cutOff_{false};
};

// The polls per second, CPU share and memory of serve over `seconds`. The polls are counted on
// the line itself, each a request and a reply turning it round twice, so that the count does
// not hang on /metrics answering; whether it still answers is told apart.
struct Stretch {
    double pollsPerSecond = 0;
    double cpu = 0;
    Rss rss;
    bool scraped = true;
};
Stretch measure(qint64 pid, const PacedRelay& relay, quint16 metrics, int seconds) {
    Stretch stretch;
    const double cpuBefore = cpuSeconds(pid);
    QElapsedTimer timer;
    timer.start();
    const std::size_t turnsBefore = relay.turnarounds().size();
    for (int s = 0; s < seconds; ++s) {
        stretch.rss.add(statusKiB(pid, "VmRSS"));
        sleepMs(1000);
    }
    const std::size_t turns = relay.turnarounds().size() - turnsBefore;
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    stretch.pollsPerSecond = double(turns) / kRequestsPerPoll / elapsed;
    stretch.cpu = (cpuSeconds(pid) - cpuBefore) / elapsed;
    stretch.rss.add(statusKiB(pid, "VmRSS"));
    stretch.scraped = polls(metrics).all > 0;
    return stretch;
}

int crowdedEndpoints(const QString& ctl, const QString& sim, int seconds,
                     const QTemporaryDir& dir) {
    Line line;
    const QString config = dir.filePath(QStringLiteral("crowded.ini"));
    if (!startOneLine(line, sim, config, QStringLiteral("listen = 127.0.0.1:0\n"))) return 1;
    QProcess serve;
    QByteArray told;
    const quint16 metrics = startServe(serve, ctl, config, &told);
    static const QRegularExpression kShare(QStringLiteral(R"(shared on modbus-tcp://[^:]+:(\d+))"));
    const auto shareMatch = kShare.match(QString::fromUtf8(told));
    if (metrics == 0 || !shareMatch.hasMatch()) {
        std::fprintf(stderr, "serve did not tell its share: %s\n", told.constData());
        return 1;
    }
    const quint16 share = quint16(shareMatch.captured(1).toUInt());
    const qint64 pid = serve.processId();
    QElapsedTimer warm;
    warm.start();
    while (polls(metrics).ok < 2 * kStationsOneLine && warm.elapsed() < 30000) sleepMs(200);

    const Stretch quiet = measure(pid, *line.relay, metrics, seconds);
    Stretch crowded;
    int shareOpen = 0, metricsOpen = 0, shareRefused = 0, metricsRefused = 0;
    long long flooded = 0;
    bool floodCutOff = false;
    {
        IdleClients onShare(share, kIdleClients);
        IdleClients onMetrics(metrics, kIdleClients);
        HeaderFlood flood(metrics);
        sleepMs(1000);  // the connections accepted, the flood under way
        crowded = measure(pid, *line.relay, metrics, seconds);
        shareOpen = onShare.open();
        metricsOpen = onMetrics.open();
        shareRefused = onShare.refused;
        metricsRefused = onMetrics.refused;
        flooded = flood.sent();
        floodCutOff = flood.cutOff();
    }
    sleepMs(2000);  // the connections gone
    const long long after = statusKiB(pid, "VmRSS");
    stopProcess(serve);
    stopProcess(line.sim);

    const double kept =
        quiet.pollsPerSecond > 0 ? crowded.pollsPerSecond / quiet.pollsPerSecond : 0;
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf(
        "serve, the line of 1. shared over Modbus TCP, %d idle clients on the share and "
        "%d on /metrics, one header flood on /metrics, %d s each:\n",
        kIdleClients, kIdleClients, seconds);
    std::printf(
        "  without them: %.2f polls/s, CPU %.2f %% of one core, RSS %lld KiB first, "
        "%lld KiB peak\n",
        quiet.pollsPerSecond, 100 * quiet.cpu, quiet.rss.first, quiet.rss.peak);
    std::printf(
        "  with them:    %.2f polls/s, CPU %.2f %% of one core, RSS %lld KiB first, "
        "%lld KiB peak, %lld KiB last; %lld KiB 2 s after they left\n",
        crowded.pollsPerSecond, 100 * crowded.cpu, crowded.rss.first, crowded.rss.peak,
        crowded.rss.last, after);
    std::printf(
        "  still connected at the end: %d of %d on the share (%d refused), %d of %d on "
        "/metrics (%d refused); flood: %.1f MiB sent, %s\n",
        shareOpen, kIdleClients, shareRefused, metricsOpen, kIdleClients, metricsRefused,
        double(flooded) / kMiB,
        floodCutOff ? "then cut off by serve"
                    : (flooded >= kFloodCapBytes ? "all taken, up to the bench's cap"
                                                 : "serve still connected"));
    std::printf("  /metrics %s the bench's scrape at the end of the stretch\n",
                crowded.scraped ? "answered" : "did NOT answer");
    std::printf("  polling kept %.1f %% of its rate (goal >= %.0f %%): %s\n", 100 * kept,
                100 * kGoalKept, kept >= kGoalKept ? "met" : "MISSED");
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_serve_scale TM48CTL TM48SIM [SECONDS]\n");
        return 2;
    }
    const int seconds = args.size() > 3 ? args[3].toInt() : 30;
    ::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    if (const int code = throughput(args[1], args[2], seconds, dir)) return code;
    if (const int code = fourLines(args[1], args[2], seconds, dir)) return code;
    return crowdedEndpoints(args[1], args[2], seconds, dir);
}
