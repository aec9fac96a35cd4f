// The inventory and the bus list over a range of stations, on a scripted line of modules: every
// kind of answer at the first and at a later read, garbled replies and conflicts, each rate in
// turn with one that does not open, the line lost or stopped half way, and the wait each
// request gets at a rate.
#include <QTest>
#include <map>
#include <set>

#include "Crc16.h"
#include "Global.h"
#include "Inventory.h"
#include "InventoryRules.h"
#include "ItemTable.h"
#include "RegisterModule.h"
#include "RtuFrame.h"
#include "ScriptedLink.h"
#include "TestRegistry.h"

using procedure::Answer;
using procedure::RangeEnd;
using Why = RangeEnd::Why;
Q_DECLARE_METATYPE(std::vector<std::int32_t>)

namespace {

constexpr int kTries = device::InventoryRules::kConflictTries;
const int kReads = int(device::ModuleProfile::settableItems().size()) + 1;

// A line of modules: each at its station and rate (0: any), answering from its registers, and
// whatever the test puts in the way of the requests to one station.
struct LineRig {
    ScriptedLink link;
    RegisterModule module;
    std::map<int, std::int32_t> modules;  // station -> the rate it answers at; 0: any
    std::map<int, int> cleanBeforeNoise;  // station -> clean replies before its noise starts
    std::map<int, int> noisyReplies;      // station -> garbled replies to come
    // station -> the answer its request number n (from 0) gets instead of the module's
    std::map<int, std::map<int, Answer>> instead;
    std::map<int, int> requestsTo;
    std::vector<std::pair<std::int32_t, int>> asked;  // (rate, station) of each request

    LineRig() {
        const auto reg = [](const char* name) { return device::item(name).reg; };
        module.regs = {{reg("sensor"), 0},  {reg("offset1"), 0}, {reg("offset2"), 0},
                       {reg("baud"), 6},    {reg("stop"), 1},    {reg("parity"), 0},
                       {reg("station"), 1}, {reg("id"), 0x1234}};
        link.respond = [this](const Bytes& request) {
            const int station = request[codec::RtuFrame::kStationPos];
            asked.emplace_back(link.lineRate, station);
            const int n = requestsTo[station]++;
            if (const auto it = instead[station].find(n); it != instead[station].end())
                return it->second;
            const auto at = modules.find(station);
            if (at == modules.end() || (at->second != 0 && at->second != link.lineRate))
                return Answer{};
            Bytes reply = module.answer(request);
            if (cleanBeforeNoise[station] > 0) {
                --cleanBeforeNoise[station];
            } else if (noisyReplies[station] > 0) {
                --noisyReplies[station];
                Answer garbled;
                garbled.kind = Answer::Kind::BadFrame;
                garbled.frame = reply;
                return garbled;
            }
            return Answer::of(request, reply);
        };
    }
    std::set<int> stationsAskedAt(std::int32_t rate) const {
        std::set<int> stations;
        for (const auto& [at, station] : asked)
            if (at == rate) stations.insert(station);
        return stations;
    }
    std::vector<std::int32_t> relinkRates() const {
        std::vector<std::int32_t> rates;
        for (const auto& settings : link.relinks) rates.push_back(settings.rate.value_or(0));
        return rates;
    }
};

Answer answerOf(int kind, std::uint8_t exception = 2) {
    Answer answer;
    answer.kind = Answer::Kind(kind);
    answer.exceptionCode = exception;
    if (answer.is(Answer::Kind::LineLost)) answer.lostReason = "unplugged";
    return answer;
}

}  // namespace

class tst_Inventory : public QObject {
    Q_OBJECT
private slots:
    void listsEachStationThatAnswers() {
        LineRig rig;
        rig.link.suspending = true;
        // Modules at 2 and 4; at 3 two modules answer together, so no reply's CRC holds.
        rig.modules = {{2, 0}, {3, 0}, {4, 0}};
        rig.noisyReplies[3] = 1000;
        std::vector<std::pair<int, int>> progress;
        std::vector<int> asking;
        std::vector<int> foundSeen;
        procedure::InventoryObserver observer;
        observer.asking = [&](std::int32_t, std::uint8_t station) { asking.push_back(station); };
        observer.progress = [&](int done, int total) { progress.emplace_back(done, total); };
        observer.found = [&](const procedure::InventoryFound& f) {
            foundSeen.push_back(f.station);
        };
        const auto result =
            rig.link.run(procedure::takeInventory(rig.link, {1, 5, {}}, std::move(observer)));
        QVERIFY(result.end.complete());
        QCOMPARE(progress.size(), std::size_t(5));
        QCOMPARE(progress.back(), std::make_pair(5, 5));
        QCOMPARE(foundSeen, (std::vector<int>{2, 3, 4}));
        // The garbled station is asked once a try.
        QCOMPARE(asking, (std::vector<int>{1, 2, 3, 3, 3, 4, 5}));
        QVERIFY(rig.link.relinks.empty());
        QCOMPARE(result.found.size(), std::size_t(3));
        const auto& two = result.found[0];
        QCOMPARE(two.station, std::uint8_t(2));
        QCOMPARE(two.rate, 9600);
        QVERIFY(two.reading.complete());
        QVERIFY(!two.conflict);
        QCOMPARE(two.reading.hardwareId, std::optional<std::uint16_t>(0x1234));
        QCOMPARE(two.reading.value(device::item("baud")), std::optional<std::uint16_t>(6));
        QVERIFY(result.found[1].conflict);
        QCOMPARE(result.found[1].garbledReads, kTries);
        // Each try of the garbled station ends at its first read.
        QCOMPARE(rig.requestsTo[3], kTries);
        QCOMPARE(rig.requestsTo[2], kReads);
        QCOMPARE(rig.requestsTo[1], 1);
    }

    // Noise on a bad line garbles a reply now and then; only a station that garbles every try
    // is called a conflict.
    void aGarbledStationIsAskedAgainBeforeItIsFlagged_data() {
        QTest::addColumn<int>("cleanFirst");
        QTest::addColumn<int>("noisy");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<int>("requests");
        QTest::newRow("one noisy reply") << 0 << 1 << false << 1 + kReads;
        QTest::newRow("noisy but the last try") << 0 << kTries - 1 << false << kTries - 1 + kReads;
        QTest::newRow("noise half way through a read") << 3 << 1 << false << 4 + kReads;
        QTest::newRow("garbled every try") << 0 << 1000 << true << kTries;
    }
    void aGarbledStationIsAskedAgainBeforeItIsFlagged() {
        QFETCH(int, cleanFirst);
        QFETCH(int, noisy);
        QFETCH(bool, flagged);
        QFETCH(int, requests);
        LineRig rig;
        rig.modules = {{1, 0}};
        rig.cleanBeforeNoise[1] = cleanFirst;
        rig.noisyReplies[1] = noisy;
        const auto result = rig.link.run(procedure::takeInventory(rig.link, {1, 1, {}}));
        QCOMPARE(rig.requestsTo[1], requests);
        QCOMPARE(result.found.size(), std::size_t(1));
        QCOMPARE(result.found[0].conflict, flagged);
        QCOMPARE(result.found[0].reading.complete(), !flagged);
        QCOMPARE(result.found[0].reading.hardwareId.has_value(), !flagged);
        QCOMPARE(result.found[0].garbledReads, flagged ? kTries : noisy);
    }

    // Every kind of answer at station 3's first read and at a later one: listed or passed over,
    // with the reading's failure as its problem, or the end of the inventory there.
    void eachAnswerAtAStation_data() {
        QTest::addColumn<int>("at");  // the request to station 3 that gets it
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exception");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("why");
        using K = Answer::Kind;
        for (const int at : {0, 3}) {
            const char* where = at == 0 ? "first read" : "fourth read";
            const bool later = at > 0;
            QTest::addRow("%s: exception 02", where)
                << at << int(K::Exception) << 2 << true << int(Why::Done);
            // A gateway's word that nobody is there.
            QTest::addRow("%s: gateway 0B", where)
                << at << int(K::Exception) << 0x0B << later << int(Why::Done);
            QTest::addRow("%s: no reply", where)
                << at << int(K::NoReply) << 0 << later << int(Why::Done);
            QTest::addRow("%s: line lost", where)
                << at << int(K::LineLost) << 0 << false << int(Why::LineLost);
            QTest::addRow("%s: stopped", where)
                << at << int(K::Stopped) << 0 << false << int(Why::Stopped);
        }
    }
    void eachAnswerAtAStation() {
        QFETCH(int, at);
        QFETCH(int, kind);
        QFETCH(int, exception);
        QFETCH(bool, listed);
        QFETCH(int, why);
        LineRig rig;
        rig.link.suspending = true;
        rig.modules = {{2, 0}, {3, 0}, {4, 0}};
        rig.instead[3][at] = answerOf(kind, std::uint8_t(exception));
        const auto result = rig.link.run(procedure::takeInventory(rig.link, {2, 4, {}}));
        QCOMPARE(int(result.end.why), why);
        std::vector<int> stations;
        for (const auto& found : result.found) stations.push_back(found.station);
        const bool ended = why != int(Why::Done);
        std::vector<int> expected{2};
        if (listed) expected.push_back(3);
        if (!ended) expected.push_back(4);
        QCOMPARE(stations, expected);
        QCOMPARE(rig.requestsTo[3], at + 1);
        QCOMPARE(rig.requestsTo.count(4) > 0, !ended);
        if (ended) {
            QCOMPARE(result.end.station, std::uint8_t(3));
            QCOMPARE(result.end.lostReason, answerOf(kind).lostReason);
        }
        if (listed) {
            const auto& three = result.found[1];
            QVERIFY(!three.reading.complete());
            QCOMPARE(int(three.reading.failure->kind), kind);
            QCOMPARE(int(three.reading.failure->exceptionCode),
                     kind == int(Answer::Kind::Exception) ? exception : 0);
        }
    }

    // Each rate in turn: the line is reopened at it, every station is asked there, and the line
    // goes back to its own rate at the end. A rate the line cannot take is passed over, or ends
    // the inventory when the plan says so.
    void eachRateInTurn_data() {
        QTest::addColumn<bool>("endAtUnopened");
        QTest::addColumn<std::vector<std::int32_t>>("relinks");
        QTest::newRow("passed over")
            << false << std::vector<std::int32_t>{1200, 4800, 9600, 19200, 9600};
        QTest::newRow("ends") << true << std::vector<std::int32_t>{1200, 4800};
    }
    void eachRateInTurn() {
        QFETCH(bool, endAtUnopened);
        QFETCH(std::vector<std::int32_t>, relinks);
        LineRig rig;
        rig.modules = {{1, 19200}, {2, 9600}};
        rig.link.opensAt = [](const procedure::LineSettings& s) { return s.rate != 4800; };
        std::vector<std::pair<int, int>> progress;
        procedure::InventoryObserver observer;
        observer.progress = [&](int done, int total) { progress.emplace_back(done, total); };
        procedure::InventoryPlan plan{1, 2, {1200, 4800, 9600, 19200}, endAtUnopened};
        const auto result = rig.link.run(procedure::takeInventory(rig.link, plan, observer));
        QCOMPARE(rig.relinkRates(), relinks);
        QVERIFY(rig.stationsAskedAt(4800).empty());
        if (endAtUnopened) {
            QCOMPARE(result.end.why, Why::RateNotOpened);
            QCOMPARE(result.end.rate, 4800);
            QVERIFY(result.found.empty());
            return;
        }
        QVERIFY(result.end.complete());
        QCOMPARE(result.ratesNotOpened, std::vector<std::int32_t>{4800});
        QCOMPARE(rig.link.lineRate, 9600);
        for (const std::int32_t rate : {1200, 9600, 19200})
            QCOMPARE(rig.stationsAskedAt(rate), (std::set<int>{1, 2}));
        QCOMPARE(progress.back(), std::make_pair(8, 8));
        QCOMPARE(result.found.size(), std::size_t(2));
        QCOMPARE(result.found[0].rate, 9600);
        QCOMPARE(result.found[0].station, std::uint8_t(2));
        QCOMPARE(result.found[1].rate, 19200);
        QCOMPARE(result.found[1].station, std::uint8_t(1));
    }

    // Stopped half way through the second rate, the line goes back to its rate; lost, it stays
    // as it was left. Nothing more is asked either way.
    void stoppedOrLostHalfWay_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::vector<std::int32_t>>("relinks");
        QTest::newRow("stopped") << int(Answer::Kind::Stopped)
                                 << std::vector<std::int32_t>{19200, 38400, 9600};
        QTest::newRow("lost") << int(Answer::Kind::LineLost)
                              << std::vector<std::int32_t>{19200, 38400};
    }
    void stoppedOrLostHalfWay() {
        QFETCH(int, kind);
        QFETCH(std::vector<std::int32_t>, relinks);
        LineRig rig;
        rig.link.suspending = true;
        rig.instead[2][1] = answerOf(kind);  // station 2 at the second rate
        const auto result =
            rig.link.run(procedure::takeInventory(rig.link, {1, 5, {19200, 38400}}));
        QCOMPARE(int(result.end.why),
                 kind == int(Answer::Kind::Stopped) ? int(Why::Stopped) : int(Why::LineLost));
        QCOMPARE(result.end.rate, 38400);
        QCOMPARE(result.end.station, std::uint8_t(2));
        QCOMPARE(rig.relinkRates(), relinks);
        QCOMPARE(rig.asked.size(), std::size_t(5 + 2));
    }

    // A network server runs the serial line at its own rate: one round, and no reopen.
    void aServersLineIsAskedOnce() {
        LineRig rig;
        rig.link.networkServer = true;
        rig.link.lineRate = 0;
        rig.modules = {{1, 0}};
        const auto result =
            rig.link.run(procedure::takeInventory(rig.link, {1, 2, {9600, 19200, 38400}}));
        QVERIFY(result.askedOnce);
        QVERIFY(rig.link.relinks.empty());
        QCOMPARE(result.found.size(), std::size_t(1));
        QCOMPARE(rig.asked.size(), std::size_t(kReads + 1));
    }

    // The bus list: the ID of each station, and the sensor of one that is there.
    void theBusListAsksTheIdThenTheSensor_data() {
        QTest::addColumn<int>("at");  // the request to station 3 that gets it: 0 ID, 1 sensor
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("exception");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("why");
        using K = Answer::Kind;
        for (const int at : {0, 1}) {
            const char* where = at == 0 ? "id" : "sensor";
            const bool sensor = at == 1;
            QTest::addRow("%s: exception 02", where)
                << at << int(K::Exception) << 2 << true << int(Why::Done);
            QTest::addRow("%s: gateway 0A", where)
                << at << int(K::Exception) << 0x0A << sensor << int(Why::Done);
            QTest::addRow("%s: no reply", where)
                << at << int(K::NoReply) << 0 << sensor << int(Why::Done);
            QTest::addRow("%s: bad frame", where)
                << at << int(K::BadFrame) << 0 << sensor << int(Why::Done);
            QTest::addRow("%s: line lost", where)
                << at << int(K::LineLost) << 0 << sensor << int(Why::LineLost);
            QTest::addRow("%s: stopped", where)
                << at << int(K::Stopped) << 0 << sensor << int(Why::Stopped);
        }
    }
    void theBusListAsksTheIdThenTheSensor() {
        QFETCH(int, at);
        QFETCH(int, kind);
        QFETCH(int, exception);
        QFETCH(bool, listed);
        QFETCH(int, why);
        LineRig rig;
        rig.link.suspending = true;
        rig.modules = {{2, 0}, {3, 0}, {4, 0}};
        rig.instead[3][at] = answerOf(kind, std::uint8_t(exception));
        std::vector<int> asking;
        procedure::BusListObserver observer;
        observer.asking = [&](std::uint8_t station, int) { asking.push_back(station); };
        const auto result = rig.link.run(procedure::listBus(rig.link, 1, 5, observer));
        QCOMPARE(int(result.end.why), why);
        const bool ended = why != int(Why::Done);
        std::vector<int> stations;
        for (const auto& found : result.found) stations.push_back(found.station);
        std::vector<int> expected{2};
        if (listed) expected.push_back(3);
        if (!ended) expected.push_back(4);
        QCOMPARE(stations, expected);
        QCOMPARE(asking, ended ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 2, 3, 4, 5}));
        QCOMPARE(rig.requestsTo[2], 2);
        QCOMPARE(rig.requestsTo[1], 1);
        QCOMPARE(result.lastAsked, std::uint8_t(ended ? (listed ? 3 : 2) : 5));
        if (ended) QCOMPARE(result.end.station, std::uint8_t(3));
        const auto& two = result.found[0];
        QCOMPARE(procedure::registerValue(two.id), std::optional<std::uint16_t>(0x1234));
        QCOMPARE(procedure::registerValue(two.sensor), std::optional<std::uint16_t>(0));
        if (listed)
            QCOMPARE(int((at == 0 ? result.found[1].id : result.found[1].sensor).kind), kind);
    }

    // The reply wait while a range is asked: the frames on the line at the rate and a margin,
    // never below the floor; a network port's server paces the line itself.
    void theReplyWaitFollowsTheRate_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("floor");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("300") << 300 << 100 << 679 + 50;
        QTest::newRow("1200") << 1200 << 100 << 170 + 50;
        QTest::newRow("9600 at the floor") << 9600 << 100 << 100;
        QTest::newRow("9600, floor 10") << 9600 << 10 << 22 + 50;
        QTest::newRow("115200, floor 10") << 115200 << 10 << 2 + 50;
        QTest::newRow("network") << 0 << 10 << 50;
    }
    void theReplyWaitFollowsTheRate() {
        QFETCH(int, rate);
        QFETCH(int, floor);
        QFETCH(int, waitMs);
        QCOMPARE(device::InventoryRules::replyWaitMs(rate, floor), waitMs);
    }

    // Every rate of the module's list that a PC's port runs at, and no other.
    void theRatesAreThoseAPortCanTake() {
        QCOMPARE(device::InventoryRules::reachableRates(Global::hasRate),
                 (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                                            115200}));
    }
};

static const TestRegistration<tst_Inventory> registration;
#include "tst_Inventory.moc"
