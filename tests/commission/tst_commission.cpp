// Loading a profile from the window without a widget: what is read, compared, written and read
// back, on a line shared with the panel and the trend through the arbiter, on hand-ticked timers.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <set>

#include "BusInventory.h"
#include "CommissionLog.h"
#include "Crc16.h"
#include "LineArbiter.h"
#include "ModuleProfile.h"
#include "ProfileLoad.h"
#include "RegisterModule.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "VirtualTime.h"

namespace {

namespace Frame = codec::RtuFrame;

std::uint16_t code(device::CodeList list, const char* name) {
    return *device::codeOfPosition(list, *device::positionOfName(list, name));
}

const device::Item& item(const char* name) {
    return device::item(name);
}

device::ModuleProfile profileOf(const char* json) {
    const auto parsed = device::ModuleProfile::parse(QByteArray(json));
    if (!parsed.profile) qFatal("bad profile: %s", qPrintable(parsed.error));
    return *parsed.profile;
}

// The arbiter on hand-ticked time, the load on it, and a module that answers each request when
// the test lets it.
struct Rig {
    VirtualTime time;
    ManualTimer* waitTimer = new ManualTimer(&time);
    LineArbiter arbiter{waitTimer, time};
    RegisterModule module;
    std::vector<Bytes> sent;
    std::unique_ptr<ProfileLoad> load;
    bool portOpen = true;

    Rig() {
        waitTimer->setParent(&arbiter);
        module.regs = {{item("sensor").reg, code(device::CodeList::SensorType, "PT100")},
                       {item("offset1").reg, 0},
                       {item("offset2").reg, 0},
                       {item("baud").reg, 5},
                       {item("stop").reg, 0},
                       {item("parity").reg, 0},
                       {item("station").reg, 1},
                       {item("id").reg, 0x1234}};
    }
    void make(const char* json) {
        ProfileLoad::Line line;
        line.send = [this](const Bytes& frame) {
            if (!portOpen) return false;
            sent.push_back(frame);
            return true;
        };
        line.station = [] { return std::optional<std::uint8_t>(1); };
        load = std::make_unique<ProfileLoad>(arbiter, std::move(line), profileOf(json));
    }
    // The module answers the load's requests, the last one sent each time, while one is on the
    // line.
    void answerAll() {
        while (arbiter.pollInFlight()) {
            arbiter.frameEnded();
            arbiter.takeReply(module.answer(sent.back()));
        }
    }
    std::vector<Bytes> writes() const {
        std::vector<Bytes> out;
        for (const Bytes& frame : sent)
            if (frame[Frame::kFunctionPos] != Frame::kReadHolding) out.push_back(frame);
        return out;
    }
};

const char* const kProfile =
    R"({"format": 1, "sensor": "PT100", "offset1": -0.3, "offset2": 0.5, "baud": 9600})";

// Modules on a line behind a port whose rate the inventory asks for, as the window opens it:
// each request is answered by the station's module while the port runs at the module's rate,
// garbled while the station has noisy replies left, and left unanswered otherwise.
struct BusRig : Rig {
    std::map<int, std::int32_t> modules;  // station -> its rate; 0: answers at any rate
    std::map<int, int> cleanBeforeNoise;  // station -> clean replies before its noise starts
    std::map<int, int> noisyReplies;      // station -> garbled replies to come
    std::int32_t portRate = 0;
    std::vector<std::int32_t> wanted;  // the rates asked for, in order
    std::set<std::int32_t> unopenable;
    std::vector<std::pair<std::int32_t, int>> asked;  // (port rate, station) of each request
    std::unique_ptr<BusInventory> inventory;

    void make(int first, int last) {
        ProfileLoad::Line line;
        line.send = [this](const Bytes& frame) {
            if (portRate < 0) return false;
            sent.push_back(frame);
            asked.emplace_back(portRate, frame[Frame::kStationPos]);
            return true;
        };
        inventory =
            std::make_unique<BusInventory>(arbiter, line, std::uint8_t(first), std::uint8_t(last));
        // The window's side: the switch closes the port, which the inventory is told of as of
        // any close, then opens it at the rate asked for.
        QObject::connect(inventory.get(), &BusInventory::rateWanted, inventory.get(),
                         [this](std::int32_t rate) {
                             wanted.push_back(rate);
                             inventory->lineLost();
                             if (unopenable.count(rate)) {
                                 portRate = -1;
                                 inventory->lineNotOpened();
                                 return;
                             }
                             portRate = rate;
                             inventory->lineOpenAt(rate);
                         });
    }
    // Answers, garbles or lets the wait run out, request by request, until the inventory ends.
    bool run(int maxRequests = 400) {
        for (int i = 0; i < maxRequests && inventory->running(); ++i) {
            if (!arbiter.pollInFlight()) return false;
            const Bytes request = sent.back();
            const int station = request[Frame::kStationPos];
            const auto module = modules.find(station);
            if (module == modules.end() || (module->second != 0 && module->second != portRate)) {
                time.advance(LineArbiter::kPollReplyWaitMs);
                continue;
            }
            Bytes reply = this->module.answer(request);
            if (cleanBeforeNoise[station] > 0) {
                --cleanBeforeNoise[station];
            } else if (noisyReplies[station] > 0) {
                --noisyReplies[station];
                reply.back() ^= 0x5A;
            }
            arbiter.frameEnded();
            arbiter.takeReply(reply);
        }
        return !inventory->running();
    }
    // The stations asked at a port rate, each once.
    std::set<int> stationsAskedAt(std::int32_t rate) const {
        std::set<int> stations;
        for (const auto& [at, station] : asked)
            if (at == rate) stations.insert(station);
        return stations;
    }
    int requestsTo(int station) const {
        return int(std::count_if(asked.begin(), asked.end(),
                                 [station](const auto& one) { return one.second == station; }));
    }
};

}  // namespace

class tst_commission : public QObject {
    Q_OBJECT

private slots:
    void comparesAndWritesOnlyWhatDiffers() {
        Rig rig;
        rig.make(kProfile);
        QSignalSpy read(rig.load.get(), &ProfileLoad::readDone);
        rig.load->start();
        rig.answerAll();
        QCOMPARE(read.count(), 1);
        QCOMPARE(rig.load->hardwareId(), std::optional<std::uint16_t>(0x1234));
        // Every settable item and the ID, one read each, nothing written yet.
        QCOMPARE(rig.sent.size(), device::ModuleProfile::settableItems().size() + 1);
        QVERIFY(rig.writes().empty());

        std::map<QString, ProfileLoad::Action> actions;
        for (const auto& row : rig.load->rows())
            actions[QString::fromLatin1(row.item->name.data())] = row.action;
        QCOMPARE(actions["sensor"], ProfileLoad::Action::Same);
        QCOMPARE(actions["baud"], ProfileLoad::Action::Same);
        QCOMPARE(actions["offset1"], ProfileLoad::Action::Write);
        QCOMPARE(actions["offset2"], ProfileLoad::Action::Write);
        QCOMPARE(actions["station"], ProfileLoad::Action::NotInFile);
        QVERIFY(rig.load->lineChanges().empty());

        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.sent.clear();
        rig.load->write();
        rig.answerAll();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kOk);
        // The two offsets through their own write rows, each followed by its read-back.
        const auto writes = rig.writes();
        QCOMPARE(writes.size(), std::size_t(2));
        QCOMPARE(writes[0], *device::itemWriteFrame(item("offset1"), 1, std::uint16_t(-3)));
        QCOMPARE(writes[1], *device::itemWriteFrame(item("offset2"), 1, 5));
        QCOMPARE(rig.sent.size(), std::size_t(4));
        QCOMPARE(rig.module.regs[item("offset1").reg], std::uint16_t(-3));

        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["verdict"].toString(), QStringLiteral("ok"));
        QCOMPARE(record["id"].toInt(), 0x1234);
        QCOMPARE(record["written"].toObject().keys(), QStringList({"offset1", "offset2"}));
        QCOMPARE(record["read_back"].toObject()["offset1"].toDouble(), -0.3);
        QCOMPARE(record["before"].toObject()["sensor"].toString(), QStringLiteral("PT100"));
        QVERIFY(record["not_written"].toArray().isEmpty());
    }

    void stopsAtTheFirstWriteThatDoesNotTake_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("notWritten");
        // offset1, offset2, then station are to be written, in that order.
        QTest::newRow("first refused")
            << "refuse offset1"
            << "failed" << QStringList{} << QStringList{"offset1", "offset2", "station"};
        QTest::newRow("second refused")
            << "refuse offset2"
            << "partial" << QStringList{"offset1"} << QStringList{"offset2", "station"};
        QTest::newRow("kept otherwise")
            << "forget offset2"
            << "partial" << QStringList{"offset1", "offset2"} << QStringList{"station"};
    }
    void stopsAtTheFirstWriteThatDoesNotTake() {
        QFETCH(QString, fault);
        QFETCH(QString, verdict);
        QFETCH(QStringList, written);
        QFETCH(QStringList, notWritten);
        Rig rig;
        const auto reg = item(fault.section(' ', 1).toLatin1().constData()).reg;
        (fault.startsWith("refuse") ? rig.module.refused : rig.module.forgets) = reg;
        rig.make(R"({"format": 1, "offset1": -0.3, "offset2": 0.5, "station": 7})");
        rig.load->start();
        rig.answerAll();
        QCOMPARE(rig.load->lineChanges().size(), std::size_t(1));
        rig.load->write();
        rig.answerAll();
        QCOMPARE(rig.load->verdict(), verdict);
        // The station is never written after a failure.
        QCOMPARE(rig.module.regs[item("station").reg], std::uint16_t(1));
        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["written"].toObject().keys(), written);
        QStringList left;
        for (const auto& name : record["not_written"].toArray()) left << name.toString();
        QCOMPARE(left, notWritten);
        QVERIFY(!record["error"].toString().isEmpty());
        const auto rows = rig.load->rows();
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const ProfileLoad::Row& row) {
            return row.outcome == ProfileLoad::Outcome::Failed && !row.error.isEmpty();
        }));
    }

    void takesTheLineOnlyWhenItIsFree() {
        Rig rig;
        rig.make(kProfile);
        // The trend's poll is on the line: nothing goes out until its answer is in.
        rig.arbiter.pollSent();
        rig.load->start();
        QVERIFY(rig.sent.empty());
        rig.arbiter.takeReply(Bytes{});
        QCOMPARE(rig.sent.size(), std::size_t(1));
        // A click waits for the load's request, as it waits for a poll's.
        QVERIFY(rig.arbiter.panelMustWait());
        bool clickSent = false;
        rig.arbiter.queuePanelSend([&] {
            clickSent = true;
            rig.arbiter.panelSent();
        });
        rig.answerAll();
        QVERIFY(clickSent);
        // The click took the line with the load's answer; its next read waits for the click's.
        QCOMPARE(rig.sent.size(), std::size_t(1));
        rig.arbiter.panelReplyTaken();
        QCOMPARE(rig.sent.size(), std::size_t(2));
        rig.answerAll();
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Compared);
    }

    void aLineTakenAwayEndsTheWriteAsPartial() {
        Rig rig;
        rig.make(R"({"format": 1, "offset1": -0.3, "offset2": 0.5})");
        rig.load->start();
        rig.answerAll();
        rig.load->write();
        // offset1's write and read-back, then offset2's write is on the line when the port closes.
        for (int i = 0; i < 2; ++i) {
            rig.arbiter.frameEnded();
            rig.arbiter.takeReply(rig.module.answer(rig.sent.back()));
        }
        QVERIFY(rig.arbiter.pollInFlight());
        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.load->lineLost();
        rig.arbiter.abandonPoll();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kPartial);
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Done);
        const std::size_t sent = rig.sent.size();
        rig.time.advance(10 * LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.sent.size(), sent);
    }

    void theInventoryListsTheStationsThatAnswerAndFlagsGarbledOnes() {
        BusRig rig;
        // Modules at 2 and 4; at 3 two modules answer together, so no reply's CRC holds.
        rig.modules = {{2, 0}, {3, 0}, {4, 0}};
        rig.noisyReplies[3] = 1000;
        rig.make(1, 5);
        QSignalSpy progress(rig.inventory.get(), &BusInventory::progress);
        QSignalSpy finished(rig.inventory.get(), &BusInventory::finished);
        rig.inventory->start();
        QVERIFY(rig.run());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(progress.count(), 5);
        QCOMPARE(progress.last().at(0).toInt(), 5);
        QCOMPARE(progress.last().at(1).toInt(), 5);
        QVERIFY(rig.wanted.empty());
        const auto& found = rig.inventory->found();
        QCOMPARE(found.size(), std::size_t(3));
        QCOMPARE(found[0].station, std::uint8_t(2));
        QCOMPARE(found[0].id, std::optional<std::uint16_t>(0x1234));
        QVERIFY(found[0].problem.isEmpty());
        QCOMPARE(found[1].station, std::uint8_t(3));
        QVERIFY(found[1].problem.contains(QStringLiteral("地址冲突")));
        // Each try of the garbled station ends at its first read.
        QCOMPARE(rig.requestsTo(3), BusInventory::kConflictTries);
        const QStringList csv = rig.inventory->csv().trimmed().split('\n');
        QCOMPARE(csv.size(), 4);
        QCOMPARE(csv[0], QStringLiteral("rate,station,id,sensor,baud,stop,parity,note"));
        QCOMPARE(csv[1], QStringLiteral(",2,4660,PT100,9600,1,none,"));
        QVERIFY(csv[2].startsWith(QStringLiteral(",3,")));
        QVERIFY(!rig.arbiter.pollInFlight());
    }

    // Noise on a bad line garbles a reply now and then; only a station that garbles every try
    // is called a conflict.
    void aGarbledStationIsAskedAgainBeforeItIsFlagged_data() {
        QTest::addColumn<int>("cleanFirst");
        QTest::addColumn<int>("noisy");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<int>("requests");
        const int reads = int(device::ModuleProfile::settableItems().size()) + 1;
        const int tries = BusInventory::kConflictTries;
        QTest::newRow("one noisy reply") << 0 << 1 << false << 1 + reads;
        QTest::newRow("noisy but the last try") << 0 << tries - 1 << false << tries - 1 + reads;
        QTest::newRow("noise half way through a read") << 3 << 1 << false << 4 + reads;
        QTest::newRow("garbled every try") << 0 << 1000 << true << tries;
    }
    void aGarbledStationIsAskedAgainBeforeItIsFlagged() {
        QFETCH(int, cleanFirst);
        QFETCH(int, noisy);
        QFETCH(bool, flagged);
        QFETCH(int, requests);
        BusRig rig;
        rig.modules = {{1, 0}};
        rig.cleanBeforeNoise[1] = cleanFirst;
        rig.noisyReplies[1] = noisy;
        rig.make(1, 1);
        rig.inventory->start();
        QVERIFY(rig.run());
        QCOMPARE(rig.requestsTo(1), requests);
        const auto& found = rig.inventory->found();
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0].problem.contains(QStringLiteral("地址冲突")), flagged);
        QCOMPARE(found[0].problem.isEmpty(), !flagged);
        QCOMPARE(found[0].id.has_value(), !flagged);
    }

    // Each rate in turn: the port is asked for at it, every station is asked there, and the
    // port goes back to its own rate at the end. A rate the port cannot take is passed over.
    void theInventoryAsksEachRateInTurnAndPutsThePortBack() {
        BusRig rig;
        rig.modules = {{1, 19200}, {2, 9600}};
        rig.portRate = 9600;
        rig.unopenable = {4800};
        rig.make(1, 2);
        rig.inventory->setRates({1200, 4800, 9600, 19200}, 9600);
        QSignalSpy progress(rig.inventory.get(), &BusInventory::progress);
        QSignalSpy finished(rig.inventory.get(), &BusInventory::finished);
        rig.inventory->start();
        QVERIFY(rig.run());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.wanted, (std::vector<std::int32_t>{1200, 4800, 9600, 19200, 9600}));
        QCOMPARE(rig.portRate, 9600);
        for (const std::int32_t rate : {1200, 9600, 19200})
            QCOMPARE(rig.stationsAskedAt(rate), (std::set<int>{1, 2}));
        QVERIFY(rig.stationsAskedAt(4800).empty());
        QCOMPARE(progress.last().at(0).toInt(), 8);
        QCOMPARE(progress.last().at(1).toInt(), 8);

        const auto& found = rig.inventory->found();
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].rate, 9600);
        QCOMPARE(found[0].station, std::uint8_t(2));
        QCOMPARE(found[1].rate, 19200);
        QCOMPARE(found[1].station, std::uint8_t(1));
        const QStringList csv = rig.inventory->csv().trimmed().split('\n');
        QCOMPARE(csv[1], QStringLiteral("9600,2,4660,PT100,9600,1,none,"));
        QVERIFY(csv[2].startsWith(QStringLiteral("19200,1,4660,")));

        // Asked again, it starts from the rate the port was put back at.
        rig.wanted.clear();
        rig.inventory->setRates({9600}, 9600);
        rig.inventory->start();
        QVERIFY(rig.run());
        QVERIFY(rig.wanted.empty());
    }

    // Stopped half way, the port goes back to its rate; closed or taken by a scan, it stays as
    // it was left. Nothing more goes out either way.
    void stoppingOrLosingTheLineEndsTheRounds_data() {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<std::vector<std::int32_t>>("wanted");
        QTest::newRow("stopped") << false << std::vector<std::int32_t>{19200, 9600};
        QTest::newRow("closed") << true << std::vector<std::int32_t>{19200};
    }
    void stoppingOrLosingTheLineEndsTheRounds() {
        QFETCH(bool, lost);
        QFETCH(std::vector<std::int32_t>, wanted);
        BusRig rig;
        rig.portRate = 9600;
        rig.make(1, 5);
        rig.inventory->setRates({19200, 38400}, 9600);
        QSignalSpy finished(rig.inventory.get(), &BusInventory::finished);
        rig.inventory->start();
        rig.time.advance(LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.asked.size(), std::size_t(2));
        if (lost)
            rig.inventory->lineLost();
        else
            rig.inventory->stop();
        QVERIFY(!rig.inventory->running());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.wanted, wanted);
        rig.time.advance(10 * LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.asked.size(), std::size_t(2));
        QCOMPARE(finished.count(), 1);
    }

    // Every rate of the module's list that a PC's port runs at, and no other.
    void theRatesAreThoseAPortCanTake() {
        QCOMPARE(BusInventory::portRates(),
                 (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                                            115200}));
    }

    void aModuleThatDoesNotAnswerFailsTheRead() {
        Rig rig;
        rig.make(kProfile);
        QSignalSpy failed(rig.load.get(), &ProfileLoad::failed);
        rig.load->start();
        QCOMPARE(rig.sent.size(), std::size_t(1));
        rig.time.advance(LineArbiter::kPollReplyWaitMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Done);
        QCOMPARE(rig.sent.size(), std::size_t(1));

        Rig closed;
        closed.portOpen = false;
        closed.make(kProfile);
        QSignalSpy closedFailed(closed.load.get(), &ProfileLoad::failed);
        closed.load->start();
        QCOMPARE(closedFailed.count(), 1);
        QVERIFY(!closed.arbiter.pollInFlight());
    }
};

QTEST_GUILESS_MAIN(tst_commission)
#include "tst_commission.moc"
