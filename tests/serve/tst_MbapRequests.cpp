// A shared line's Modbus TCP requests: cut out of a client's stream however it is split,
// turned into RTU and back with the client's transaction id, and garbage marked as such.
#include <QTest>

#include "Hex.h"
#include "MbapRequests.h"
#include "TestRegistry.h"

using serve::MbapRequests::Reader;

namespace {

const Bytes kRead = hex("12 34 00 00 00 06 05 03 00 28 00 02");
const Bytes kWrite = hex("12 35 00 00 00 06 07 06 00 01 00 09");

}  // namespace

class tst_MbapRequests : public QObject {
    Q_OBJECT
private slots:
    void requestsAtEverySplit() {
        Bytes stream = kRead;
        stream.insert(stream.end(), kWrite.begin(), kWrite.end());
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
        QCOMPARE(request->replyFrom(withCrc("05 03 04 00 D7 FF E0")),
                 hex("12 34 00 00 00 07 05 03 04 00 D7 FF E0"));
        QCOMPARE(request->replyFrom(withCrc("05 83 02")), hex("12 34 00 00 00 03 05 83 02"));
        QCOMPARE(request->exceptionReply(serve::MbapRequests::kTargetNoAnswer),
                 hex("12 34 00 00 00 03 05 83 0B"));
    }

    void garbage_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("protocol 1") << hex("00 01 00 01 00 06 01 03 00 28 00 02");
        QTest::newRow("length 1: no function") << hex("00 01 00 00 00 01 01");
        QTest::newRow("length beyond a PDU") << hex("00 01 00 00 01 00 01 03");
        QTest::newRow("text") << hex("47 45 54 20 2F 20 48 54 54 50");
        QTest::newRow("flood") << Bytes(Reader::kMaxBufferedBytes + 1, 0);
    }
    void garbage() {
        QFETCH(Bytes, bytes);
        Reader reader;
        reader.add(bytes);
        QVERIFY(!reader.next());
        QVERIFY(reader.broken());
    }
};

static TestRegistration<tst_MbapRequests> registration;
#include "tst_MbapRequests.moc"
