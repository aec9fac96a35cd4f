// serve's HTTP endpoint on 127.0.0.1 with real sockets: its answers, keep-alive, and its bounds
// against hostile clients, with the time-outs on a clock set by hand.
#include <QTest>
#include <QTextStream>
#include <memory>
#include <vector>

#include "HttpClient.h"
#include "HttpEndpoint.h"
#include "Journal.h"
#include "TestRegistry.h"
#include "VirtualTime.h"

using namespace serve;

namespace {

// The journal text "4 open already" expected below depends on this value.
constexpr int kMaxConnections = 4;
constexpr int kIdleMs = 30000;
// Shorter than kIdleMs, so a connection closed at this time was closed for its unfinished head and
// not for being idle.
constexpr int kHeadMs = 10000;
// Time-outs are tested in steps of this: up to one sweep before the limit, where nothing may
// close, then one sweep more.
constexpr int kSweepMs = 100;
constexpr qsizetype kFloodBytes = 1024 * 1024;

// Request heads that never end: header fields without the blank line.
QByteArray endlessHead(qsizetype bytes) {
    QByteArray head = "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (head.size() < bytes) head += "X-Fill: " + QByteArray(70, 'a') + "\r\n";
    return head;
}

}  // namespace

class tst_HttpEndpoint : public QObject {
    Q_OBJECT
private:
    VirtualTime time_;
    QString told_;
    QTextStream toldStream_{&told_};
    std::unique_ptr<Journal> journal_;
    // Declared after the clock and the journal it is built with, so it is destroyed before them.
    std::unique_ptr<HttpEndpoint> endpoint_;
    quint16 port_ = 0;

    void start(HttpEndpoint::Limits limits, bool realTime = false) {
        HttpEndpoint::Seams seams;
        // The clock and the timers must share time_: advancing it then moves the time the endpoint
        // reads and fires its timers together. With realTime the seams keep their defaults.
        if (!realTime) {
            seams.clock = &time_;
            seams.makeTimer = [this] { return std::make_unique<ManualTimer>(&time_); };
        }
        endpoint_ = std::make_unique<HttpEndpoint>(
            QStringLiteral("test"),
            HttpEndpoint::Routes{{"/a",
                                  [] {
                                      return HttpEndpoint::Reply{200, "text/plain", "alpha\n"};
                                  }}},
            *journal_, limits, seams);
        QString error;
        // Port 0 lets the system pick a free port, so runs side by side do not collide; clients
        // connect to the port_ stored below.
        const auto port = endpoint_->listen(QHostAddress::LocalHost, 0, &error);
        QVERIFY2(port, qPrintable(error));
        port_ = *port;
    }
    static HttpEndpoint::Limits testLimits() {
        HttpEndpoint::Limits limits;
        limits.maxConnections = kMaxConnections;
        limits.idleTimeoutMs = kIdleMs;
        limits.headTimeoutMs = kHeadMs;
        limits.sweepMs = kSweepMs;
        return limits;
    }
    // The endpoint holds `heads` incomplete ones: it has read what was sent.
    bool waitForIncompleteHeads(int heads) {
        // qWaitFor processes events between checks, so the endpoint in this same process can go on
        // reading.
        return QTest::qWaitFor([&] { return endpoint_->incompleteHeads() == heads; },
                               HttpClient::kWaitMs);
    }

private slots:
    // QTest calls this before each test and each data row, so every one starts with an empty
    // journal, the clock at 0 and a new endpoint.
    void init() {
        told_.clear();
        time_.set(0);
        journal_ = std::make_unique<Journal>(toldStream_);
        start(testLimits());
    }
    // The endpoint goes before the next init() replaces the journal it was given.
    void cleanup() { endpoint_.reset(); }

    void answers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("closes");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        QTest::newRow("get") << "GET /a HTTP/1.1\r\n" + host + "\r\n"
                             << 200 << QByteArray("alpha\n") << false;
        QTest::newRow("query ignored") << "GET /a?x=1 HTTP/1.1\r\n" + host + "\r\n"
                                       << 200 << QByteArray("alpha\n") << false;
        // chopped(2) takes the CR LF off the Host line; the two line feeds then end that line and
        // the head.
        QTest::newRow("bare line feeds") << "GET /a HTTP/1.1\n" + host.chopped(2) + "\n\n"
                                         << 200 << QByteArray("alpha\n") << false;
        QTest::newRow("head") << "HEAD /a HTTP/1.1\r\n" + host + "\r\n"
                              << 200 << QByteArray() << false;
        QTest::newRow("elsewhere") << "GET /b HTTP/1.1\r\n" + host + "\r\n"
                                   << 404 << QByteArray("not found\n") << false;
        QTest::newRow("post") << "POST /a HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"
                              << 405 << QByteArray("only GET and HEAD\n") << false;
        QTest::newRow("close asked") << "GET /a HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"
                                     << 200 << QByteArray("alpha\n") << true;
        QTest::newRow("http/1.0 closes")
            << QByteArray("GET /a HTTP/1.0\r\n\r\n") << 200 << QByteArray("alpha\n") << true;
        // The three body bytes must not be taken for the start of another request, so the
        // connection is expected to close after the answer.
        QTest::newRow("body closes")
            << "GET /a HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc" << 200
            << QByteArray("alpha\n") << true;
        QTest::newRow("garbage") << QByteArray("HELLO\r\n\r\n") << 400
                                 << QByteArray("bad request\n") << true;
        // HTTP/1.1 requires a Host field, while the HTTP/1.0 row above has none and is still
        // served.
        QTest::newRow("no host") << QByteArray("GET /a HTTP/1.1\r\n\r\n") << 400
                                 << QByteArray("bad request\n") << true;
        QTest::newRow("http/2 line") << "GET /a HTTP/2.0\r\n" + host + "\r\n"
                                     << 400 << QByteArray("bad request\n") << true;
    }
    void answers() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, closes);
        HttpClient client;
        QVERIFY(client.connectTo(port_));
        client.send(request);
        // An answer to HEAD gives a Content-Length but no body, so the client has to be told not
        // to wait for one.
        const auto answer = client.answer(request.startsWith("HEAD"));
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(answer->body, body);
        QCOMPARE(answer->hasField("Connection: close"), closes);
        if (status == 405) QVERIFY(answer->hasField("Allow: GET, HEAD"));
        // 6 is the size of "alpha\n", the body that GET would have returned.
        if (request.startsWith("HEAD")) QVERIFY(answer->head.contains("Content-Length: 6\r\n"));
        // An expected close gets the full wait. Otherwise the wait is 0, which checks that the
        // connection is open now without slowing the row.
        QCOMPARE(client.closedWithin(closes ? HttpClient::kWaitMs : 0), closes);
    }

    void keepAliveServesRequestsInTurnOnOneConnection() {
        HttpClient client;
        QVERIFY(client.connectTo(port_));
        client.get("/a");
        QCOMPARE(client.answer()->status, 200);
        client.get("/a");
        QCOMPARE(client.answer()->status, 200);
        // Pipelined: both in one go, answered in order.
        client.send("GET /b HTTP/1.1\r\nHost: x\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n");
        // The two requests have different statuses, so 404 followed by 200 shows the order of the
        // answers.
        QCOMPARE(client.answer()->status, 404);
        QCOMPARE(client.answer()->status, 200);
        QVERIFY(!client.closed());
        QCOMPARE(endpoint_->connectionCount(), 1);
    }

    void headFloodIsAnswered431AndClosedWithBoundedBuffers() {
        HttpClient client;
        QVERIFY(client.connectTo(port_));
        client.socket().write(endlessHead(kFloodBytes));
        qsizetype mostBuffered = 0;
        // The predicate also samples the buffer size each time it is polled, until the first
        // answer byte or a close. The peak is thus the largest value seen at a poll.
        QVERIFY(QTest::qWaitFor(
            [&] {
                mostBuffered = std::max(mostBuffered, endpoint_->bufferedBytes());
                return client.socket().bytesAvailable() > 0 || client.closed();
            },
            HttpClient::kWaitMs));
        const auto answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 431);
        QVERIFY(answer->hasField("Connection: close"));
        QVERIFY(client.closedWithin());
        // Our own buffer and Qt's, each at most a head's worth.
        QVERIFY2(mostBuffered <= 2 * HttpEndpoint::Limits::kMaxHeadBytes,
                 qPrintable(QString::number(mostBuffered)));
        // The <6> is the syslog priority for informational messages, in the prefix form that
        // systemd's journal reads from standard error.
        QVERIFY2(told_.contains("<6>tm48ctl serve: [test] request head from 127.0.0.1 over 8192"),
                 qPrintable(told_));
    }

    void aHeadJustUnderTheLimitIsServed() {
        HttpClient client;
        QVERIFY(client.connectTo(port_));
        // Starting 200 below the limit leaves room for the last field's overshoot of up to 79
        // bytes and the 2 of the blank line, so the head ends at least 119 bytes under it.
        const QByteArray head = endlessHead(HttpEndpoint::Limits::kMaxHeadBytes - 200) + "\r\n";
        QVERIFY(head.size() <= HttpEndpoint::Limits::kMaxHeadBytes);
        client.send(head);
        QCOMPARE(client.answer()->status, 200);
    }

    void connectionsBeyondTheCapAreClosedAndIdleOnesTimeOut() {
        std::vector<std::unique_ptr<HttpClient>> idle;
        for (int i = 0; i < kMaxConnections; ++i) {
            idle.push_back(std::make_unique<HttpClient>());
            QVERIFY(idle.back()->connectTo(port_));
        }
        // A client's connect can succeed while the connection still waits in the kernel's queue,
        // so this waits until the endpoint has taken all four.
        QVERIFY(QTest::qWaitFor([&] { return endpoint_->connectionCount() == kMaxConnections; }));
        HttpClient extra;
        QVERIFY(extra.connectTo(port_));
        // The clock has not moved since the four connected, so none has been idle long enough to
        // give up its place and the newcomer is the one closed.
        QVERIFY(extra.closedWithin());
        QCOMPARE(endpoint_->connectionCount(), kMaxConnections);
        QVERIFY(told_.contains("[test] connection from 127.0.0.1 closed: 4 open already"));

        // At 29900 all four must still be open; the sweep at 30000 closes them.
        time_.advance(kIdleMs - kSweepMs);
        for (auto& client : idle) QVERIFY(!client->closed());
        time_.advance(kSweepMs);
        for (auto& client : idle) QVERIFY(client->closedWithin());
        QCOMPARE(endpoint_->connectionCount(), 0);
        HttpClient scraper;
        QVERIFY(scraper.connectTo(port_));
        scraper.get("/a");
        QCOMPARE(scraper.answer()->status, 200);
    }

    // Connections that only sit there give their places to new ones, the one idle longest
    // first, so that an idle flood cannot lock a scraper out until the idle time-out.
    void aScrapeGetsInPastIdleConnections() {
        std::vector<std::unique_ptr<HttpClient>> idle;
        for (int i = 0; i < kMaxConnections; ++i) {
            idle.push_back(std::make_unique<HttpClient>());
            QVERIFY(idle.back()->connectTo(port_));
            // Waiting for each connection before moving the clock gives the four different ages:
            // they open at 0, 1, 2 and 3, so the first is the one idle longest.
            QVERIFY(QTest::qWaitFor([&] { return endpoint_->connectionCount() == i + 1; }));
            time_.advance(1);
        }
        // The clock stands at 4 here, so after this step even the newest connection has been idle
        // for longer than kYieldAfterIdleMs.
        time_.advance(HttpEndpoint::Limits::kYieldAfterIdleMs);
        HttpClient scraper;
        QVERIFY(scraper.connectTo(port_));
        scraper.get("/a");
        QCOMPARE(scraper.answer()->status, 200);
        QVERIFY(idle.front()->closedWithin());
        for (std::size_t i = 1; i < idle.size(); ++i) QVERIFY(!idle[i]->closed());
        // One connection left and one came in, so the count is back at the cap.
        QCOMPARE(endpoint_->connectionCount(), kMaxConnections);
        QVERIFY(told_.contains("the one idle longest, from 127.0.0.1, closed for a new one"));
    }

    void aFloodOfRefusalsIsToldOncePerMinute() {
        std::vector<std::unique_ptr<HttpClient>> clients;
        // Seven clients against a cap of four make three refusals. The clock stands still
        // throughout, so they all fall within the same minute and give one journal line.
        for (int i = 0; i < kMaxConnections + 3; ++i) {
            clients.push_back(std::make_unique<HttpClient>());
            QVERIFY(clients.back()->connectTo(port_));
            QVERIFY(QTest::qWaitFor(
                [&] { return endpoint_->connectionCount() == std::min(i + 1, kMaxConnections); }));
        }
        // From the fifth client on the count is already at the cap and the wait above ends at
        // once; this close shows that the last refusal has taken place.
        QVERIFY(clients.back()->closedWithin());
        QCOMPARE(told_.count("open already"), 1);
    }

    void anIncompleteHeadIsClosedAfterItsTimeOut_data() {
        QTest::addColumn<int>("dripMs");
        QTest::newRow("silent") << 0;
        // A byte now and then does not buy more time.
        QTest::newRow("dripping") << 1000;
    }
    void anIncompleteHeadIsClosedAfterItsTimeOut() {
        QFETCH(int, dripMs);
        HttpClient slow;
        QVERIFY(slow.connectTo(port_));
        slow.send("GET /a HTTP/1.1\r\n");
        // The head must have arrived before the clock moves, so that its time-out counts from 0.
        QVERIFY(waitForIncompleteHeads(1));
        std::int64_t waited = 0;
        // With dripMs at 1000 the loop runs nine times and stops at 9000, since another step would
        // reach 10000, past 9900. The remaining 900 below lead to 9900, where the connection is
        // still open, and the last sweep to 10000. With 0 the loop is skipped and the clock goes
        // to 9900 in one step.
        while (dripMs > 0 && waited + dripMs < kHeadMs - kSweepMs) {
            time_.advance(dripMs);
            waited += dripMs;
            slow.send("X");
            QVERIFY(!slow.closed());
        }
        time_.advance(kHeadMs - kSweepMs - waited);
        QVERIFY(!slow.closed());
        time_.advance(kSweepMs);
        const auto answer = slow.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 408);
        QVERIFY(slow.closedWithin());
    }

    void aClientThatLingersAfterTheAnswerIsCutOff() {
        HttpClient rude;
        QVERIFY(rude.connectTo(port_));
        rude.send("HELLO\r\n\r\n");
        QCOMPARE(rude.answer()->status, 400);
        // It keeps its side open; the endpoint gives it the linger, then cuts.
        time_.advance(HttpEndpoint::Limits::kLingerMs + kSweepMs);
        // The clock went one sweep past the linger time because time-outs are noticed at a sweep,
        // not at the exact millisecond.
        QVERIFY(rude.closedWithin());
        QCOMPARE(endpoint_->connectionCount(), 0);
    }

    // The one test on the default clock and timers, which shows that the time-outs also work
    // without the hand-driven ones.
    void realTimeOutsCloseIdleAndSlowConnections() {
        HttpEndpoint::Limits limits = testLimits();
        constexpr int kShortMs = 200;
        // Both limits are 200 ms, with a sweep every 50. The connection that has begun a head must
        // still get its 408, while the silent one is just closed.
        limits.idleTimeoutMs = limits.headTimeoutMs = kShortMs;
        limits.sweepMs = kShortMs / 4;
        // Drops the endpoint that init() made on the hand clock before another is built with the
        // short limits.
        endpoint_.reset();
        start(limits, true);
        HttpClient idle, slow;
        QVERIFY(idle.connectTo(port_));
        QVERIFY(slow.connectTo(port_));
        slow.send("GET /a HTTP/1.1\r\n");
        QVERIFY(idle.closedWithin());
        QCOMPARE(slow.answer()->status, 408);
        QVERIFY(slow.closedWithin());
    }
};

static TestRegistration<tst_HttpEndpoint> registration;
#include "tst_HttpEndpoint.moc"
