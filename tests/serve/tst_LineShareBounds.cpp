// A shared line's bounds against hostile clients on 127.0.0.1, the share in this process on
// the virtual module: idle clients filling it are dropped and the next one served, a bad or
// incomplete header closes its client, a read-only share refuses writes before the line, only
// allowed addresses get in, and refusals do not flood the journal.
#include <QTcpSocket>
#include <QTest>

#include "ClientTimeouts.h"
#include "Hex.h"
#include "PtyModule.h"
#include "RefusalLog.h"
#include "ShareRig.h"
#include "TestRegistry.h"

namespace {

// Opens TCP clients to a share that ShareRig runs in this process and checks both ends: what the
// client sees, and what the share counts and writes to its journal. One module is started before
// the first test and serves them all; line_ is the configuration they start from, copied before a
// test changes it. Time-outs are reached by moving the rig's clock with advance(), except in the
// last test, which waits in real time. A close reaches the client's socket only through the event
// loop, so checks that a client was closed retry.
constexpr int kIdleMs = 10000;
// Short, because realIdleTimeOut waits it out. The journal text expected there spells out 300 ms,
// as the idle test spells out 10000 ms for kIdleMs, so constant and text change together.
constexpr int kRealIdleMs = 300;
constexpr int kWaitMs = 10000;

// QByteArray copies the bytes here, so the result may outlive a temporary frame passed in.
QByteArray bytes(const Bytes& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// A read of CH1 and CH2 from station 1, and its reply: 21.5 and -3.2 °C.
const QByteArray kReadChannels = bytes(hex("00 05 00 00 00 06 01 03 00 28 00 02"));
// Values are signed tenths: 00 D7 is 215, so 21.5, and FF E0 is -32, so -3.2. They must match the
// --ch1 and --ch2 the module is started with. The length 00 07 counts the station, the function,
// the byte count and four data bytes.
const QByteArray kChannels = bytes(hex("00 05 00 00 00 07 01 03 04 00 D7 FF E0"));

// A given source is bound before connecting, so the share sees that address as the peer. The
// result of the wait is not returned: callers learn how it went from the share's client count, the
// socket's state or the reply.
std::unique_ptr<QTcpSocket> connectFrom(quint16 port, const QString& source = {}) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!source.isEmpty()) socket->bind(QHostAddress(source));
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket->waitForConnected(kWaitMs);
    return socket;
}

// The state changes only once the socket has handled the disconnect, hence the retrying checks
// around it. A socket that never connected reads as closed too.
bool closed(const QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::UnconnectedState;
}

serve::AllowedNetwork network(const QString& text) {
    const qsizetype slash = text.indexOf('/');
    return {QHostAddress(text.left(slash)), text.mid(slash + 1).toInt()};
}

}  // namespace

class tst_LineShareBounds : public QObject {
    Q_OBJECT
private:
    PtyModule module_;
    serve::LineConfig line_;

    // Sends `request` and gives what came back within the wait.
    static QByteArray ask(QTcpSocket& client, const QByteArray& request, qsizetype replySize) {
        // The share lives in this process, so the wait has to run the event loop, as qWaitFor
        // does, for the request to be taken and answered.
        client.write(request);
        // What came, if not all of it, is compared and shown.
        const bool whole =
            QTest::qWaitFor([&] { return client.bytesAvailable() >= replySize; }, kWaitMs);
        Q_UNUSED(whole);
        return client.readAll();
    }

private slots:
    void initTestCase() {
        // Qt Test runs this once, before the tests, and skips them all if it fails.
        QVERIFY2(module_.start({"--stations", "1", "--hold", "--ch1", "21.5", "--ch2", "-3.2"}),
                 qPrintable(module_.errorString()));
        line_.name = QStringLiteral("bench");
        line_.port = module_.appEnd();
        line_.stations = {1};
        line_.intervalMs = 200;
        line_.timeoutMs = 200;
        // Longer than the 3000 ms allowed for an incomplete request, so in hostileClientIsClosed
        // it is that limit which closes the client and not the idle one.
        line_.idleTimeoutMs = kIdleMs;
    }

    void idleClientsFillingTheShareAreDroppedThenANewOneIsServed() {
        serve::LineConfig line = line_;
        line.maxClients = 3;
        ShareRig rig;
        const quint16 port = rig.start(line);
        QVERIFY(port);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int c = 0; c < line.maxClients; ++c) idle.push_back(connectFrom(port));
        // A socket can be connected before the share has accepted it. Waiting for the count makes
        // sure that the next client is the one over the limit.
        QTRY_COMPARE(rig.share().clientCount(), line.maxClients);

        const auto extra = connectFrom(port);
        QTRY_VERIFY(closed(*extra));
        QVERIFY2(rig.journal().contains("refused: too many clients (3)"),
                 qPrintable(rig.journal()));

        // One check period short of the limit nobody may be dropped; the next period brings the
        // clock to exactly 10000 ms, and then all three go.
        rig.advance(kIdleMs - serve::LineShare::kCheckMs);
        QCOMPARE(rig.share().clientCount(), line.maxClients);
        for (const auto& client : idle) QVERIFY(!closed(*client));
        rig.advance(serve::LineShare::kCheckMs);
        QCOMPARE(rig.share().clientCount(), 0);
        for (const auto& client : idle) QTRY_VERIFY(closed(*client));
        QCOMPARE(rig.journal().count("dropped: idle for 10000 ms"), line.maxClients);

        const auto next = connectFrom(port);
        QTRY_COMPARE(rig.share().clientCount(), 1);
        // The reply has to come from the module, so this shows that the freed place leads to a
        // working line. Hex text makes a mismatch readable.
        QCOMPARE(ask(*next, kReadChannels, kChannels.size()).toHex(' '), kChannels.toHex(' '));
    }

    // A header that no request has closes its client at once; a request left incomplete, after
    // ClientTimeouts::kIncompleteMs of the clock, however its bytes were cut.
    void hostileClientIsClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        // 0 stands for closed at once, without the clock being moved.
        QTest::addColumn<int>("closedAfterMs");
        QTest::addColumn<QString>("why");
        const int incomplete = serve::ClientTimeouts::kIncompleteMs;
        const QString bad = QStringLiteral("bad header");
        const QString late = QStringLiteral("request incomplete for 3000 ms");
        QTest::newRow("length 0") << bytes(hex("00 01 00 00 00 00")) << 0 << bad;
        // 01 00 is 256, while the longest PDU of 253 bytes plus the unit makes 254.
        QTest::newRow("length beyond a PDU") << bytes(hex("00 01 00 00 01 00")) << 0 << bad;
        // Cut after the protocol field: a wrong protocol is enough, with no length to wait for.
        QTest::newRow("protocol 1") << bytes(hex("00 01 00 01")) << 0 << bad;
        // Read as a header, "GE" is the transaction and "T " the protocol, 54 20, which is not 0.
        QTest::newRow("text") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 0 << bad;
        QTest::newRow("half a header") << bytes(hex("00 01 00 00")) << incomplete << late;
        // The length 6 promises the unit and five more bytes, of which only the unit comes.
        QTest::newRow("a header alone") << bytes(hex("00 01 00 00 00 06 01")) << incomplete << late;
        QTest::newRow("all but a byte") << kReadChannels.chopped(1) << incomplete << late;
        // The first request is whole; the 8 bytes after it, a header and a function code, are what
        // leaves the client mid-request.
        QTest::newRow("a request and a half")
            << kReadChannels + kReadChannels.left(8) << incomplete << late;
    }
    void hostileClientIsClosed() {
        QFETCH(QByteArray, sent);
        QFETCH(int, closedAfterMs);
        QFETCH(QString, why);
        ShareRig rig;
        const quint16 port = rig.start(line_);
        QVERIFY(port);
        const auto client = connectFrom(port);
        QTRY_COMPARE(rig.share().clientCount(), 1);
        // Taken while connected, as an unconnected socket gives 0, and the journal names the
        // client by it.
        const quint16 clientPort = client->localPort();
        client->write(sent);
        QVERIFY(client->waitForBytesWritten(kWaitMs));
        if (closedAfterMs == 0) {
            QTRY_VERIFY(closed(*client));
        } else {
            // One check before the limit the client must still be there. The two periods that
            // follow take the clock to one check past the limit.
            rig.advance(closedAfterMs - serve::LineShare::kCheckMs);
            QCOMPARE(rig.share().clientCount(), 1);
            QVERIFY(!closed(*client));
            rig.advance(2 * serve::LineShare::kCheckMs);
            QTRY_VERIFY(closed(*client));
        }
        QCOMPARE(rig.share().clientCount(), 0);
        // The leading <4> is the warning level in the prefix form that the systemd journal reads;
        // accepted clients are logged with <6>, information.
        QVERIFY2(rig.journal().contains(QStringLiteral("<4>tm48ctl serve: line bench: client "
                                                       "127.0.0.1:%1 dropped: %2")
                                            .arg(clientPort)
                                            .arg(why)),
                 qPrintable(rig.journal()));
    }

    // Every function but the four reads is refused with exception 01, and the module never
    // hears it: the station address reads back as it was.
    void readOnlyRefusesWritesBeforeTheLine_data() {
        QTest::addColumn<QString>("pdu");
        QTest::newRow("06 station address") << "06 00 01 00 09";
        QTest::newRow("06 restart") << "06 00 25 A5 5A";
        QTest::newRow("10 station address") << "10 00 01 00 01 02 00 09";
        QTest::newRow("05 coil") << "05 00 01 FF 00";
        QTest::newRow("0F coils") << "0F 00 01 00 01 01 01";
        // A mask write gives (old AND and-mask) OR (or-mask AND NOT and-mask): with 00 00 and 00
        // 09 the register would become 9, as with the plain writes above.
        QTest::newRow("16 mask") << "16 00 01 00 00 00 09";
        // It also reads, but it would write 9 to register 00 01, so it is refused like a write.
        QTest::newRow("17 read and write") << "17 00 28 00 01 00 01 00 01 02 00 09";
        QTest::newRow("08 diagnostics") << "08 00 01 00 00";
    }
    void readOnlyRefusesWritesBeforeTheLine() {
        QFETCH(QString, pdu);
        serve::LineConfig line = line_;
        line.readOnly = true;
        ShareRig rig;
        const quint16 port = rig.start(line);
        QVERIFY(port);
        const auto client = connectFrom(port);
        const Bytes request = hex(pdu);
        // The length counts the unit and the PDU: the five bytes of "06 00 01 00 09" give 06, and
        // the twelve of the read-and-write row give 0d.
        const QByteArray mbap = bytes(hex(QStringLiteral("00 09 00 00 00 %1 01")
                                              .arg(request.size() + 1, 2, 16, QLatin1Char('0')))) +
                                bytes(request);
        // An exception answers with the function's high bit set, so 06 comes back as 86 01. Its
        // length is 3: unit, function and code.
        const QByteArray refusal =
            bytes(hex("00 09 00 00 00 03 01")) + char(request.front() | 0x80) + char(0x01);
        QCOMPARE(ask(*client, mbap, refusal.size()).toHex(' '), refusal.toHex(' '));

        // A read still passes on the same connection. Register 00 01 must hold 1, the address the
        // module was started with, and not the 9 that the write rows carry.
        const QByteArray readAddress = bytes(hex("00 0A 00 00 00 06 01 03 00 01 00 01"));
        const QByteArray address = bytes(hex("00 0A 00 00 00 05 01 03 02 00 01"));
        QCOMPARE(ask(*client, readAddress, address.size()).toHex(' '), address.toHex(' '));
        // Looks for a log line that starts with the station and the refused function, such as "01
        // 06". The log gets a newline in front so that its first line can match as well.
        const QString written = QStringLiteral("\n01 ") + hexText({request.front()});
        QVERIFY2(!(QLatin1Char('\n') + module_.moduleLog()).contains(written, Qt::CaseInsensitive),
                 qPrintable(module_.moduleLog()));
    }

    // 127.0.0.2 is a second source address on the loopback.
    void allowLetsInOnlyItsNetworks_data() {
        QTest::addColumn<QStringList>("allow");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("letIn");
        QTest::newRow("the host allowed") << QStringList{"127.0.0.1/32"} << "127.0.0.1" << true;
        QTest::newRow("another host") << QStringList{"127.0.0.1/32"} << "127.0.0.2" << false;
        // With a prefix of 8 only the first octet counts, and 127 is the same in both addresses.
        QTest::newRow("inside a network") << QStringList{"127.0.0.0/8"} << "127.0.0.2" << true;
        QTest::newRow("outside a network") << QStringList{"10.0.0.0/8"} << "127.0.0.2" << false;
        QTest::newRow("in the second entry")
            << QStringList{"10.0.0.0/8", "127.0.0.2/32"} << "127.0.0.2" << true;
        QTest::newRow("empty lets anyone in") << QStringList{} << "127.0.0.2" << true;
    }
    void allowLetsInOnlyItsNetworks() {
        QFETCH(QStringList, allow);
        QFETCH(QString, source);
        QFETCH(bool, letIn);
        serve::LineConfig line = line_;
        for (const QString& entry : allow) line.allow.push_back(network(entry));
        ShareRig rig;
        const quint16 port = rig.start(line);
        QVERIFY(port);
        const auto client = connectFrom(port, source);
        // Holds for a refused client too: the system completes the connection before the share
        // judges the address and closes it.
        QVERIFY(client->waitForConnected(kWaitMs));
        // Naming the source here also proves that the bind took effect, since a client from
        // another address would be logged differently.
        const QString who =
            QStringLiteral("line bench: client %1:%2 ").arg(source).arg(client->localPort());
        if (letIn) {
            QCOMPARE(ask(*client, kReadChannels, kChannels.size()).toHex(' '),
                     kChannels.toHex(' '));
            QVERIFY2(rig.journal().contains("<6>tm48ctl serve: " + who + "accepted"),
                     qPrintable(rig.journal()));
        } else {
            QTRY_VERIFY(closed(*client));
            QCOMPARE(rig.share().clientCount(), 0);
            QVERIFY2(rig.journal().contains("<4>tm48ctl serve: " + who + "refused: not allowed"),
                     qPrintable(rig.journal()));
        }
    }

    // A flood of refused clients: the first told, the rest counted in one line after the gap.
    void refusalsDoNotFloodTheJournal() {
        serve::LineConfig line = line_;
        line.allow = {network("127.0.0.1/32")};
        ShareRig rig;
        const quint16 port = rig.start(line);
        QVERIFY(port);
        constexpr int kRefused = 10;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int c = 0; c < kRefused; ++c) clients.push_back(connectFrom(port, "127.0.0.2"));
        // All ten must have been refused before the lines are counted, or the count of 1 could
        // come too early.
        for (const auto& client : clients) QTRY_VERIFY(closed(*client));
        QCOMPARE(rig.journal().count("refused: not allowed"), 1);
        rig.advance(serve::RefusalLog::kGapMs);
        QCOMPARE(rig.journal().count("refused: not allowed"), 2);
        // Ten refusals make two lines: the first tells one, the second tells one more and counts
        // the other eight, hence the 2 taken off.
        QVERIFY2(rig.journal().contains(QStringLiteral("refused: not allowed (and %1 more refused "
                                                       "since)")
                                            .arg(kRefused - 2)),
                 qPrintable(rig.journal()));
        // With no new refusals, later gaps add no line: what has been told is not told again.
        rig.advance(2 * serve::RefusalLog::kGapMs);
        QCOMPARE(rig.journal().count("refused: not allowed"), 2);
    }

    // On the real clock: a silent client goes after the idle time-out, one that leaves is told.
    void realIdleTimeOut() {
        serve::LineConfig line = line_;
        line.idleTimeoutMs = kRealIdleMs;
        ShareRig rig;
        const quint16 port = rig.start(line, false);
        QVERIFY(port);
        const auto silent = connectFrom(port);
        const auto leaving = connectFrom(port);
        QTRY_COMPARE(rig.share().clientCount(), 2);
        // Both ports are noted before either side closes, since the journal is searched by them
        // afterwards.
        const quint16 silentPort = silent->localPort();
        const quint16 leavingPort = leaving->localPort();
        // Comes well within the 300 ms, so this client is logged as having left and not as idle.
        leaving->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(closed(*silent), kWaitMs);
        QCOMPARE(rig.share().clientCount(), 0);
        QVERIFY2(rig.journal().contains(
                     QStringLiteral("127.0.0.1:%1 dropped: idle for 300 ms").arg(silentPort)),
                 qPrintable(rig.journal()));
        QVERIFY2(rig.journal().contains(
                     QStringLiteral("127.0.0.1:%1 dropped: closed by the client").arg(leavingPort)),
                 qPrintable(rig.journal()));
    }
};

static TestRegistration<tst_LineShareBounds> registration;
#include "tst_LineShareBounds.moc"
