// Comparing a module with a profile and loading it: every kind of answer at each step of the
// writes, the read-backs, the restart, the reopen and the reads at the new settings, with the
// rows, the verdict and the log's record each leaves.
#include <QJsonArray>
#include <QTest>

#include "Crc16.h"
#include "ModuleRestart.h"
#include "ModuleLoad.h"
#include "RequestTable.h"
#include "Requests.h"
#include "ScriptedLink.h"
#include "TestRegistry.h"

using procedure::Answer;
using procedure::LoadResult;
using procedure::ProfileRow;
using Kind = Answer::Kind;

namespace {

constexpr std::uint8_t kStation = 1;
// It differs from kStation so that the first byte of a request shows whether it went out before or
// after the module changed over.
constexpr std::uint8_t kNewStation = 3;
constexpr std::uint16_t kOffset = 5;  // -> 0.5 °C

// Gives the register code the profile would store for a value in the file's terms, such as 9600
// for "baud". The optional is dereferenced unchecked and `why` is dropped, so pass only values the
// item accepts.
std::uint16_t code(const char* name, const QJsonValue& value) {
    QString why;
    return *device::ModuleProfile::registerValue(device::item(name), value, why);
}

// Builds the reply to a read of one register: station, function 3, a byte count of 2, the value
// high byte first, then the CRC. valueReply(3, 5) gives 03 03 02 00 05 and the CRC.
Bytes valueReply(std::uint8_t station, std::uint16_t value) {
    return codec::appendCRC(
        Bytes{station, 0x03, 0x02, std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)});
}

// The same frame serves as the request and as the module's good answer, since a write is confirmed
// by its echo. It is always addressed to kStation, because the writes come before the module
// moves.
Bytes writeFrame(const char* name, std::uint16_t value) {
    return *device::itemWriteFrame(device::item(name), kStation, value);
}

// Used both as the expected request and as the echo that confirms it, like writeFrame().
Bytes restartFrame() {
    return *device::requestFrame(*device::findRow("restart", device::Operation::Command), kStation);
}

// A module at station 1, 9600 bit/s, every other item 0, read whole.
procedure::ModuleReading reading() {
    procedure::ModuleReading reading;
    // Items are entries of one table and are told apart by address, so the pointers are compared
    // and not the names.
    for (const device::Item* item : device::ModuleProfile::settableItems()) {
        std::uint16_t value = 0;
        if (item == &device::item("station")) value = kStation;
        // Baud, stop bits and parity go through code() because the register holds a code, not the
        // value a user reads.
        if (item == &device::item("baud")) value = code("baud", 9600);
        if (item == &device::item("stop")) value = code("stop", 1);
        if (item == &device::item("parity")) value = code("parity", QStringLiteral("none"));
        reading.items.push_back({item, value});
    }
    // A reading needs the ID as well as a value for each item to count as whole.
    reading.hardwareId = 0x1234;
    return reading;
}

// offset1 and the station to write.
procedure::ProfileComparison comparison(bool withStation = true) {
    device::ModuleProfile profile;
    profile.setValue(device::item("offset1"), kOffset);
    // The module already holds 0 here, so this row must come out as Same and add no write to the
    // script.
    profile.setValue(device::item("sensor"), 0);
    if (withStation) profile.setValue(device::item("station"), kNewStation);
    return procedure::compare(reading(), profile, kStation);
}

// Returns a reference into `result`, so the result must be a named object that outlives it. The
// item must have a row, as the pointer is not checked.
const ProfileRow& rowOf(const LoadResult& result, const char* name) {
    return *result.comparison.row(device::item(name));
}

// The steps of the load of comparison(), in order.
enum Step { WriteOffset, ReadOffset, WriteStation, ReadStation, Restart, Relink, ThereOffset };

// Plays `bad` at `failAt` (Relink: the port does not open) and good answers before it.
void script(ScriptedLink& link, int failAt, const Answer& bad) {
    // Steps before failAt get their good answer, failAt gets `bad`, and later steps get nothing.
    // With failAt at WriteStation the queue holds the offset's echo, its read-back and then `bad`.
    // The calls below must keep the order of Step, since the link hands answers out in the order
    // they were queued.
    const auto at = [&](int step, Answer good) {
        if (step < failAt) link.answers.push_back(std::move(good));
        if (step == failAt && step != Relink) link.answers.push_back(bad);
    };
    at(WriteOffset, ScriptedLink::reply(writeFrame("offset1", kOffset)));
    at(ReadOffset, ScriptedLink::reply(valueReply(kStation, kOffset)));
    at(WriteStation, ScriptedLink::reply(writeFrame("station", kNewStation)));
    at(ReadStation, ScriptedLink::reply(valueReply(kStation, kNewStation)));
    at(Restart, ScriptedLink::reply(restartFrame()));
    // Reopening the port takes no answer from the queue, so this failure is played by refusing
    // every setting.
    if (failAt == Relink) link.opensAt = [](const auto&) { return false; };
    at(ThereOffset, ScriptedLink::reply(valueReply(kNewStation, kOffset)));
    // The second read at the new settings, of the station itself, has no step of its own. It is
    // only reached when the offset's read there went well.
    if (failAt > ThereOffset)
        link.answers.push_back(ScriptedLink::reply(valueReply(kNewStation, kNewStation)));
}

// A kind of 0 or more is a plain Answer::Kind, and -1 asks for a well-formed frame with the wrong
// content. The exception code is set for all kinds but has meaning only for Exception.
Answer badAnswer(int kind, int step) {
    if (kind >= 0) {
        Answer answer;
        answer.kind = Kind(kind);
        answer.exceptionCode = 3;
        return answer;
    }
    // A whole frame that says something else: another echo, another value.
    const bool write = step == WriteOffset || step == WriteStation || step == Restart;
    // The station is the one that should answer at that step, so only the content is wrong: 9 is
    // neither the offset's 5 nor the new station's 3. The restart counts as a write here because
    // it too is confirmed by an echo.
    return ScriptedLink::reply(write ? writeFrame("offset1", 9)
                                     : valueReply(step == ThereOffset ? kNewStation : kStation, 9));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Each test queues its answers on a ScriptedLink of its own before the run and
// afterwards checks the requests and relinks the link recorded, so no state passes between tests.
class tst_ModuleLoad : public QObject {
    Q_OBJECT
private slots:
    void comparesEachItem() {
        const auto rows = comparison().rows;
        // An item with no row at all gives the same result as a row marked NotInFile, so the check
        // on offset2 accepts either.
        const auto action = [&](const char* name) {
            for (const ProfileRow& row : rows)
                if (row.item == &device::item(name)) return row.action;
            return ProfileRow::Action::NotInFile;
        };
        QCOMPARE(action("offset1"), ProfileRow::Action::Write);
        QCOMPARE(action("sensor"), ProfileRow::Action::Same);
        QCOMPARE(action("offset2"), ProfileRow::Action::NotInFile);
        QCOMPARE(action("station"), ProfileRow::Action::Write);
        // Of the two writes only the station changes how the module is reached, so it alone counts
        // as a line change.
        QCOMPARE(comparison().lineChanges().size(), std::size_t(1));

        // Read over the link, stopping half way: nothing is marked to write.
        ScriptedLink link;
        // One answer for a read that needs many, so the comparison ends up incomplete although the
        // profile holds a value to write.
        link.answers.push_back(ScriptedLink::reply(valueReply(kStation, 0)));
        device::ModuleProfile profile;
        profile.setValue(device::item("offset1"), kOffset);
        const auto partial = link.run(procedure::compareModule(link, kStation, profile));
        QVERIFY(!partial.complete());
        QVERIFY(!partial.anythingToWrite());
    }

    void loadsAndFollowsTheModule() {
        ScriptedLink link;
        link.suspending = true;
        // A failAt beyond the last step means no step fails: all seven answers are good, and the
        // empty Answer is never queued.
        script(link, ThereOffset + 2, {});
        std::vector<procedure::LoadProgress::Phase> phases;
        procedure::LoadProgress progress;
        progress.phase = [&](auto phase) { phases.push_back(phase); };
        const LoadResult result = link.run(procedure::writeProfile(link, comparison(), progress));
        QCOMPARE(result.verdict, LoadResult::Verdict::Ok);
        QVERIFY(result.verifiedThere);
        QCOMPARE(rowOf(result, "offset1").outcome, ProfileRow::Outcome::Written);
        QCOMPARE(rowOf(result, "station").there, ProfileRow::There::Verified);
        QCOMPARE(link.relinks.size(), std::size_t(1));
        // The profile leaves the baud rate alone, yet the reopen still names the rate the module
        // was read with.
        QCOMPARE(link.relinks[0].rate, std::optional<std::int32_t>(9600));
        // Write and read-back of the offset, the same for the station, the restart, then two reads
        // at the new station. Index 4 is therefore the restart and index 5 the first request to
        // station 3.
        QCOMPARE(link.requests.size(), std::size_t(7));
        QCOMPARE(link.requests[4], restartFrame());
        QCOMPARE(link.requests[5].front(), kNewStation);
        QCOMPARE(phases.back(), procedure::LoadProgress::Phase::Done);
        const QJsonObject record = result.record("t", "f.json", "COM1", {});
        QCOMPARE(record["verdict"].toString(), QStringLiteral("ok"));
        QCOMPARE(record["new_station"].toInt(), int(kNewStation));
        QCOMPARE(record["station"].toInt(), int(kStation));
        // The record holds values in the user's units: register value 5 appears as 0.5.
        QCOMPARE(record["written"].toObject(),
                 QJsonObject({{"offset1", 0.5}, {"station", int(kNewStation)}}));
        QVERIFY(!record.contains("error"));
    }

    void everyAnswerAtEveryStep_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("kind");  // -1: a whole frame that says something else
        // Relink is left out because it gets no answer that could vary. Six steps by six kinds,
        // plus the refused reopen, make 37 rows.
        const std::pair<int, const char*> steps[] = {
            {WriteOffset, "write"},       {ReadOffset, "read-back"},
            {WriteStation, "last write"}, {ReadStation, "last read-back"},
            {Restart, "restart"},         {ThereOffset, "read there"}};
        const std::pair<int, const char*> kinds[] = {
            {int(Kind::Exception), "exception"}, {int(Kind::NoReply), "no reply"},
            {int(Kind::BadFrame), "bad frame"},  {int(Kind::LineLost), "line lost"},
            {int(Kind::Stopped), "stopped"},     {-1, "says otherwise"}};
        for (const auto& [step, stepName] : steps)
            for (const auto& [kind, kindName] : kinds)
                QTest::addRow("%s: %s", stepName, kindName) << step << kind;
        QTest::addRow("reopen refused") << int(Relink) << int(Kind::NoReply);
    }
    void everyAnswerAtEveryStep() {
        QFETCH(int, step);
        QFETCH(int, kind);
        ScriptedLink link;
        link.suspending = true;
        const Answer bad = badAnswer(kind, step);
        // For Relink `bad` is not queued; the refused port takes its place.
        script(link, step, bad);
        // Silence and noise at the new settings are asked again, as a module coming up gives.
        const bool retried =
            step == ThereOffset && (kind == int(Kind::NoReply) || kind == int(Kind::BadFrame));
        // script() queued the first bad answer, and these bring the total to kRelinkTries, which
        // uses up every try. The other kinds must end the load at the first answer, so nothing is
        // added for them.
        if (retried)
            for (int i = 1; i < device::kRelinkTries; ++i) link.answers.push_back(bad);
        const LoadResult result = link.run(procedure::writeProfile(link, comparison()));
        const ProfileRow& offset = rowOf(result, "offset1");
        const ProfileRow& station = rowOf(result, "station");
        // The row the failing step works on. For Restart and Relink no row is at fault, and the
        // checks then rely on `result`.
        const ProfileRow& failed = step <= ReadOffset || step == ThereOffset ? offset : station;
        using O = ProfileRow::Outcome;
        const bool says = kind < 0;

        if (step == WriteOffset || step == WriteStation) {
            // A wrong echo is kept apart from no echo: something was answered, but it does not
            // confirm the value sent.
            QCOMPARE(failed.outcome, says ? O::EchoDiffers : O::NotWritten);
            QCOMPARE(result.stop, LoadResult::Stop::Row);
        } else if (step == ReadOffset || step == ReadStation) {
            // The echo came: the row says written, whatever the read-back brought.
            QCOMPARE(failed.outcome, says ? O::ReadBackDiffers : O::WrittenUnread);
            QVERIFY(failed.echoed());
            QCOMPARE(result.stop, LoadResult::Stop::Row);
        } else if (step == Restart) {
            QCOMPARE(result.stop, LoadResult::Stop::Restart);
            QVERIFY(!result.restarted);
        } else if (step == Relink) {
            QCOMPARE(result.stop, LoadResult::Stop::Relink);
            QVERIFY(result.restarted);
        } else {
            QCOMPARE(result.stop, LoadResult::Stop::There);
            QCOMPARE(offset.there, says ? ProfileRow::There::Differs : ProfileRow::There::Failed);
            // Reading at the new settings stops at the first row that fails, so the station,
            // second in line, is not asked.
            QCOMPARE(station.there, ProfileRow::There::NotAsked);
        }
        // The failure may sit on the row or on the result, depending on the step. A frame that
        // says otherwise is not held to carry one, and a refused reopen has no answer kind to
        // compare.
        if (!says && step != Relink) {
            QVERIFY(failed.failure || result.failure);
            const auto& failure = result.failure ? result.failure : failed.failure;
            QCOMPARE(int(failure->kind), kind);
        }
        if (step == WriteOffset) QCOMPARE(station.outcome, O::NotTried);
        // Step numbers start at 0, so step 3 means 4 requests. Relink sends none: a refused reopen
        // leaves 5 requests, and ThereOffset, number 6, is the sixth request and not the seventh.
        const std::size_t asked = step == Relink ? 5 : std::size_t(step) + (step > Relink ? 0 : 1);
        QCOMPARE(link.requests.size(), asked + (retried ? device::kRelinkTries - 1 : 0));
        // Only the first write can fail with nothing changed. From ReadOffset on the offset's echo
        // has come, so the module holds part of the profile.
        QCOMPARE(result.verdict,
                 step == WriteOffset ? LoadResult::Verdict::Failed : LoadResult::Verdict::Partial);
        QVERIFY(!result.verifiedThere);
        // The record tells what the rows tell.
        const QJsonObject record = result.record("t", "f.json", "COM1", QStringLiteral("why"));
        QCOMPARE(record["verdict"].toString(), result.verdictWord());
        QCOMPARE(record["written"].toObject().contains("offset1"), offset.echoed());
        // A row counts as written by its echo alone, so a station whose read-back failed must not
        // be listed as not written.
        QCOMPARE(record["not_written"].toArray().contains("station"), !station.echoed());
        QCOMPARE(record["error"].toString(), QStringLiteral("why"));
        // The new station is recorded only after the module was verified there. Even when its
        // write was echoed and the restart went through, the record must not claim it.
        QVERIFY(!record.contains("new_station"));
    }

    // A module coming up misses a question or two at its new settings.
    void asksAgainWhileTheModuleComesUp() {
        ScriptedLink link;
        script(link, ThereOffset, ScriptedLink::of(Kind::NoReply));
        for (int i = 1; i < device::kRelinkTries; ++i)
            link.answers.push_back(ScriptedLink::of(i % 2 ? Kind::BadFrame : Kind::NoReply));
        // Drops one bad answer to leave kRelinkTries - 1 of them, so the good reply arrives on the
        // very last try. With 3 tries the queue would be no reply, bad frame, value.
        link.answers.pop_back();
        link.answers.push_back(ScriptedLink::reply(valueReply(kNewStation, kOffset)));
        link.answers.push_back(ScriptedLink::reply(valueReply(kNewStation, kNewStation)));
        const LoadResult result = link.run(procedure::writeProfile(link, comparison()));
        QCOMPARE(result.verdict, LoadResult::Verdict::Ok);
        QVERIFY(result.verifiedThere);
    }

    // What the line could not follow is refused before anything is sent.
    void refusals_data() {
        QTest::addColumn<QJsonValue>("baud");
        QTest::addColumn<bool>("station");
        QTest::addColumn<bool>("network");
        QTest::addColumn<int>("refusal");  // -1: none
        using R = procedure::LoadRefusal::Kind;
        QTest::newRow("56000 on a serial port")
            << QJsonValue(56000) << false << false << int(R::UnreachableRate);
        QTest::newRow("19200 behind a server")
            << QJsonValue(19200) << true << true << int(R::ServerRunsLine);
        // A null baud leaves the item out of the profile. A new station alone is allowed here,
        // because it does not touch the framing that the server runs.
        QTest::newRow("only the station behind a server") << QJsonValue() << true << true << -1;
        QTest::newRow("19200 on a serial port") << QJsonValue(19200) << false << false << -1;
    }
    void refusals() {
        QFETCH(QJsonValue, baud);
        QFETCH(bool, station);
        QFETCH(bool, network);
        QFETCH(int, refusal);
        using R = procedure::LoadRefusal::Kind;
        device::ModuleProfile profile;
        if (!baud.isNull()) profile.setValue(device::item("baud"), code("baud", baud));
        if (station) profile.setValue(device::item("station"), kNewStation);
        const auto compared = procedure::compare(reading(), profile, kStation);
        ScriptedLink link;
        link.networkServer = network;
        const LoadResult result = link.run(procedure::writeProfile(link, compared));
        // No answers are queued, so an accepted load cannot finish. It is enough that it got as
        // far as sending a request.
        if (refusal < 0) {
            QVERIFY(!result.refusal);
            QVERIFY(!link.requests.empty());
            return;
        }
        QVERIFY(result.refusal);
        QCOMPARE(int(result.refusal->kind), refusal);
        QCOMPARE(result.stop, LoadResult::Stop::Refused);
        QVERIFY(link.requests.empty());
        // Each kind of refusal carries its own detail: the register code of the rate, or the items
        // that change the framing. The station is also in the server's profile but must not be
        // listed.
        if (refusal == int(R::UnreachableRate))
            QCOMPARE(result.refusal->baudCode, code("baud", 56000));
        else
            QCOMPARE(result.refusal->framing,
                     std::vector<const device::Item*>{&device::item("baud")});
    }

    // A module that already matches is a load done.
    void nothingToWriteIsOk() {
        device::ModuleProfile profile;
        profile.setValue(device::item("sensor"), 0);
        ScriptedLink link;
        // The station given is 0, while the reading holds 1 in the station item; the record check
        // below depends on the two being different.
        const LoadResult result =
            link.run(procedure::writeProfile(link, procedure::compare(reading(), profile, 0)));
        QCOMPARE(result.verdict, LoadResult::Verdict::Ok);
        QVERIFY(link.requests.empty());
        // Reached at station 0, the record names the module's own station.
        QCOMPARE(result.record("t", "f", "p", {})["station"].toInt(), int(kStation));
    }
};

static const TestRegistration<tst_ModuleLoad> registration;

#include "tst_ModuleLoad.moc"
