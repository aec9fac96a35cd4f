// A shared line's Modbus TCP requests: cut out of a client's stream however it is split,
// turned into RTU and back with the client's transaction id, and garbage marked as such.
#include <QTest>

#include "Hex.h"
#include "MbapRequests.h"
#include "TestRegistry.h"

using serve::MbapRequests::Reader;

namespace {

// Feeds bytes to a Reader and checks which requests come out, and what each becomes as an RTU
// frame and as a reply. The order is the same throughout: add() the bytes, call next() until it
// gives nothing, then ask broken() or midRequest() about what is left. Each stream case starts
// with a fresh Reader, since buffered bytes carry over from one add() to the next. The last test
// needs no stream and fills in a Request by hand.
const Bytes kRead = hex("12 34 00 00 00 06 05 03 00 28 00 02");
// Differs from kRead in transaction, unit and function, so a mix-up of the two would show.
const Bytes kWrite = hex("12 35 00 00 00 06 07 06 00 01 00 09");

}  // namespace

class tst_MbapRequests : public QObject {
    Q_OBJECT
private slots:
    void requestsAtEverySplit() {
        Bytes stream = kRead;
        stream.insert(stream.end(), kWrite.begin(), kWrite.end());
        // Both ends are included: the two 12-byte requests give 25 splits, from nothing in the
        // first part to nothing in the second. At 12 each part holds one whole request; elsewhere
        // a request may have to be joined from both.
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            Reader reader;
            reader.add(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(split)));
            std::vector<serve::MbapRequests::Request> got;
            while (auto request = reader.next()) got.push_back(*request);
            reader.add(Bytes(stream.begin() + std::ptrdiff_t(split), stream.end()));
            while (auto request = reader.next()) got.push_back(*request);
            QVERIFY(!reader.broken());
            QCOMPARE(got.size(), 2u);
            QCOMPARE(got[0].transaction, 0x1234);
            // The six header bytes before the unit are gone and a CRC is added at the end, as RTU
            // wants.
            QCOMPARE(got[0].rtuFrame(), withCrc("05 03 00 28 00 02"));
            QCOMPARE(got[1].unit, 7);
            QCOMPARE(got[1].rtuFrame(), withCrc("07 06 00 01 00 09"));
        }
    }

    void repliesCarryTheClientsTransaction() {
        Reader reader;
        reader.add(kRead);
        const auto request = reader.next();
        QVERIFY(request);
        // The way back: the CRC is dropped and the client's 12 34 put in front. The length 7
        // counts unit, function, byte count and four data bytes.
        QCOMPARE(request->replyFrom(withCrc("05 03 04 00 D7 FF E0")),
                 hex("12 34 00 00 00 07 05 03 04 00 D7 FF E0"));
        // An exception from the module goes through as it is: 83 is function 03 with the high bit
        // set.
        QCOMPARE(request->replyFrom(withCrc("05 83 02")), hex("12 34 00 00 00 03 05 83 02"));
        // Made without any frame from the module: unit and function come from the request, the
        // code 0B from the constant.
        QCOMPARE(request->exceptionReply(serve::MbapRequests::kTargetNoAnswer),
                 hex("12 34 00 00 00 03 05 83 0B"));
    }

    void garbage_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("protocol 1") << hex("00 01 00 01 00 06 01 03 00 28 00 02");
        // A length of 1 covers the unit alone, which leaves no room for a function code.
        QTest::newRow("length 1: no function") << hex("00 01 00 00 00 01 01");
        // Judged as soon as the field is in, not when the bytes it promises come.
        QTest::newRow("length 0, alone") << hex("00 01 00 00 00 00");
        QTest::newRow("protocol 1, alone") << hex("00 01 00 01");
        // 01 00 is 256, above the 254 that a unit and the longest PDU take.
        QTest::newRow("length beyond a PDU, alone") << hex("00 01 00 00 01 00");
        QTest::newRow("length beyond a PDU") << hex("00 01 00 00 01 00 01 03");
        QTest::newRow("text") << hex("47 45 54 20 2F 20 48 54 54 50");
        QTest::newRow("flood") << Bytes(Reader::kMaxBufferedBytes + 1, 0);
    }
    void garbage() {
        QFETCH(Bytes, bytes);
        Reader reader;
        reader.add(bytes);
        // The first row would be a whole request but for its protocol, so this also shows that
        // such a request is never handed out.
        QVERIFY(!reader.next());
        QVERIFY(reader.broken());
    }

    // Part of a request is waited for; a whole one leaves nothing behind.
    void midRequest_data() {
        QTest::addColumn<std::size_t>("cut");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << std::size_t(0) << false;
        QTest::newRow("one byte") << std::size_t(1) << true;
        // Seven bytes include the unit; five more are due by the length of 6.
        QTest::newRow("the header") << std::size_t(7) << true;
        QTest::newRow("all but one") << kRead.size() - 1 << true;
        QTest::newRow("all") << kRead.size() << false;
    }
    void midRequest() {
        QFETCH(std::size_t, cut);
        QFETCH(bool, expected);
        Reader reader;
        reader.add(Bytes(kRead.begin(), kRead.begin() + std::ptrdiff_t(cut)));
        // Whole requests are taken out first, so that midRequest() speaks only of what remains.
        // With all 12 bytes that is nothing.
        while (reader.next()) {
        }
        QVERIFY(!reader.broken());
        QCOMPARE(reader.midRequest(), expected);
    }

    void onlyReadsPassARead_data() {
        QTest::addColumn<QString>("pdu");
        QTest::addColumn<bool>("reads");
        QTest::newRow("01 coils") << "01 00 00 00 08" << true;
        QTest::newRow("02 inputs") << "02 00 00 00 08" << true;
        QTest::newRow("03 holding") << "03 00 28 00 02" << true;
        QTest::newRow("04 input registers") << "04 00 28 00 02" << true;
        QTest::newRow("05 coil") << "05 00 00 FF 00" << false;
        QTest::newRow("06 station address") << "06 00 01 00 09" << false;
        QTest::newRow("06 restart") << "06 00 25 A5 5A" << false;
        QTest::newRow("08 diagnostics") << "08 00 01 00 00" << false;
        QTest::newRow("0F coils") << "0F 00 00 00 08 01 FF" << false;
        QTest::newRow("10 registers") << "10 00 01 00 01 02 00 09" << false;
        QTest::newRow("16 mask") << "16 00 01 00 FF 00 00" << false;
        // Reads and writes in one request, so it does not pass as a read.
        QTest::newRow("17 read and write") << "17 00 28 00 01 00 01 00 01 02 00 09" << false;
        // Changes nothing in a device, yet is refused: only functions 01 to 04 pass.
        QTest::newRow("2B identification") << "2B 0E 01 00" << false;
    }
    void onlyReadsPassARead() {
        QFETCH(QString, pdu);
        QFETCH(bool, reads);
        serve::MbapRequests::Request request;
        request.unit = 1;
        request.pdu = hex(pdu);
        QCOMPARE(request.onlyReads(), reads);
    }
};

static TestRegistration<tst_MbapRequests> registration;
#include "tst_MbapRequests.moc"
