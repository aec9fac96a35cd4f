// The window with its module behind a serial device server on 127.0.0.1: a Modbus TCP gateway
// and a transparent one, each played by tm48sim. Above the serial layer everything must look
// as on a serial line: the same requests, RTU replies with their CRC, the same timing.
#include <QTcpServer>
#include <QTest>

#include "Crc16.h"
#include "HexText.h"
#include "NetModule.h"
#include "TestRegistry.h"
#include "ToolRig.h"

namespace {

// The literals kLost, kRestored and "COM-3" in the scan test spell this number out, so they have
// to change together with it.
constexpr int kNetPort = 3;
// Upper bound for the loss notice to reach the monitor once the server has stopped.
constexpr int kNoticeMs = 1000;
// The server is back and listening when restart() returns: the port must follow within 2 s.
constexpr int kReopenWithinMs = 2000;
constexpr int kScanWaitMs = 30000;

// Monitor texts are matched literally, so a reworded message in the window makes these tests time
// out or miscount.
const QString kLost = QStringLiteral("串口已断开: COM3");
const QString kRestored = QStringLiteral("串口已重新连接: COM3");

// Takes the frame by value because the CRC is appended to that copy; expected frames can then be
// written as plain payload bytes.
QString rtuHex(Bytes withoutCrc) {
    return QString::fromStdString(codec::BytesToHex(codec::appendCRC(std::move(withoutCrc))));
}

// A loopback port with nobody listening: bound once by the system, then let go.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The number is read while the server still listens;
    // its destructor then closes the socket, so a connection attempt finds no listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

// Each test builds its own ToolRig, so no window, settings change or module state is carried from
// one row to the next.
class tst_NetworkPorts : public QObject {
    Q_OBJECT

    static void modes() {
        // The mode travels as a plain int, which QTest can store without a metatype declaration;
        // startBehindCom3 casts it back to the enum.
        QTest::addColumn<int>("mode");
        QTest::newRow("modbus-tcp") << int(NetModule::Mode::ModbusTcp);
        QTest::newRow("tcp") << int(NetModule::Mode::RtuOverTcp);
    }

    // Starts the module in the row's mode behind COM3 and loads the window.
    static bool startBehindCom3(ToolRig& rig, NetModule& net, const char* simArgsText) {
        // QFETCH reads the current data row, so this helper works only in tests whose _data
        // function calls modes().
        QFETCH(int, mode);
        if (!net.start(NetModule::Mode(mode), simArgs(simArgsText))) return false;
        AppSettings settings = ToolRig::appSettings();
        // The mapping has to be in the settings before load(), because the window takes its port
        // list from them while loading.
        net.mapPort(settings, kNetPort);
        rig.load();
        return true;
    }

private slots:
    void readsAndSetsLikeASerialLine_data() { modes(); }
    void readsAndSetsLikeASerialLine() {
        ToolRig rig;
        NetModule net;
        QVERIFY2(startBehindCom3(rig, net, "--hold --ch1 25.3 --ch2 26.1 --module-temp 24.5"),
                 qPrintable(net.errorString()));
        QVERIFY(rig.openPort(kNetPort, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY2(rig.request("Command9"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH2")), QStringLiteral("26.1"));
        QVERIFY2(rig.request("Command25"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("NtcTemp")), QStringLiteral("24.5"));

        rig.enter(QStringLiteral("just1"), QStringLiteral("1.5"));
        QVERIFY2(rig.request("Command3"), qPrintable(rig.trace()));
        // Emptying the box first proves that the 1.5 shown after the read came from the module and
        // is not left over from typing.
        rig.enter(QStringLiteral("just1"), QString());
        QVERIFY2(rig.request("Command2"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("just1")), QStringLiteral("1.5"));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        // The stored offset is added to the reading: 25.3 + 1.5 = 26.8.
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("26.8"));

        // The monitor holds RTU frames with their CRCs, whatever the socket carried.
        const QString monitor = rig.monitor();
        QVERIFY(monitor.contains(QStringLiteral("01 03 00 28 00 01 04 02")));
        // Values travel in tenths: 0x00FD is 253, shown as 25.3, and 0x000F below is 15, the
        // offset 1.5.
        QVERIFY2(monitor.contains(rtuHex({0x01, 0x03, 0x02, 0x00, 0xFD})), qPrintable(monitor));
        QVERIFY2(monitor.contains(rtuHex({0x01, 0x03, 0x02, 0x00, 0x0F})), qPrintable(monitor));
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    // Transparent: every rate reaches the same line, so the first rate tried gets the credit.
    // A Modbus TCP gateway is tried once.
    void scanFindsTheModuleBehindTheNetworkPort_data() { modes(); }
    void scanFindsTheModuleBehindTheNetworkPort() {
        ToolRig rig;
        NetModule net;
        QVERIFY2(startBehindCom3(rig, net, "--hold"), qPrintable(net.errorString()));
        rig.click("Command1");
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.monitor().contains(QStringLiteral("检测完成!")); },
                            kScanWaitMs),
            qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("ComboPort")), QStringLiteral("COM3"));
        QCOMPARE(rig.shown(QStringLiteral("Combt")), QStringLiteral("300"));
        // One start line in total means that the first attempt succeeded and no second rate was
        // tried on this port.
        QCOMPARE(int(rig.monitor().count(QStringLiteral("开始检测: COM-3,"))), 1);
        QVERIFY(rig.monitor().contains(QStringLiteral("完成检测: COM-3, 波特率 = 300, 通讯正常")));
        // The scan ends at the hit and does not go on to the next port.
        QVERIFY(!rig.monitor().contains(QStringLiteral("COM-4")));
    }

    void serverGoneAndBack_data() { modes(); }
    void serverGoneAndBack() {
        ToolRig rig;
        NetModule net;
        QVERIFY2(startBehindCom3(rig, net, "--hold --ch1 25.3"), qPrintable(net.errorString()));
        QVERIFY(rig.openPort(kNetPort, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));

        // No request is under way here, so the loss has to be noticed from the connection itself,
        // not from a missing reply.
        net.stop();
        QVERIFY2(QTest::qWaitFor([&] { return rig.monitor().contains(kLost); }, kNoticeMs),
                 qPrintable(rig.trace()));
        QVERIFY(!rig.window().comm()->PortOpen());
        // A plain click, since with the port closed no exchange follows that request() could wait
        // for. The single box counted next also shows that the loss itself raised none.
        rig.click("Command8");
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("串口未打开!"));

        QVERIFY2(net.restart(), qPrintable(net.errorString()));
        // Nothing clicks the open button here; the wait only runs the event loop while the window
        // reconnects by itself.
        QVERIFY2(QTest::qWaitFor([&] { return rig.window().comm()->PortOpen(); }, kReopenWithinMs),
                 qPrintable(rig.trace()));
        QCOMPARE(int(rig.monitor().count(kRestored)), 1);
        // The station address is not entered again, so this read also shows that the panel kept
        // its state across the gap.
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
    }

    void refusedConnectionFailsTheOpenWithAReason() {
        ToolRig rig;
        const auto settings = ToolRig::settings();
        settings->setValue(QStringLiteral("Ports/COM%1").arg(kNetPort),
                           QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(closedPort()));
        settings->setValue(QStringLiteral("Ports/Defaults"), false);
        // Written out before load(), so that the window finds the entry when it reads its
        // settings.
        settings->sync();
        rig.load();
        QVERIFY(!rig.openPort(kNetPort, QStringLiteral("9600")));
        // The expected text stops after the colon because the port number differs from run to run.
        QCOMPARE(int(rig.monitor().count(QStringLiteral("无法打开 COM3: 127.0.0.1:"))), 1);
        // The open button stays usable after the failure, so the user can try again; the reason
        // appears in the monitor and not in a box.
        QVERIFY(rig.find<QPushButton>(QStringLiteral("cmdOpenPort"))->isEnabled());
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void unparseableEntryIsLeftOutWithAWarning() {
        ToolRig rig;
        NetModule net;
        QVERIFY2(net.start(NetModule::Mode::RtuOverTcp, simArgs("--hold")),
                 qPrintable(net.errorString()));
        AppSettings appSettings = ToolRig::appSettings();
        // A valid entry on COM4 beside the bad one on COM3 shows that one bad entry does not take
        // the others with it.
        net.mapPort(appSettings, kNetPort + 1);
        const auto settings = ToolRig::settings();
        // This address has no port number, which makes the entry unusable.
        settings->setValue(QStringLiteral("Ports/COM%1").arg(kNetPort),
                           QStringLiteral("tcp://127.0.0.1"));
        settings->sync();
        // Must be set up before load(), which emits the warning. QTest fails the test if the
        // message never comes, so this checks the warning as well as silencing it; the pattern
        // leaves the reason open.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[Ports\\] COM3=tcp://127.0.0.1 "
                                                               "ignored: .*")));
        rig.load();
        auto* ports = rig.find<QComboBox>(QStringLiteral("ComboPort"));
        // findText() returns -1 for a missing entry, so COM3 is not even offered.
        QCOMPARE(ports->findText(QStringLiteral("COM3")), -1);
        QVERIFY(ports->findText(QStringLiteral("COM4")) >= 0);
        QVERIFY(rig.openPort(kNetPort + 1, QStringLiteral("9600")));
    }
};
static TestRegistration<tst_NetworkPorts> networkPorts;

#include "tst_NetworkPorts.moc"
