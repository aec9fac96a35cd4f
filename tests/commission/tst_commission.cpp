// Loading a profile from the window without a widget: what is read, compared, written and read
// back, on a line shared with the panel and the trend through the arbiter, on hand-ticked timers.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>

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
        Rig rig;
        ProfileLoad::Line line;
        line.send = [&rig](const Bytes& frame) {
            rig.sent.push_back(frame);
            return true;
        };
        BusInventory inventory(rig.arbiter, line, 1, 5);
        QSignalSpy progress(&inventory, &BusInventory::progress);
        QSignalSpy finished(&inventory, &BusInventory::finished);
        inventory.start();
        // Modules at 2 and 4; at 3 two modules answer together, so no reply's CRC holds.
        for (int guard = 0; guard < 100 && finished.isEmpty(); ++guard) {
            QVERIFY(rig.arbiter.pollInFlight());
            const Bytes request = rig.sent.back();
            const int station = request[Frame::kStationPos];
            if (station == 2 || station == 4) {
                rig.arbiter.frameEnded();
                rig.arbiter.takeReply(rig.module.answer(request));
            } else if (station == 3) {
                Bytes garbled = rig.module.answer(request);
                garbled.back() ^= 0x5A;
                rig.arbiter.frameEnded();
                rig.arbiter.takeReply(garbled);
            } else {
                rig.time.advance(LineArbiter::kPollReplyWaitMs);
            }
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(progress.count(), 5);
        QCOMPARE(progress.last().at(0).toInt(), 5);
        const auto& found = inventory.found();
        QCOMPARE(found.size(), std::size_t(3));
        QCOMPARE(found[0].station, std::uint8_t(2));
        QCOMPARE(found[0].id, std::optional<std::uint16_t>(0x1234));
        QVERIFY(found[0].problem.isEmpty());
        QCOMPARE(found[1].station, std::uint8_t(3));
        QVERIFY(found[1].problem.contains(QStringLiteral("地址冲突")));
        const QStringList csv = inventory.csv().trimmed().split('\n');
        QCOMPARE(csv.size(), 4);
        QCOMPARE(csv[0], QStringLiteral("station,id,sensor,baud,stop,parity,problem"));
        QCOMPARE(csv[1], QStringLiteral("2,4660,PT100,9600,1,none,"));
        QVERIFY(!rig.arbiter.pollInFlight());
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
