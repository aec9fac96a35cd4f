// When a shared line's clients have overstayed: silent past the idle time-out, or a request
// left incomplete, on a clock set by hand.
#include <QTest>

#include "ClientTimeouts.h"
#include "TestRegistry.h"

using serve::ClientTimeouts;

namespace {

constexpr int kIdleMs = 10000;
constexpr quint64 kClient = 7;
// The rows and eachClientOnItsOwn() need this below 5000. There client 3 must be due at 9000 +
// kIncomplete while client 2, heard at 4000, is not yet idle, which it becomes at 14000.
constexpr int kIncomplete = ClientTimeouts::kIncompleteMs;

// What a client did, at which millisecond.
enum class Event { Heard, HeardPart, OnLine, Answered };
// For OnLine, atMs just documents the row: due() calls onLine() without a time.
struct Step {
    std::int64_t atMs;
    Event event;
};

}  // namespace

// Lets the type serve as a test data column. The macro specializes a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::optional<ClientTimeouts::Reason>)

class tst_ClientTimeouts : public QObject {
    Q_OBJECT
private slots:
    void due_data() {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<std::int64_t>("nowMs");
        QTest::addColumn<std::optional<ClientTimeouts::Reason>>("expected");
        using R = ClientTimeouts::Reason;
        // A typed empty optional, because QTest checks that each value streamed into a row has
        // exactly its column's type.
        const std::optional<R> none;
        QTest::newRow("silent, just short")
            << std::vector<Step>{} << std::int64_t(kIdleMs - 1) << none;
        QTest::newRow("silent to the time-out")
            << std::vector<Step>{} << std::int64_t(kIdleMs) << std::optional(R::Idle);
        // Asked at 14999: the byte at 5000 moves the deadline from 10000 to 15000, one millisecond
        // later.
        QTest::newRow("a byte restarts it")
            << std::vector<Step>{{5000, Event::Heard}} << std::int64_t(kIdleMs + 4999) << none;
        // Asked at 17999. Counted from the byte at 1000 the client would be due at 11000, so the
        // row passes only if the answer at 8000 restarts the count.
        QTest::newRow("a reply restarts it") << std::vector<Step>{{1000, Event::Heard},
                                                                  {1000, Event::OnLine},
                                                                  {8000, Event::Answered}}
                                             << std::int64_t(kIdleMs + 7999) << none;
        QTest::newRow("never idle while on the line")
            << std::vector<Step>{{1000, Event::Heard}, {1000, Event::OnLine}}
            << std::int64_t(10 * kIdleMs) << none;
        // The count runs from the answer at 5000, not from the time before the request, so the
        // client is due at exactly 15000.
        QTest::newRow("idle again after the answer")
            << std::vector<Step>{{1000, Event::OnLine}, {5000, Event::Answered}}
            << std::int64_t(kIdleMs + 5000) << std::optional(R::Idle);
        QTest::newRow("part of a request, just short")
            << std::vector<Step>{{100, Event::HeardPart}} << std::int64_t(100 + kIncomplete - 1)
            << none;
        QTest::newRow("part of a request too long")
            << std::vector<Step>{{100, Event::HeardPart}} << std::int64_t(100 + kIncomplete)
            << std::optional(R::Incomplete);
        // A byte at a time keeps the line quiet for the idle time-out, not for this one.
        QTest::newRow("trickled bytes count from the first")
            << std::vector<Step>{{100, Event::HeardPart},
                                 {1100, Event::HeardPart},
                                 {2100, Event::HeardPart},
                                 {3000, Event::HeardPart}}
            << std::int64_t(100 + kIncomplete) << std::optional(R::Incomplete);
        // The whole request at 2000 ends the incomplete state. The time asked about must also stay
        // under 12000, when the client would be idle.
        QTest::newRow("completed in time")
            << std::vector<Step>{{100, Event::HeardPart}, {2000, Event::Heard}}
            << std::int64_t(100 + 2 * kIncomplete) << none;
        // The limit counts from the second part at 2500; counted from 100 it would have passed by
        // the time asked about.
        QTest::newRow("a new part starts afresh") << std::vector<Step>{{100, Event::HeardPart},
                                                                       {2000, Event::Heard},
                                                                       {2500, Event::HeardPart}}
                                                  << std::int64_t(2500 + kIncomplete - 1) << none;
    }
    void due() {
        QFETCH(std::vector<Step>, steps);
        QFETCH(std::int64_t, nowMs);
        QFETCH(std::optional<ClientTimeouts::Reason>, expected);
        ClientTimeouts timeouts(kIdleMs);
        // Opening counts as the first activity, so a client with no steps is idle at kIdleMs.
        timeouts.opened(kClient, 0);
        for (const Step& step : steps) {
            switch (step.event) {
                case Event::Heard:
                    timeouts.heard(kClient, step.atMs, false);
                    break;
                case Event::HeardPart:
                    timeouts.heard(kClient, step.atMs, true);
                    break;
                case Event::OnLine:
                    timeouts.onLine(kClient);
                    break;
                case Event::Answered:
                    timeouts.answered(kClient, step.atMs);
                    break;
            }
        }
        const auto due = timeouts.due(nowMs);
        if (!expected) {
            QVERIFY(due.empty());
        } else {
            // A failed QCOMPARE returns from the test, so front() is not reached on an empty list.
            QCOMPARE(due.size(), 1u);
            QCOMPARE(due.front(), (ClientTimeouts::Due{kClient, *expected}));
        }
    }

    void eachClientOnItsOwn() {
        ClientTimeouts timeouts(kIdleMs);
        timeouts.opened(1, 0);
        timeouts.opened(2, 0);
        timeouts.opened(3, 0);
        timeouts.heard(2, 4000, false);
        timeouts.heard(3, 9000, true);
        timeouts.closed(1);
        // Client 1, silent since 0, would be idle from 10000 on; closed() has dropped it. Client 3
        // appears in both results, since asking what is due does not remove a client.
        QCOMPARE(timeouts.due(9000 + kIncomplete),
                 (std::vector<ClientTimeouts::Due>{{3, ClientTimeouts::Reason::Incomplete}}));
        QCOMPARE(timeouts.due(4000 + kIdleMs),
                 (std::vector<ClientTimeouts::Due>{{2, ClientTimeouts::Reason::Idle},
                                                   {3, ClientTimeouts::Reason::Incomplete}}));
    }

    void noIdleTimeOutKeepsTheSilent() {
        ClientTimeouts timeouts(0);
        timeouts.opened(kClient, 0);
        // An idle time-out of 0 means none. The cast comes before the shift because 1 << 40 does
        // not fit an int; the result is about 35 years in milliseconds.
        QVERIFY(timeouts.due(std::int64_t(1) << 40).empty());
    }
};

static TestRegistration<tst_ClientTimeouts> registration;
#include "tst_ClientTimeouts.moc"
