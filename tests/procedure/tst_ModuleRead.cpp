// Reading every settable item and the ID, with every kind of answer at a step in the middle
// and at the ID.
#include <QTest>

#include "Crc16.h"
#include "ModuleRead.h"
#include "ScriptedLink.h"
#include "TestRegistry.h"

using procedure::Answer;

namespace {

// A one-register read's reply from station 3.
Bytes valueReply(std::uint16_t value) {
    // The value goes high byte first after a byte count of 2, so valueReply(7) is 03 03 02 00 07
    // and the CRC.
    return codec::appendCRC(
        Bytes{0x03, 0x03, 0x02, std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)});
}

}  // namespace

// Both tests queue one reply per expected request, in the order readModule() asks: the settable
// items as listed, then the ID.
class tst_ModuleRead : public QObject {
    Q_OBJECT
private slots:
    void readsEveryItemThenTheId() {
        ScriptedLink link;
        link.suspending = true;
        const std::size_t count = device::ModuleProfile::settableItems().size();
        // The bound is <= because the ID takes one reply more than the items. Each reply has a
        // different value, so the first item must hold 1 and the ID count + 1; a swapped order
        // would show.
        for (std::size_t i = 0; i <= count; ++i)
            link.answers.push_back(ScriptedLink::reply(valueReply(std::uint16_t(i + 1))));
        std::vector<std::size_t> progress;
        const auto reading = link.run(
            procedure::readModule(link, 3, {[&](std::size_t i) { progress.push_back(i); }}));
        QVERIFY(reading.complete());
        QCOMPARE(link.requests.size(), count + 1);
        // Progress is reported once per request, the ID's included.
        QCOMPARE(progress.size(), count + 1);
        QCOMPARE(reading.items.front().value, std::optional<std::uint16_t>(1));
        QCOMPARE(reading.hardwareId, std::optional<std::uint16_t>(std::uint16_t(count + 1)));
        for (const Bytes& request : link.requests) QCOMPARE(request.front(), std::uint8_t(3));
    }

    void stopsAtTheFirstMissingValue_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("failedKind");
        QTest::addColumn<bool>("atId");
        using K = Answer::Kind;
        // Each kind of answer is played once at the second item and once at the ID. `failedKind`
        // differs from `kind` only for the two-register frame, which arrives as a Reply but must
        // be reported as a BadFrame.
        for (const bool atId : {false, true}) {
            const char* where = atId ? "id" : "second item";
            QTest::addRow("%s: exception", where) << int(K::Exception) << int(K::Exception) << atId;
            QTest::addRow("%s: no reply", where) << int(K::NoReply) << int(K::NoReply) << atId;
            QTest::addRow("%s: bad frame", where) << int(K::BadFrame) << int(K::BadFrame) << atId;
            QTest::addRow("%s: line lost", where) << int(K::LineLost) << int(K::LineLost) << atId;
            QTest::addRow("%s: stopped", where) << int(K::Stopped) << int(K::Stopped) << atId;
            // A whole frame of another shape (two registers) is no value.
            QTest::addRow("%s: two registers", where) << int(K::Reply) << int(K::BadFrame) << atId;
        }
    }
    void stopsAtTheFirstMissingValue() {
        QFETCH(int, kind);
        QFETCH(int, failedKind);
        QFETCH(bool, atId);
        ScriptedLink link;
        const std::size_t count = device::ModuleProfile::settableItems().size();
        // The number of good replies before the bad one, which is also the index of the failing
        // read: 1 is the second item, and `count` is the ID.
        const std::size_t good = atId ? count : 1;
        for (std::size_t i = 0; i < good; ++i)
            link.answers.push_back(ScriptedLink::reply(valueReply(7)));
        Answer bad;
        bad.kind = Answer::Kind(kind);
        // Function 3 with a byte count of 4 and a correct CRC, so its length is the only thing
        // wrong with it.
        if (bad.is(Answer::Kind::Reply)) bad.frame = withCrc("03 03 04 00 01 00 02");
        bad.exceptionCode = 2;
        link.answers.push_back(bad);
        // A good reply is left waiting so that a reader that carried on would get it and fail the
        // request count below.
        link.answers.push_back(ScriptedLink::reply(valueReply(7)));  // never asked
        const auto reading = link.run(procedure::readModule(link, 3));
        QVERIFY(!reading.complete());
        QCOMPARE(int(reading.failure->kind), failedKind);
        QCOMPARE(link.requests.size(), good + 1);
        // A null item together with a failure means that the ID was the read that failed.
        QCOMPARE(reading.failedItem, atId ? nullptr : device::ModuleProfile::settableItems()[1]);
        QVERIFY(!reading.hardwareId);
    }
};

static TestRegistration<tst_ModuleRead> registration;
#include "tst_ModuleRead.moc"
