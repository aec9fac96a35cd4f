// Port table entries that name network endpoints, and the conversion between RTU frames and
// Modbus TCP (MBAP) that a gateway port does.
#include <QTest>

#include "Crc16.h"
#include "FakeSerialLibrary.h"
#include "Hex.h"
#include "HexText.h"
#include "MbapFramer.h"
#include "PortEndpoint.h"
#include "PortTable.h"
#include "TestRegistry.h"
#include "VirtualTime.h"
#include "cComm.h"

// Lets frames travel through the test data columns. The macro has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes rtu(const char* withoutCrc) {
    return withCrc(withoutCrc);
}

}  // namespace

// Follows a network port from its text entry, through the port table and the listing of ports, to
// the framer that exchanges RTU frames for MBAP ones. The framer tests fix the first transaction
// id, so that whole byte sequences can be compared.
class tst_NetworkPort : public QObject {
    Q_OBJECT
private slots:
    void entries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where");  // device, or host:port
        QTest::addColumn<int>("unit");       // -1: the frame's station
        // The kinds are kept as plain numbers to fit the int column. Rows that are not usable
        // carry 0 as a filler, which is not compared.
        const int serial = int(PortEndpoint::Kind::Serial);
        const int raw = int(PortEndpoint::Kind::Transparent);
        const int gateway = int(PortEndpoint::Kind::ModbusTcp);
        QTest::newRow("device") << "/dev/ttyUSB0" << true << serial << "/dev/ttyUSB0" << -1;
        QTest::newRow("windows name") << "COM7" << true << serial << "COM7" << -1;
        QTest::newRow("tcp") << "tcp://10.0.0.5:4001" << true << raw << "10.0.0.5:4001" << -1;
        // Blanks around the entry are ignored, so they must not end up in the host or the port.
        QTest::newRow("host name")
            << " tcp://gw-3.plant.local:4001 " << true << raw << "gw-3.plant.local:4001" << -1;
        // The brackets keep the address's own colons apart from the one before the port, and they
        // stay in the text that address() gives.
        QTest::newRow("ipv6") << "tcp://[::1]:4001" << true << raw << "[::1]:4001" << -1;
        QTest::newRow("modbus-tcp")
            << "modbus-tcp://127.0.0.1:502" << true << gateway << "127.0.0.1:502" << -1;
        QTest::newRow("unit") << "modbus-tcp://[fe80::1]:502?unit=17" << true << gateway
                              << "[fe80::1]:502" << 17;
        // Unit 0 is a real choice and must stay distinct from no unit at all, which this table
        // writes as -1.
        QTest::newRow("unit 0") << "modbus-tcp://h:502?unit=0" << true << gateway << "h:502" << 0;
        QTest::newRow("no port") << "tcp://127.0.0.1" << false << 0 << "" << -1;
        QTest::newRow("port 0") << "tcp://127.0.0.1:0" << false << 0 << "" << -1;
        // A port number has 16 bits, so 65535 is the highest.
        QTest::newRow("port too big") << "tcp://127.0.0.1:70000" << false << 0 << "" << -1;
        QTest::newRow("no host") << "tcp://:4001" << false << 0 << "" << -1;
        QTest::newRow("bad ipv6") << "tcp://[::1:4001" << false << 0 << "" << -1;
        QTest::newRow("other scheme") << "udp://127.0.0.1:4001" << false << 0 << "" << -1;
        // Only the gateway kind takes a unit: a transparent connection carries the RTU frame with
        // its own station byte.
        QTest::newRow("unit on tcp") << "tcp://h:4001?unit=1" << false << 0 << "" << -1;
        // The unit is one byte in the MBAP header, so 255 is the highest.
        QTest::newRow("unit 256") << "modbus-tcp://h:502?unit=256" << false << 0 << "" << -1;
        QTest::newRow("unit text") << "modbus-tcp://h:502?unit=x" << false << 0 << "" << -1;
        QTest::newRow("other option") << "modbus-tcp://h:502?id=1" << false << 0 << "" << -1;
        QTest::newRow("path") << "tcp://h:4001/x" << false << 0 << "" << -1;
        QTest::newRow("empty") << "  " << false << 0 << "" << -1;
    }
    void entries() {
        QFETCH(QString, entry);
        QFETCH(bool, usable);
        QFETCH(int, kind);
        QFETCH(QString, where);
        QFETCH(int, unit);
        QString why;
        const auto endpoint = PortEndpoint::fromEntry(entry, &why);
        QCOMPARE(endpoint.has_value(), usable);
        if (!usable) {
            // A refusal has to come with a reason, as the port table puts it into its warning.
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(int(endpoint->kind), kind);
        QCOMPARE(endpoint->isNetwork() ? endpoint->address() : endpoint->device, where);
        QCOMPARE(endpoint->unit ? int(*endpoint->unit) : -1, unit);
    }

    void tableLeavesABadEntryOutWithOneWarning() {
        PortTable table(false);
        // The expected message has to be announced before the call that logs it. The test fails if
        // the text differs or does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             "[Ports] COM5=tcp://nowhere ignored: no port, or port 0");
        QVERIFY(!table.map(5, QStringLiteral("tcp://nowhere")));
        QVERIFY(table.map(6, QStringLiteral("modbus-tcp://127.0.0.1:1502")));
        // A refused entry leaves no trace when the defaults are off: neither a device nor an
        // endpoint.
        QVERIFY(table.device(5).isEmpty());
        QVERIFY(!table.endpoint(5));
        QCOMPARE(int(table.endpoint(6)->kind), int(PortEndpoint::Kind::ModbusTcp));
        // With the defaults on, the number falls back to its default device.
        PortTable defaults;
        QTest::ignoreMessage(QtWarningMsg,
                             "[Ports] COM1=ftp://x:1 ignored: unknown scheme \"ftp\"");
        defaults.map(1, QStringLiteral("ftp://x:1"));
        QCOMPARE(defaults.device(1), PortTable::linuxDefault(1));
    }

    // Listing the ports at start connects to nothing: whether an endpoint answers is for "打开".
    void networkPortsAreListedWithoutConnecting() {
        VirtualTime time;
        FakeSerialLibrary lib;
        // Port 1 can be opened, while 5 and 7 are known only by their kind. All three must be
        // listed, in ascending order.
        lib.openable = {1};
        lib.kinds[5] = PortEndpoint::Kind::Transparent;
        lib.kinds[7] = PortEndpoint::Kind::ModbusTcp;
        cComm comm(lib, time);
        std::vector<std::int32_t> ports;
        QCOMPARE(comm.GetComPortList(ports), 3);
        QCOMPARE(ports[0], 1);
        QCOMPARE(ports[1], 5);
        QCOMPARE(ports[2], 7);
        // An attempt to open would show up among the recorded calls, so their absence proves that
        // nothing was connected.
        QVERIFY(!lib.callsOf("sio_open(5)").size() && !lib.callsOf("sio_open(7)").size());
        // The listing closes once for each possible port number, network ports included.
        QCOMPARE(lib.callsOf("sio_close").size(), cComm::kMaxPorts);
    }

    void requestsBecomeMbap_data() {
        QTest::addColumn<Bytes>("frame");
        QTest::addColumn<int>("unit");  // -1: none given
        QTest::addColumn<Bytes>("mbap");
        // The header is the id 0007, protocol 0000 and length 0006, which counts the unit and the
        // five bytes after it. The station byte becomes the unit and the CRC is left out.
        QTest::newRow("read CH1") << rtu("01 03 00 28 00 01") << -1
                                  << hex("00 07 00 00 00 06 01 03 00 28 00 01");
        QTest::newRow("probe to 0")
            << rtu("00 03 00 00 00 05") << -1 << hex("00 07 00 00 00 06 00 03 00 00 00 05");
        // The configured unit 9 replaces station 1 in the header; the function and its data pass
        // unchanged.
        QTest::newRow("fixed unit")
            << rtu("01 06 01 F4 00 0F") << 9 << hex("00 07 00 00 00 06 09 06 01 F4 00 0F");
        // A frame that fails its CRC gives an empty result, so there is nothing to send to the
        // gateway.
        QTest::newRow("bad CRC") << hex("01 03 00 28 00 01 04 03") << -1 << Bytes{};
        QTest::newRow("too short") << hex("01 03 40") << -1 << Bytes{};
    }
    void requestsBecomeMbap() {
        QFETCH(Bytes, frame);
        QFETCH(int, unit);
        QFETCH(Bytes, mbap);
        MbapFramer framer(unit < 0 ? std::nullopt : std::optional<std::uint8_t>(unit));
        framer.setNextTransaction(7);
        QCOMPARE(framer.request(frame), mbap);
    }

    // Replies to a request sent with id 0x0007 from station 1 (and, in "two waiting", one with
    // id 0x0008 from station 0 as well), fed as `stream` in the given pieces.
    void repliesBecomeRtu_data() {
        QTest::addColumn<QList<Bytes>>("pieces");
        QTest::addColumn<bool>("twoWaiting");
        QTest::addColumn<QList<Bytes>>("replies");
        QTest::addColumn<int>("dropped");
        // Length 5 covers the unit 01 and the PDU 03 02 00 FD. The RTU form below has the same
        // five bytes with a CRC added.
        const Bytes reply = hex("00 07 00 00 00 05 01 03 02 00 FD");
        const Bytes rtuReply = rtu("01 03 02 00 FD");
        QTest::newRow("whole") << QList<Bytes>{reply} << false << QList<Bytes>{rtuReply} << 0;
        // Eleven pieces of one byte each: the framer must keep what it has between calls and give
        // out the reply only with the last byte.
        QTest::newRow("byte by byte") <<
            [&] {
                QList<Bytes> bytes;
                for (std::uint8_t b : reply) bytes << Bytes{b};
                return bytes;
            }() << false << QList<Bytes>{rtuReply}
                                      << 0;
        // The header promises four more bytes, so this is an unfinished reply and is not counted
        // as dropped.
        QTest::newRow("short: header only")
            << QList<Bytes>{hex("00 07 00 00 00 05 01")} << false << QList<Bytes>{} << 0;
        QTest::newRow("foreign id") << QList<Bytes>{hex("00 09 00 00 00 05 01 03 02 00 FD")}
                                    << false << QList<Bytes>{} << 1;
        // The first answer uses up the waiting id, so the second one matches nothing and is
        // dropped.
        QTest::newRow("answered twice")
            << QList<Bytes>{reply, reply} << false << QList<Bytes>{rtuReply} << 1;
        QTest::newRow("foreign then ours")
            << QList<Bytes>{hex("00 06 00 00 00 05 01 03 02 00 01"), reply} << false
            << QList<Bytes>{rtuReply} << 1;
        QTest::newRow("exception") << QList<Bytes>{hex("00 07 00 00 00 03 01 83 02")} << false
                                   << QList<Bytes>{rtu("01 83 02")} << 0;
        QTest::newRow("write echo") << QList<Bytes>{hex("00 07 00 00 00 06 01 06 01 F4 00 0F")}
                                    << false << QList<Bytes>{rtu("01 06 01 F4 00 0F")} << 0;
        // Replies are matched by id and not by order, and they come out in the order they arrived.
        QTest::newRow("both, out of order")
            << QList<Bytes>{hex("00 08 00 00 00 05 00 03 02 00 01"), reply} << true
            << QList<Bytes>{rtu("00 03 02 00 01"), rtuReply} << 0;
        QTest::newRow("other protocol") << QList<Bytes>{hex("00 07 00 01 00 05 01 03 02 00 FD")}
                                        << false << QList<Bytes>{} << 1;
        QTest::newRow("length 1: no function")
            << QList<Bytes>{hex("00 07 00 00 00 01 01"), reply} << false << QList<Bytes>{rtuReply}
            << 1;  // in step again with the next read
        // Length 0x0100 is 256, more than the 254 that a unit and the largest Modbus PDU of 253
        // bytes can take. Waiting for that many bytes would stall the port, so the reply is
        // dropped at once.
        QTest::newRow("length too long to be true")
            << QList<Bytes>{hex("00 07 00 00 01 00 01 03 02 00 FD")} << false << QList<Bytes>{}
            << 1;
        // Length 4 ends before FD, while the byte count 2 asks for both data bytes. The two
        // disagree, so the reply is dropped, and the FD left over does not count as a second drop.
        QTest::newRow("length says less than the PDU")
            << QList<Bytes>{hex("00 07 00 00 00 04 01 03 02 00 FD")} << false << QList<Bytes>{}
            << 1;
        // Length 6 is one more than the first reply has, so the first byte of the next reply
        // completes it. Neither can be delivered, and a single drop is counted.
        QTest::newRow("length says more, next reply swallowed")
            << QList<Bytes>{hex("00 07 00 00 00 06 01 03 02 00 FD"),
                            hex("00 08 00 00 00 05 00 03 02 00 01")}
            << true << QList<Bytes>{} << 1;
        // The byte count says 4, but the length leaves room for only two data bytes.
        QTest::newRow("byte count lies") << QList<Bytes>{hex("00 07 00 00 00 05 01 03 04 00 FD")}
                                         << false << QList<Bytes>{} << 1;
    }
    void repliesBecomeRtu() {
        QFETCH(QList<Bytes>, pieces);
        QFETCH(bool, twoWaiting);
        QFETCH(QList<Bytes>, replies);
        QFETCH(int, dropped);
        MbapFramer framer;
        framer.setNextTransaction(7);
        // Replies are accepted only for ids that are waiting, so the request has to go first. It
        // takes id 7, and the second one, if wanted, takes id 8.
        QVERIFY(!framer.request(rtu("01 03 00 28 00 01")).empty());
        if (twoWaiting) QVERIFY(!framer.request(rtu("00 03 00 28 00 01")).empty());
        QList<Bytes> out;
        for (const Bytes& piece : pieces)
            for (Bytes& r : framer.takeReplies(piece)) out << r;
        QCOMPARE(out, replies);
        QCOMPARE(framer.dropped(), dropped);
    }

    void transactionIdsWrapAndOldRequestsAreForgotten() {
        MbapFramer framer;
        framer.setNextTransaction(0xFFFF);
        // Byte 1 is the low half of the id: FF for 0xFFFF, then 00 after the wrap to 0x0000.
        QCOMPARE(framer.request(rtu("01 03 00 28 00 01")).at(1), std::uint8_t(0xFF));
        QCOMPARE(framer.request(rtu("01 03 00 28 00 01")).at(1), std::uint8_t(0x00));
        // Fills the list of waiting requests with newer ones, which pushes out the two sent
        // before.
        for (std::size_t i = 0; i < MbapFramer::kMaxWaiting; ++i)
            framer.request(rtu("01 03 00 28 00 01"));
        // 0xFFFF is no longer waited for; the newest one is.
        QVERIFY(framer.takeReplies(hex("FF FF 00 00 00 05 01 03 02 00 FD")).empty());
        // The loop gave out ids from 0x0001 on, so 0x0010 is its sixteenth. With a kMaxWaiting
        // below 16 that id would not have been sent, and this check would fail.
        QCOMPARE(framer.takeReplies(hex("00 10 00 00 00 05 01 03 02 00 FD")).size(), 1u);
    }
};
static TestRegistration<tst_NetworkPort> networkPort;

#include "tst_NetworkPort.moc"
