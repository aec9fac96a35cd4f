// Replies reach the window through the poll, the frame gap and Timer1, then show and log.
#include <QTest>
#include <map>

#include "AppRig.h"
#include "Crc16.h"
#include "Hex.h"
#include "PanelButtons.h"
#include "RequestTable.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// A window with COM1 open at 9600 and the monitor cleared.
struct ReplyRig : AppRig {
    // Replies in these tests carry station 1 as their first byte, so the address box is set to 1
    // before a button is clicked. COM1 must be openable before openPort(1) is called.
    ReplyRig() {
        serial.openable = {1};
        load();
        window->ui().Combt->setCurrentIndex(5);
        openPort(1);
        window->ui().Slaveaddr->setText("1");
        click("Command23");
    }
    // The module's answer arrives on the next poll; then time runs on.
    void arrive(const Bytes& reply, int thenMs = 500) {
        // The default of 500 ms is exactly enough: the bytes are read at +50, the frame end is
        // signalled at +200 and Timer1 fires 300 ms later. A shorter wait leaves the reply
        // untaken, which framesEndingWithin300msAreDroppedTogether uses on purpose.
        serial.queueRead(1, reply);
        time.advance(thenMs);
    }
};

}  // namespace

// Each test drives a window of its own through simulated serial and time objects, so the waits are
// steps of rig.time. The settings folder is the one thing the tests share.
class tst_Replies : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

private slots:
    // Qt Test calls init before each test function and before each data row, so settings saved by
    // one case can't reach the next.
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    // Each row clicks a read button, answers it with a complete frame including its checksum, and
    // names the control and the text it must then show.
    void replyShowsWhereItsRequestNames_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("shown");
        // Registers are signed 16-bit tenths here: 0x00FD is 253, shown as 25.3.
        QTest::newRow("CH1") << "Command8"
                             << "01 03 02 00 FD 79 C5"
                             << "CH1"
                             << "25.3";
        // 0xF800 is -2048, or -204.8 in tenths. A channel shows the error word for it, while the
        // offset row below shows the same frame as a number.
        QTest::newRow("CH1 error") << "Command8"
                                   << "01 03 02 F8 00 FB 84"
                                   << "CH1"
                                   << "错误";
        // Two registers answer one request. The row checks the second, so it fails if CH2 is
        // filled from the first register, which holds 25.3.
        QTest::newRow("both temps") << "Command12"
                                    << "01 03 04 00 FD F8 00 28 03"
                                    << "CH2"
                                    << "错误";
        QTest::newRow("offset -204.8") << "Command2"
                                       << "01 03 02 F8 00 FB 84"
                                       << "just1"
                                       << "-204.8";
        // 0xFFFB is -5 as a signed value, so the sign has to survive the scaling to -0.5.
        QTest::newRow("offset -0.5") << "Command14"
                                     << "01 03 02 FF FB B8 37"
                                     << "just2"
                                     << "-0.5";
        // Zero is shown as a plain 0, without a decimal part.
        QTest::newRow("module 0") << "Command25"
                                  << "01 03 02 00 00 B8 44"
                                  << "NtcTemp"
                                  << "0";
        // A station number isn't scaled: 0x012C is 300 and shows as 300.
        QTest::newRow("station 300") << "Command20"
                                     << "01 03 02 01 2C B8 09"
                                     << "fhGPRSaddr"
                                     << "300";
        // List registers hold codes, not positions: 0x1E is 30, yet RES sits at position 10 of its
        // list.
        QTest::newRow("sensor RES") << "Command27"
                                    << "01 03 02 00 1E 38 4C"
                                    << "sensor_type"
                                    << "RES";
        QTest::newRow("bt 43000 shows 9600") << "Command7"
                                             << "01 03 02 00 08 B9 82"
                                             << "bt"
                                             << "9600";
        QTest::newRow("stop 2.0") << "Command65"
                                  << "01 03 02 00 02 39 85"
                                  << "usart_stop"
                                  << "2.0";
        // Register value 3 names no stop-bit entry, so the list must end with empty text rather
        // than keep a selection.
        QTest::newRow("stop 3 refused") << "Command65"
                                        << "01 03 02 00 03 F8 45"
                                        << "usart_stop"
                                        << "";
        // Function byte 0x83 is 0x03 with the top bit set, the Modbus mark of an exception. The
        // frame is still logged, but CH1 keeps the single space that the click put there.
        QTest::newRow("exception reply") << "Command8"
                                         << "01 83 02 C0 F1"
                                         << "CH1"
                                         << " ";
    }
    void replyShowsWhereItsRequestNames() {
        QFETCH(QString, button);
        QFETCH(QString, reply);
        QFETCH(QString, target);
        QFETCH(QString, shown);
        ReplyRig rig;
        rig.click(button.toLatin1().constData());
        rig.arrive(hex(reply));
        // The target has to be a QLineEdit or a QComboBox, because whatever isn't the first is
        // read as the second.
        QWidget* w = rig.window->findChild<QWidget*>(target);
        const QString text = qobject_cast<QLineEdit*>(w)
                                 ? qobject_cast<QLineEdit*>(w)->text()
                                 : qobject_cast<QComboBox*>(w)->currentText();
        QCOMPARE(text, shown);
        // fromHex skips the spaces and toHex puts them back, so the expected log text has
        // upper-case pairs however the row was typed.
        const QString logged =
            QString::fromLatin1(QByteArray::fromHex(reply.toLatin1()).toHex(' ').toUpper());
        QVERIFY2(rig.monitor().endsWith(QStringLiteral("接收: \n") + logged + "\n"),
                 qPrintable(rig.monitor()));
    }

    // Each read of the table: a reply of one register value 1 a field shows in each field it
    // fills, as that kind of field shows 1.
    void everyReadRowShowsItsReply() {
        // Expected text by control name. A control that a new read fills needs an entry here,
        // since at() throws for an unknown key.
        const std::map<QString, QString> shownAsOne = {
            {"CH1", "0.1"},        {"CH2", "0.1"},      {"NtcTemp", "0.1"},
            {"just1", "0.1"},      {"just2", "0.1"},    {"fhGPRSaddr", "1"},
            {"random_ID", "1"},    {"bt", "600"},       {"sensor_type", "PT1000"},
            {"usart_stop", "1.5"}, {"usart_PS", "ODD"},
        };
        int reads = 0;
        for (const panel::Button& button : panel::buttons()) {
            const device::RequestRow& row = panel::requestOf(button);
            // Rows that fill no control are writes or commands and have no value to show.
            if (row.fills.empty()) continue;
            ++reads;
            ReplyRig rig;
            rig.click(QString::fromLatin1(button.objectName).toLatin1().constData());
            // The byte count is two per register: a read filling two controls is answered with 01
            // 03 04 00 01 00 01 and then the checksum.
            Bytes reply{0x01, 0x03, std::uint8_t(2 * row.fills.size())};
            for (std::size_t i = 0; i < row.fills.size(); ++i)
                reply.insert(reply.end(), {0x00, 0x01});
            rig.arrive(codec::appendCRC(reply));
            for (const std::string_view name : row.fills) {
                const QString field = QString::fromLatin1(panel::fieldOfItem(name)->objectName);
                QWidget* w = rig.window->findChild<QWidget*>(field);
                const QString text = qobject_cast<QLineEdit*>(w)
                                         ? qobject_cast<QLineEdit*>(w)->text()
                                         : qobject_cast<QComboBox*>(w)->currentText();
                QCOMPARE(text, shownAsOne.at(field));
            }
        }
        // The count keeps the loop from passing on an empty or shortened table. Change it together
        // with the read rows.
        QCOMPARE(reads, 13);
    }

    // Walks the 500 ms of arrive() in single steps to pin down when each stage happens.
    void replyIsTakenOnlyWhenTimer1Runs() {
        ReplyRig rig;
        rig.click("Command8");
        rig.serial.queueRead(1, hex("01 03 02 00 FD 79 C5"));
        rig.time.advance(50);   // read at t+50
        rig.time.advance(100);  // quiet for 100 ms: no frame end yet
        QVERIFY(!rig.window->timer1()->isEnabled());
        rig.time.advance(50);  // frame end: Timer1 restarted with 300 ms
        QVERIFY(rig.window->timer1()->isEnabled());
        rig.time.advance(299);
        // One millisecond before the timeout the box still holds the space written by the click.
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral(" "));
        rig.time.advance(1);
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral("25.3"));
        // Timer1 stops after handling the reply, so it runs again only after another frame end.
        QVERIFY(!rig.window->timer1()->isEnabled());
        QCOMPARE(rig.window->ReqMode(), 2);  // never reset after a reply

        // The same good reply once more is handled again.
        rig.window->ui().CH1->setText("x");
        // No button is clicked in between: the request mode left at 2 is what lets this frame fill
        // CH1 again.
        rig.arrive(hex("01 03 02 00 FD 79 C5"));
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral("25.3"));
        QCOMPARE(rig.monitor().count(QStringLiteral("接收")), 2);
    }

    // A reply that begins with the request itself gets one monitor line about the echo; the
    // reply is handled as every reply is. A write's answer, which repeats it, gets none.
    void echoOfTheRequestGetsOneMonitorLine() {
        const QString echoLine = QStringLiteral("接收的数据与发送的相同(回显?)");
        ReplyRig rig;
        rig.click("Command8");
        // The first 8 bytes are the CH1 read as sent and the last 7 its answer, arriving as one
        // run of 15 bytes.
        rig.arrive(
            hex("01 03 00 28 00 01 04 02 01 03 02 00 FD 79 C5"));  // the request, then the reply
        QCOMPARE(rig.monitor().count(echoLine), 1);
        rig.arrive(hex("01 03 02 00 FD 79 C5"));
        QCOMPARE(rig.monitor().count(echoLine), 1);
    }

    void framesEndingWithin300msAreDroppedTogether() {
        ReplyRig rig;
        rig.click("Command8");
        // Taken after the click, so the line for the sent request is already in it and any later
        // difference comes from the replies.
        const QString before = rig.monitor();
        // Timer1 would fire at 500 ms. The second reply is read at 300 and ends at 450, before the
        // first has been taken.
        rig.arrive(hex("01 03 02 00 FD 79 C5"), 250);   // its end is signalled at ~200 ms
        rig.arrive(hex("01 03 02 00 FD 79 C5"), 1000);  // second end within 300 ms of the first
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral(" "));
        QCOMPARE(rig.monitor(), before);
        // Nothing may stay buffered, or the leftover bytes would stand in front of the next reply.
        QCOMPARE(rig.window->comm()->DataLen(), 0);
    }

    void badCrcOrTooShortLeavesNoTrace_data() {
        QTest::addColumn<QString>("reply");
        // The correct frame ends in C5, so this row differs from a good reply in its checksum
        // alone.
        QTest::newRow("last byte altered") << "01030200FD79C6";
        QTest::newRow("two bytes") << "0103";
        QTest::newRow("one byte") << "01";
    }
    // A rejected frame is silent: no text in the box, no monitor line.
    void badCrcOrTooShortLeavesNoTrace() {
        QFETCH(QString, reply);
        ReplyRig rig;
        rig.click("Command8");
        const QString before = rig.monitor();
        rig.arrive(hex(reply));
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral(" "));
        QCOMPARE(rig.monitor(), before);
    }

    void resetEchoConfirmsOnlyWithTheKey() {
        ReplyRig rig;
        rig.click("Command16");
        // The answer to the reset repeats the command, and its data bytes 5A A5 are the key that
        // brings up the confirmation.
        rig.arrive(hex("01 06 01 09 5A A5 A2 EF"));
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("复位成功"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::None);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("TM48调试软件"));
        rig.arrive(hex("01 03 02 00 00 B8 44"));  // a good frame without the key: logged only
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.monitor().count(QStringLiteral("接收")), 2);
    }

    void writeEchoIsOnlyLogged() {
        ReplyRig rig;
        // The text is put there first so that a write's answer mistaken for a reading would be
        // noticed.
        rig.window->ui().CH1->setText("keep");
        rig.click("Command38");
        rig.arrive(hex("01 06 00 25 A5 5A 63 6A"));
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral("keep"));
        QVERIFY(rig.monitor().endsWith(QStringLiteral("接收: \n01 06 00 25 A5 5A 63 6A\n")));
    }

    void scanModeIgnoresFramesUntilARequest() {
        ReplyRig rig;
        rig.serial.openable = {};  // the scan finds nothing and leaves Timer1 at 10 ms
        rig.click("Command1");
        QCOMPARE(rig.window->ReqMode(), -1);
        // Long enough for the scan to try its ports and report that it's done, which the next
        // check confirms.
        rig.time.advance(2000);
        QVERIFY(rig.monitor().contains(QStringLiteral("检测完成!")));
        QCOMPARE(rig.window->timer1()->interval(), 10);

        // A frame arriving now is ignored: OnComm does not start Timer1.
        rig.serial.openable = {1};
        rig.window->comm()->OpenComm(1, 9600, 0, 0);
        rig.arrive(hex("01 03 02 00 FD 79 C5"));
        QVERIFY(!rig.window->timer1()->isEnabled());
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral(" "));

        // A request takes its reply 10 ms after the frame end from now on.
        rig.window->comm()->GetData();
        // The click replaces scan mode with request mode 2, so the next frame end starts Timer1
        // again.
        rig.click("Command8");
        rig.serial.queueRead(1, hex("01 03 02 00 FD 79 C5"));
        rig.time.advance(200);  // read at +50, end signalled at +200
        QVERIFY(rig.window->timer1()->isEnabled());
        // The click doesn't restore the 300 ms interval; the 10 ms left by the scan stay in force.
        QCOMPARE(rig.window->timer1()->interval(), 10);
        rig.time.advance(10);
        QCOMPARE(rig.window->ui().CH1->text(), QStringLiteral("25.3"));
    }
};

// Constructed during static initialisation, before main runs. The moc include has to follow the
// class because the class is declared in this source file.
static const TestRegistration<tst_Replies> registration;
#include "tst_Replies.moc"
