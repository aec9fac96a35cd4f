// Giving a module another station: the search for the one module, the check of the new station,
// then every kind of answer at the ID read, the write, the restart, the reopen and the read at
// the new station, with the record each leaves.
#include <QTest>

#include "Crc16.h"
#include "ModuleRestart.h"
#include "Readdress.h"
#include "RequestTable.h"
#include "Requests.h"
#include "ScriptedLink.h"
#include "TestRegistry.h"

using procedure::Answer;
using procedure::ReaddressResult;
using Kind = Answer::Kind;
using Stop = ReaddressResult::Stop;

namespace {

// The two stations differ, so the first byte of a request tells which one it was meant for.
constexpr std::uint8_t kOld = 2;
constexpr std::uint8_t kTarget = 9;
constexpr std::uint16_t kId = 77;

// The reply to a one-register read, high byte first: idReply(9, 77) is 09 03 02 00 4D and the CRC.
Bytes idReply(std::uint8_t station, std::uint16_t id) {
    return codec::appendCRC(
        Bytes{station, 0x03, 0x02, std::uint8_t(id >> 8), std::uint8_t(id & 0xFF)});
}

// Code 2 is an exception from the module itself, as opposed to the gateway's code that search()
// sets afterwards.
Answer answerOf(int kind) {
    Answer answer;
    answer.kind = Kind(kind);
    answer.exceptionCode = 2;
    return answer;
}

// The numbers matter: they index the list of expected stops and give the request counts. The check
// that the new station is free comes before IdRead and is not a step.
enum Step { IdRead, Write, Restart, Relink, There };

// Nobody at the new station, then good answers up to `failAt`, where `bad` comes.
void script(ScriptedLink& link, int failAt, const Answer& bad) {
    // Silence at kTarget is what lets the procedure go on, so this comes first whatever step is to
    // fail.
    link.answers.push_back(ScriptedLink::of(Kind::NoReply));
    // Queues the good answer for steps before failAt and `bad` at failAt, and nothing after it.
    // Calls must follow the order of Step. Relink is played by the port refusing to open, not by
    // an answer.
    const auto at = [&](int step, Answer good) {
        if (step < failAt) link.answers.push_back(std::move(good));
        if (step == failAt && step != Relink) link.answers.push_back(bad);
    };
    at(IdRead, ScriptedLink::reply(idReply(kOld, kId)));
    at(Write, ScriptedLink::reply(*device::itemWriteFrame(device::item("station"), kOld, kTarget)));
    at(Restart, ScriptedLink::reply(*device::requestFrame(
                    *device::findRow("restart", device::Operation::Command), kOld)));
    if (failAt == Relink) link.opensAt = [](const auto&) { return false; };
    // The same ID read at the new station is the proof that the module which moved is the one that
    // was asked.
    at(There, ScriptedLink::reply(idReply(kTarget, kId)));
}

}  // namespace

class tst_Readdress : public QObject {
    Q_OBJECT
private slots:
    void movesTheModule() {
        ScriptedLink link;
        link.suspending = true;
        script(link, There + 1, {});
        // The last two arguments bound the search for the module. With the old station given there
        // is no search, which is why five requests are enough.
        const ReaddressResult result = link.run(procedure::readdress(link, kOld, kTarget, 1, 247));
        QCOMPARE(result.stop, Stop::None);
        QCOMPARE(result.verdict, ReaddressResult::Verdict::Ok);
        QCOMPARE(link.requests.size(), std::size_t(5));
        // The requests are the check of station 9, the ID read, the write and the restart at
        // station 2, and the ID read at station 9. The first and last therefore go to the target.
        QCOMPARE(link.requests[0].front(), kTarget);
        QCOMPARE(link.requests[4].front(), kTarget);
        QCOMPARE(link.relinks.size(), std::size_t(1));
        // Only the station changes, so the reopen names no rate, unlike a profile load, which
        // passes the module's own.
        QVERIFY(!link.relinks[0].rate);
        const QJsonObject record = result.record("t", "COM1");
        QCOMPARE(record["verdict"].toString(), QStringLiteral("ok"));
        QCOMPARE(record["read_back"].toObject(), QJsonObject({{"station", 9}, {"id", 77}}));
        QCOMPARE(record["written"].toObject(), QJsonObject({{"station", 9}}));
    }

    void everyAnswerAtEveryStep_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("kind");  // -1: a whole frame that says something else
        const std::pair<int, const char*> steps[] = {
            {IdRead, "id"}, {Write, "write"}, {Restart, "restart"}, {There, "there"}};
        const std::pair<int, const char*> kinds[] = {{int(Kind::Exception), "exception"},
                                                     {int(Kind::NoReply), "no reply"},
                                                     {int(Kind::BadFrame), "bad frame"},
                                                     {int(Kind::LineLost), "line lost"},
                                                     {int(Kind::Stopped), "stopped"}};
        for (const auto& [step, stepName] : steps)
            for (const auto& [kind, kindName] : kinds)
                QTest::addRow("%s: %s", stepName, kindName) << step << kind;
        // A whole frame with wrong content is tried where there is something to compare it with:
        // the write's echo and the ID read at the new station.
        QTest::addRow("write: echo differs") << int(Write) << -1;
        QTest::addRow("there: another module") << int(There) << -1;
        QTest::addRow("reopen refused") << int(Relink) << int(Kind::NoReply);
    }
    void everyAnswerAtEveryStep() {
        QFETCH(int, step);
        QFETCH(int, kind);
        ScriptedLink link;
        Answer bad = answerOf(kind < 0 ? int(Kind::Reply) : kind);
        // The echo names station 5 where 9 was written, and the ID comes back as 78 where 77 was
        // read before. Both frames are otherwise well formed.
        if (kind < 0)
            bad.frame = step == Write ? *device::itemWriteFrame(device::item("station"), kOld, 5)
                                      : idReply(kTarget, kId + 1);
        script(link, step, bad);
        const bool retried =
            step == There && (kind == int(Kind::NoReply) || kind == int(Kind::BadFrame));
        // With the one from script() this makes kRelinkTries bad answers, so no try at the new
        // station succeeds.
        if (retried)
            for (int i = 1; i < device::kRelinkTries; ++i) link.answers.push_back(bad);
        const ReaddressResult result = link.run(procedure::readdress(link, kOld, kTarget, 1, 247));
        // Indexed by step, so the entries must stay in the order of Step. Another ID at the new
        // station has a stop of its own, because a module did answer there.
        const Stop expected[] = {Stop::IdRead, Stop::Write, Stop::Restart, Stop::Relink,
                                 kind < 0 ? Stop::IdDiffers : Stop::There};
        QCOMPARE(result.stop, expected[step]);
        if (kind >= 0 && step != Relink) QCOMPARE(int(result.failure->kind), kind);
        // The write counts once its echo matched, that is from Restart on. A missing or different
        // echo leaves it false and the verdict Failed; anything later is Partial, as the module
        // has taken the new station.
        QCOMPARE(result.written, step > Write);
        QCOMPARE(result.verdict, step > Write ? ReaddressResult::Verdict::Partial
                                              : ReaddressResult::Verdict::Failed);
        // A refusal is a stop before the module is dealt with; failures from the ID read on are
        // not refusals.
        QVERIFY(!result.refused());
        // The leading 1 is the check of the new station. IdRead gives 2 requests, Write 3 and
        // Restart 4. Relink stays at 4 because it sends nothing, and There gives 5.
        const std::size_t asked = 1 + std::size_t(step < Relink ? step + 1 : step);
        QCOMPARE(link.requests.size(), asked + (retried ? device::kRelinkTries - 1 : 0));
        const QJsonObject record = result.record("t", "COM1");
        QCOMPARE(record["verdict"].toString(), result.verdictWord());
        QCOMPARE(record.contains("written"), result.written);
    }

    // Nothing is written while the new station answers or the module is not the only one.
    void search_data() {
        QTest::addColumn<QList<int>>("kinds");  // stations 1 to 3 answer so
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("found");
        const int no = int(Kind::NoReply), reply = int(Kind::Reply);
        const int garbled = int(Kind::BadFrame), lost = int(Kind::LineLost);
        // Not an Answer::Kind but a marker of this test, which search() turns into an Exception
        // with code 0x0B.
        const int gateway = 100;  // a gateway's exception: nobody there
        QTest::newRow("one module") << QList<int>{no, reply, no} << int(Stop::None) << 2;
        QTest::newRow("nobody") << QList<int>{no, gateway, no} << int(Stop::NobodyAnswered) << 0;
        // The garbled answer counts as a second module: noise at a station means somebody is
        // there, so the search cannot settle on station 1.
        QTest::newRow("two") << QList<int>{reply, garbled, no} << int(Stop::SeveralAnswer) << 0;
        QTest::newRow("line lost") << QList<int>{no, lost, no} << int(Stop::SearchLost) << 0;
    }
    void search() {
        QFETCH(QList<int>, kinds);
        QFETCH(int, stop);
        QFETCH(int, found);
        ScriptedLink link;
        // Stations count from 1 and the list from 0. A Reply also needs a frame from the station
        // being asked, so it is built here.
        for (int station = 1; station <= kinds.size(); ++station) {
            const int kind = kinds[station - 1];
            Answer answer = answerOf(kind == 100 ? int(Kind::Exception) : kind);
            if (kind == 100) answer.exceptionCode = 0x0B;
            if (kind == int(Kind::Reply)) answer.frame = idReply(std::uint8_t(station), kId);
            link.answers.push_back(answer);
        }
        // One good ID reply for after the search. It comes from kOld, which is 2, the station
        // found in the row that gets this far.
        link.answers.push_back(ScriptedLink::reply(idReply(kOld, kId)));
        const ReaddressResult result =
            link.run(procedure::readdress(link, std::nullopt, kTarget, 1, int(kinds.size())));
        if (stop == int(Stop::None)) {
            QCOMPARE(result.station, std::uint8_t(found));
            QCOMPARE(result.stop, Stop::Write);  // past the search: the script ends
            return;
        }
        QCOMPARE(int(result.stop), stop);
        // All three failed searches are refusals, made before anything was written.
        QVERIFY(result.refused());
        QVERIFY(!result.written);
    }

    void takenTargetIsRefused() {
        ScriptedLink link;
        // Any module answering at the target is enough; its ID of 5 is not that of the module to
        // move. The single request shows that the old station is not even asked.
        link.answers.push_back(ScriptedLink::reply(idReply(kTarget, 5)));
        const ReaddressResult result = link.run(procedure::readdress(link, kOld, kTarget, 1, 247));
        QCOMPARE(result.stop, Stop::TargetTaken);
        QCOMPARE(link.requests.size(), std::size_t(1));
    }
};

static const TestRegistration<tst_Readdress> registration;

#include "tst_Readdress.moc"
