// Loading a profile from the window without a widget: what is read, compared, written and read
// back, on a line shared with the panel and the trend through the arbiter, on hand-ticked timers.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "CodeLists.h"
#include "CommissionLog.h"
#include "Crc16.h"
#include "Global.h"
#include "InventoryRules.h"
#include "LineArbiter.h"
#include "ModuleProfile.h"
#include "ProfileLoad.h"
#include "RegisterModule.h"
#include "RequestTable.h"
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
// the test lets it. The module hears its own station and station 0 at the rate it runs at; a
// restart makes it run at the station and rate it stores. The load's owner follows a restart at
// once, as the window does: it closes its port and opens it at the new settings.
struct Rig {
    VirtualTime time;
    ManualTimer* waitTimer = new ManualTimer(&time);
    LineArbiter arbiter{waitTimer, time};
    RegisterModule module;
    std::vector<Bytes> sent;
    std::unique_ptr<ProfileLoad> load;
    bool portOpen = true;
    bool echo = false;              // the adapter sends each request back before the answer
    std::uint8_t panelStation = 1;  // the station the panel's 地址 names
    std::uint8_t runningStation = 1;
    std::uint16_t runningBaud = 5;
    std::uint16_t portBaud = 5;
    int missAfterRestart = 0;  // questions the module misses while it comes up
    int missing = 0;
    bool reopens = true;   // the owner's port opens at the new settings
    bool network = false;  // the port leads to a server that runs the line
    std::vector<ProfileLoad::Relink> relinks;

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
    void make(const char* json) { make(profileOf(json)); }
    void make(device::ModuleProfile profile) {
        ProfileLoad::Line line;
        line.send = [this](const Bytes& frame) {
            if (!portOpen) return false;
            sent.push_back(frame);
            return true;
        };
        line.station = [this] { return std::optional<std::uint8_t>(panelStation); };
        line.serverRunsLine = [this] { return network; };
        load = std::make_unique<ProfileLoad>(arbiter, std::move(line), std::move(profile));
        QObject::connect(load.get(), &ProfileLoad::relinkNeeded,
                         [this](const ProfileLoad::Relink& to) {
                             relinks.push_back(to);
                             load->lineLost();  // the owner's own close
                             if (reopens) portBaud = to.baud;
                             load->relinked(reopens);
                         });
    }
    static bool isRestart(const Bytes& frame) {
        const auto* row = device::findRow("restart", device::Operation::Command);
        return frame == device::requestFrame(*row, frame[Frame::kStationPos]);
    }
    bool hears(const Bytes& request) const {
        const std::uint8_t station = request[Frame::kStationPos];
        return portBaud == runningBaud && (station == runningStation || station == 0);
    }
    // The module answers the load's requests, the last one sent each time, while one is on the
    // line; a request it does not hear waits out the arbiter's time.
    void answerAll() {
        for (int guard = 0; guard < 200 && arbiter.pollInFlight(); ++guard) {
            const Bytes request = sent.back();
            if (!hears(request) || missing > 0) {
                if (hears(request)) --missing;
                time.advance(LineArbiter::kPollReplyWaitMs);
                continue;
            }
            Bytes reply = module.answer(request);
            if (echo) reply.insert(reply.begin(), request.begin(), request.end());
            arbiter.frameEnded();
            arbiter.takeReply(reply);
            if (isRestart(request)) {
                runningStation = std::uint8_t(module.regs[item("station").reg]);
                runningBaud = module.regs[item("baud").reg];
                missing = missAfterRestart;
            }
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

    // Every rate of the module's list that a PC's port runs at, and no other.
    void theRatesAreThoseAPortCanTake() {
        QCOMPARE(device::InventoryRules::reachableRates(Global::hasRate),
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

    // An RS-485 adapter that echoes: each reply starts with the request, then the answer.
    void takesTheAnswerAfterAnAdaptersEcho() {
        Rig rig;
        rig.echo = true;
        rig.make(kProfile);
        QSignalSpy failed(rig.load.get(), &ProfileLoad::failed);
        rig.load->start();
        rig.answerAll();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Compared);
        QCOMPARE(rig.load->hardwareId(), std::optional<std::uint16_t>(0x1234));
        rig.load->write();
        rig.answerAll();
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kOk);
        QCOMPARE(rig.module.regs[item("offset2").reg], std::uint16_t(5));
        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["read_back"].toObject()["offset2"].toDouble(), 0.5);

        // A copy that differs from the request is no echo: the reply stays invalid.
        Rig garbled;
        garbled.make(kProfile);
        QSignalSpy refused(garbled.load.get(), &ProfileLoad::failed);
        garbled.load->start();
        Bytes reply = garbled.sent.back();
        reply[Frame::kFunctionPos + 2] ^= 0x01;
        const Bytes answer = garbled.module.answer(garbled.sent.back());
        reply.insert(reply.end(), answer.begin(), answer.end());
        garbled.arbiter.frameEnded();
        garbled.arbiter.takeReply(reply);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused[0][0].toString(), ProfileLoad::kBadAnswer);
    }

    // A new station and rate: written last, then the restart, then the owner reopens at the new
    // settings and every written item is read there, asked again while the module comes up.
    void followsTheRestartToTheNewSettings_data() {
        QTest::addColumn<int>("missed");
        QTest::addColumn<bool>("reopens");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("error");
        QTest::newRow("answers at once") << 0 << true << "ok" << QString();
        QTest::newRow("misses two questions")
            << ProfileLoad::kRelinkTries - 1 << true << "ok" << QString();
        QTest::newRow("never answers there")
            << 1000 << true << "partial" << QStringLiteral("重启后以新设置读回: 模块无应答");
        QTest::newRow("the port does not open there")
            << 0 << false << "partial" << QStringLiteral("端口无法以新的通讯参数打开");
    }
    void followsTheRestartToTheNewSettings() {
        QFETCH(int, missed);
        QFETCH(bool, reopens);
        QFETCH(QString, verdict);
        QFETCH(QString, error);
        Rig rig;
        rig.missAfterRestart = missed;
        rig.reopens = reopens;
        rig.make(R"({"format": 1, "offset1": -0.3, "station": 7, "baud": 19200, "stop": 1.5})");
        rig.load->start();
        rig.answerAll();
        QCOMPARE(rig.load->lineChanges().size(), std::size_t(3));
        const auto target = rig.load->relinkTarget();
        QVERIFY(target);
        rig.sent.clear();
        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.load->write();
        rig.answerAll();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.load->verdict(), verdict);
        QCOMPARE(rig.load->error(), error);

        // Each write at station 1 with its read-back there, then the restart after the last.
        const auto writes = rig.writes();
        QCOMPARE(writes.size(), std::size_t(5));
        QCOMPARE(writes[0], *device::itemWriteFrame(item("offset1"), 1, std::uint16_t(-3)));
        QCOMPARE(writes[1], *device::itemWriteFrame(item("baud"), 1, 6));
        QCOMPARE(writes[2], *device::itemWriteFrame(item("stop"), 1, 1));
        QCOMPARE(writes[3], *device::itemWriteFrame(item("station"), 1, 7));
        QVERIFY(Rig::isRestart(writes[4]));
        QCOMPARE(writes[4][Frame::kStationPos], std::uint8_t(1));
        QCOMPARE(rig.sent[8], writes[4]);
        // The owner was asked once, for the station and the line the module keeps.
        QCOMPARE(rig.relinks.size(), std::size_t(1));
        QCOMPARE(rig.relinks[0].station, std::uint8_t(7));
        QCOMPARE(rig.relinks[0].baud, std::uint16_t(6));
        QCOMPARE(rig.relinks[0].stop, std::uint16_t(1));
        QCOMPARE(rig.relinks[0].parity, std::uint16_t(0));
        QCOMPARE(target->station, rig.relinks[0].station);
        QVERIFY(rig.load->restarted());

        // After the restart: reads only, only at the new station.
        const std::vector<Bytes> there(rig.sent.begin() + 9, rig.sent.end());
        for (const Bytes& frame : there) {
            QCOMPARE(frame[Frame::kStationPos], std::uint8_t(7));
            QCOMPARE(frame[Frame::kFunctionPos], Frame::kReadHolding);
        }
        const Bytes firstThere = *device::requestFrame(
            *device::findRow("offset1", device::Operation::Read), std::uint8_t(7));
        const auto asked = std::count(there.begin(), there.end(), firstThere);
        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["station"].toInt(), 1);
        QCOMPARE(record["written"].toObject().keys(),
                 QStringList({"baud", "offset1", "station", "stop"}));
        if (verdict == "ok") {
            QCOMPARE(int(asked), missed + 1);
            QCOMPARE(there.size(), std::size_t(missed + 4));
            QVERIFY(rig.load->verifiedThere());
            QCOMPARE(record["new_station"].toInt(), 7);
            QCOMPARE(record["read_back"].toObject()["baud"].toInt(), 19200);
            for (const auto& row : rig.load->rows()) QCOMPARE(row.verifiedThere, row.echoed);
            return;
        }
        QVERIFY(!rig.load->verifiedThere());
        QVERIFY(!record.contains("new_station"));
        QCOMPARE(record["error"].toString(), error);
        // Asked kRelinkTries times when the port opened, not at all when it did not.
        QCOMPARE(int(asked), reopens ? ProfileLoad::kRelinkTries : 0);
        QCOMPARE(there.size(), std::size_t(reopens ? ProfileLoad::kRelinkTries : 0));
        const auto& rows = rig.load->rows();
        const auto failedRows = std::count_if(rows.begin(), rows.end(), [](const auto& row) {
            return row.outcome == ProfileLoad::Outcome::Failed;
        });
        QCOMPARE(int(failedRows), reopens ? 1 : 0);
    }

    // The panel's 地址 at 0 reaches whichever module is on the line. The record names the station
    // the module holds, read with the other items, and, after a restart, the one it holds then.
    void theRecordNamesTheModulesOwnStation_data() {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<int>("newStation");  // -1: no restart, so none
        QTest::addColumn<int>("askedThere");  // the station the load asks after the restart
        QTest::newRow("offsets only")
            << QByteArray(R"({"format": 1, "offset1": -0.3})") << -1 << -1;
        QTest::newRow("a new rate") << QByteArray(R"({"format": 1, "baud": 19200})") << 5 << 0;
        QTest::newRow("a new station") << QByteArray(R"({"format": 1, "station": 7})") << 7 << 7;
    }
    void theRecordNamesTheModulesOwnStation() {
        QFETCH(QByteArray, profile);
        QFETCH(int, newStation);
        QFETCH(int, askedThere);
        Rig rig;
        rig.panelStation = 0;
        rig.module.regs[item("station").reg] = 5;
        rig.runningStation = 5;
        rig.make(profileOf(profile.constData()));
        rig.load->start();
        rig.answerAll();
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Compared);
        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.load->write();
        rig.answerAll();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kOk);
        // Everything up to the restart went where the panel said.
        const auto restart = std::find_if(rig.sent.begin(), rig.sent.end(), &Rig::isRestart);
        for (auto frame = rig.sent.begin(); frame != rig.sent.end(); ++frame) {
            const int station = (*frame)[Frame::kStationPos];
            QCOMPARE(station, frame <= restart ? 0 : askedThere);
        }

        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["station"].toInt(), 5);
        QCOMPARE(record["before"].toObject()["station"].toInt(), 5);
        QCOMPARE(record.contains("new_station"), newStation >= 0);
        if (newStation >= 0) QCOMPARE(record["new_station"].toInt(), newStation);
    }

    // The owner's reopen closes the port: no loss. A close while the load asks at the new
    // settings ends it.
    void aCloseAfterTheRelinkEndsTheLoad() {
        Rig rig;
        rig.make(R"({"format": 1, "baud": 19200})");
        rig.load->start();
        rig.answerAll();
        rig.load->write();
        // The write, its read-back and the restart.
        for (int i = 0; i < 3; ++i) {
            rig.arbiter.frameEnded();
            rig.arbiter.takeReply(rig.module.answer(rig.sent.back()));
        }
        QCOMPARE(rig.relinks.size(), std::size_t(1));
        QVERIFY(rig.arbiter.pollInFlight());
        QCOMPARE(rig.load->phase(), ProfileLoad::Phase::Writing);
        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.load->lineLost();
        rig.arbiter.abandonPoll();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kPartial);
        QVERIFY(rig.load->error().contains(QStringLiteral("端口未打开")));
        const std::size_t sent = rig.sent.size();
        rig.time.advance(10 * LineArbiter::kPollReplyWaitMs);
        QCOMPARE(rig.sent.size(), sent);
    }

    // A module moved where the port cannot follow could not be reached again: nothing is
    // written. Behind a network server, whose line keeps its own settings, only the station
    // may move.
    void settingsThePortCannotFollowAreRefused_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("unusableRate");  // set besides the file: no file holds it
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("refusal");  // empty: written and followed
        QTest::newRow("43000 on a serial port")
            << R"({"format": 1, "offset1": 1.0})" << true << false << "43000";
        QTest::newRow("56000 on a serial port")
            << R"({"format": 1, "offset1": 1.0, "baud": 56000})" << false << false << "56000";
        QTest::newRow("a rate behind a server")
            << R"({"format": 1, "offset1": 1.0, "baud": 19200})" << false << true << "baud";
        QTest::newRow("parity and station behind a server")
            << R"({"format": 1, "parity": "even", "station": 7})" << false << true << "parity";
        QTest::newRow("the station behind a server")
            << R"({"format": 1, "station": 7})" << false << true << QString();
    }
    void settingsThePortCannotFollowAreRefused() {
        QFETCH(QString, json);
        QFETCH(bool, unusableRate);
        QFETCH(bool, network);
        QFETCH(QString, refusal);
        Rig rig;
        rig.network = network;
        device::ModuleProfile profile = profileOf(qPrintable(json));
        if (unusableRate)
            profile.setValue(item("baud"), *device::codeOfPosition(device::CodeList::Baud,
                                                                   device::kUnusableBaudPosition));
        rig.make(profile);
        rig.load->start();
        rig.answerAll();
        QSignalSpy finished(rig.load.get(), &ProfileLoad::finished);
        rig.load->write();
        rig.answerAll();
        QCOMPARE(finished.count(), 1);
        if (refusal.isEmpty()) {
            QCOMPARE(rig.load->verdict(), device::CommissionLog::kOk);
            QCOMPARE(rig.relinks.size(), std::size_t(1));
            QCOMPARE(rig.module.regs[item("station").reg], std::uint16_t(7));
            return;
        }
        QVERIFY(rig.writes().empty());
        QCOMPARE(rig.load->verdict(), device::CommissionLog::kFailed);
        QVERIFY2(rig.load->error().contains(refusal), qPrintable(rig.load->error()));
        QVERIFY(rig.relinks.empty());
        const QJsonObject record = rig.load->record("t", "f.json", "COM1");
        QCOMPARE(record["not_written"].toArray().size(), 2);
        QVERIFY(record["written"].toObject().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_commission)
#include "tst_commission.moc"
