// Every read, set and command button: the frame on the line, the monitor line and refusals.
#include <QTest>

#include "AppRig.h"
#include "CodeLists.h"
#include "HexText.h"
#include "ItemTable.h"
#include "KnownFrames.h"
#include "PanelButtons.h"
#include "RequestTable.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// Returns everything written to the port so far as one hex string, so two requests would come back
// joined. A port that was never written to gives an empty string.
QString sentHex(const AppRig& rig, int port = 1) {
    auto it = rig.serial.written.find(port);
    return it == rig.serial.written.end() ? QString()
                                          : QString::fromStdString(codec::BytesToHex(it->second));
}

// Every button with the frame it must send: the literal frames are the independent check.
struct FrameCase {
    QString name;
    QString button;
    // Settings in the notation of applyFields, applied in order before the click.
    QStringList fields;
    // Complete frame with checksum, written out by hand so that it doesn't depend on the code that
    // builds requests.
    QString frame;
    // ReqMode expected after the click. The rows added below have 2 for a read and 0 for a set.
    int reqMode;
};

// Built on the first call and kept for the whole run, so the data function and the table check see
// the same rows and may hold references to them.
const std::vector<FrameCase>& frameCases() {
    static const std::vector<FrameCase> cases = [] {
        std::vector<FrameCase> all;
        // The known requests don't set a station themselves, so address 1 is put in front of their
        // own fields.
        for (const KnownFrames::Request& known : KnownFrames::requests())
            all.push_back({known.name, known.button, QStringList{"Slaveaddr=1"} + known.fields,
                           known.frame, known.reqMode});
        // These rows get no automatic address. The first sets no field and goes out with station
        // 00. Offsets are sent in tenths, with ties going to the even number: 0.25 gives 2.5 and
        // is sent as 2, while 0.75 gives 7.5 and is sent as 8. Station 2.5 likewise becomes 02.
        const std::vector<FrameCase> more = {
            {"CH1 station 0", "Command8", {}, "00 03 00 28 00 01 05 D3", 2},
            {"sensor K",
             "Command26",
             {"Slaveaddr=1", "sensor_type#2"},
             "01 06 00 07 00 10 39 C7",
             0},
            {"offset 2 0.25",
             "Command13",
             {"Slaveaddr=1", "just2=0.25"},
             "01 06 01 F5 00 02 19 C5",
             0},
            {"offsets ties",
             "Command19",
             {"Slaveaddr=1", "just1=0.25", "just2=0.75"},
             "01 10 01 F4 00 02 04 00 02 00 08 50 8E",
             0},
            {"station 300",
             "Command21",
             {"Slaveaddr=1", "fhGPRSaddr=300"},
             "01 06 00 01 01 2C D8 47",
             0},
            {"station fraction", "Command8", {"Slaveaddr=2.5"}, "02 03 00 28 00 01 04 31", 2},
        };
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    return cases;
}
}  // namespace

// Every test builds a new rig and window, clicks buttons by object name, and judges the result by
// the bytes written, the monitor text and the recorded message boxes.
class tst_Requests : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir_;

    // Sets text boxes ("name=value") and list positions ("name#position").
    static void applyFields(AppRig& rig, const QStringList& fields) {
        for (const QString& field : fields) {
            // The # form is for lists and is looked for first, so a text value that contains #
            // can't be given in this notation.
            if (field.contains('#')) {
                const auto parts = field.split('#');
                rig.list(parts[0].toLatin1().constData())->setCurrentIndex(parts[1].toInt());
            } else {
                // An empty value is kept by split: "Slaveaddr=" empties the box and "Slaveaddr= "
                // leaves one space in it. Both are used as refusal cases.
                const auto parts = field.split('=');
                rig.edit(parts[0].toLatin1().constData())->setText(parts[1]);
            }
        }
    }

private slots:
    // Runs before each data row as well, so every row starts from empty settings.
    void init() {
        AppRig::useSettingsFolder(settingsDir_.path());
        AppRig::settings()->clear();
    }

    void everyButtonSendsItsFrame_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("reqMode");
        for (const FrameCase& c : frameCases())
            QTest::newRow(qPrintable(c.name)) << c.button << c.fields << c.frame << c.reqMode;
    }
    // Checks one accepted click from end to end: the bytes on the line, the monitor, the mode, and
    // that no box was shown.
    void everyButtonSendsItsFrame() {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QString, frame);
        QFETCH(int, reqMode);
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        // Checked first, because with a closed port every row would fail later with a less telling
        // message.
        QVERIFY(w.comm()->PortOpen());
        applyFields(rig, fields);
        rig.click(button.toLatin1().constData());

        const QString sent = sentHex(rig);
        QCOMPARE(sent, frame);
        // The logged text must equal the bytes actually written, and nothing may be logged after
        // it.
        QVERIFY(rig.monitor().endsWith(QStringLiteral("发送: \n") + sent + "\n"));
        QCOMPARE(w.ReqMode(), reqMode);
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    // The window binds what the table names: every row's button and fields exist with the right
    // kind of control, every row has a literal frame above, and a list shows the device's names.
    void everyTableRowIsBoundToTheWindow() {
        AppRig rig;
        frmMain& w = rig.load();
        for (const panel::Button& row : panel::buttons()) {
            const QString button = QString::fromLatin1(row.objectName);
            QVERIFY2(w.findChild<QPushButton*>(button), qPrintable(button));
            // A button added to the table without a literal frame in frameCases() fails here,
            // which keeps everyButtonSendsItsFrame complete.
            const bool covered =
                std::any_of(frameCases().begin(), frameCases().end(),
                            [&](const FrameCase& c) { return button == c.button; });
            QVERIFY2(covered, qPrintable(button));
            const device::RequestRow& request = panel::requestOf(row);
            // The button table and the request table are joined by item, so both sides must name
            // the same one.
            QCOMPARE(request.item, row.item);
            // The three groups are the items blanked by the click, filled by the reply and read
            // for the request. Each name in them must lead to a control.
            for (const auto& names : {row.blanks, request.fills, request.inputs}) {
                for (const std::string_view name : names) {
                    const panel::Field* f = panel::fieldOfItem(name);
                    QVERIFY2(f, name.data());
                    const QString field = QString::fromLatin1(f->objectName);
                    // The kind in the item table decides the control: List needs a combo box, any
                    // other kind a line edit.
                    if (device::item(name).kind == device::FieldKind::List)
                        QVERIFY2(w.findChild<QComboBox*>(field), qPrintable(field));
                    else
                        QVERIFY2(w.findChild<QLineEdit*>(field), qPrintable(field));
                }
            }
        }
        for (const panel::Field& field : panel::fields()) {
            const device::Item& shown = device::item(field.item);
            if (shown.kind != device::FieldKind::List) continue;
            const QComboBox* list = w.findChild<QComboBox*>(QString::fromLatin1(field.objectName));
            QVERIFY(list);
            // Both the count and the order matter, because a list position is turned into a device
            // code: position 2 of sensor_type is sent as 0x10 and position 10 as 0x1E.
            QCOMPARE(list->count(), device::entryCount(shown.list));
            for (int i = 0; i < list->count(); ++i)
                QCOMPARE(list->itemText(i),
                         QString::fromLatin1(device::nameOfPosition(shown.list, i)));
        }
    }

    // Text typed over a picked sensor type that names no entry leaves no selection: "设置" asks
    // for one instead of sending the entry picked before.
    void sensorTypeTextNamingNoEntryIsNoSelection_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("other text") << "Kx";
        // RES is an entry, so this row shows that the match is case-sensitive.
        QTest::newRow("lower case") << "res";
        QTest::newRow("emptied") << "";
    }
    void sensorTypeTextNamingNoEntryIsNoSelection() {
        QFETCH(QString, typed);
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        QComboBox* list = w.ui().sensor_type;
        list->setCurrentIndex(2);  // K
        QLineEdit* edit = list->lineEdit();
        edit->setFocus();
        // With all text selected, the first key replaces the old entry instead of adding to it.
        edit->selectAll();
        // Typing an empty string would send no key at all and leave K in place, so the emptied
        // case deletes the selection with Backspace.
        if (typed.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, typed);
        QCOMPARE(list->currentText(), typed);
        // The text stays as typed while the index drops to -1, and it's the missing index that
        // makes the set button refuse.
        QCOMPARE(list->currentIndex(), -1);
        rig.click("Command26");
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("请先选择\n"));
        QVERIFY(rig.serial.written.empty());
        // The refusal leaves the typed text alone, so the user can correct it.
        QCOMPARE(list->currentText(), typed);
    }

    // Counterpart of the test above: typing the full name of an entry moves the index from 2 to 10
    // without a pick from the list.
    void sensorTypeTextNamingAnEntrySelectsIt() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        w.ui().Slaveaddr->setText("1");
        QComboBox* list = w.ui().sensor_type;
        list->setCurrentIndex(2);
        list->lineEdit()->selectAll();
        QTest::keyClicks(list->lineEdit(), "RES");
        QCOMPARE(list->currentIndex(), 10);
        rig.click("Command26");
        QVERIFY(rig.boxes.shown.isEmpty());
        // The value sent is 0x1E, the code for RES, and not its position 10.
        QCOMPARE(sentHex(rig), QStringLiteral("01 06 00 07 00 1E B8 03"));
    }

    // The port is never opened here, so no reply can refill a control and whatever is blank was
    // blanked by the click alone.
    void readButtonsClearTheirTargets() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        const auto& u = w.ui();
        u.CH1->setText("1");
        u.CH2->setText("2");
        u.NtcTemp->setText("3");
        u.bt->setCurrentIndex(3);
        rig.click("Command12");
        // A blanked text box holds one space, not an empty string. A blanked list, further down,
        // has index -1.
        QCOMPARE(u.CH1->text(), QStringLiteral(" "));
        QCOMPARE(u.CH2->text(), QStringLiteral(" "));
        rig.click("Command25");
        QCOMPARE(u.NtcTemp->text(), QStringLiteral("3"));  // module temperature clears nothing
        rig.click("Command7");
        QCOMPARE(u.bt->currentIndex(), 3);  // nor does the baud read
        u.usart_PS->setCurrentIndex(1);
        rig.click("Command55");
        QCOMPARE(u.usart_PS->currentIndex(), -1);
        u.sensor_type->setCurrentIndex(4);
        rig.click("Command27");
        QCOMPARE(u.sensor_type->currentIndex(), -1);
    }

    void closedPortReportsAndSendsNothing() {
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        const QString before = rig.monitor();
        w.ui().CH1->setText("25");
        rig.click("Command8");
        // Blanking the target and setting the request mode both come before the port check, so
        // they happen even though nothing is sent.
        QCOMPARE(w.ui().CH1->text(), QStringLiteral(" "));
        QCOMPARE(w.ReqMode(), 2);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("串口未打开!"));
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("TM48调试软件"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::Information);
        // Looks at the calls themselves, so an attempted write that failed would be noticed too.
        QVERIFY(rig.serial.callsOf("sio_write").isEmpty());
        QCOMPARE(rig.monitor(), before);
    }

    void listSetWithoutSelectionIsRefused_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("bt") << "Command6";
        QTest::newRow("usart_stop") << "Command64";
        QTest::newRow("usart_PS") << "Command60";
        QTest::newRow("sensor_type") << "Command26";
    }
    // No list is touched after loading, so each of the four still has no selection when its set
    // button is clicked.
    void listSetWithoutSelectionIsRefused() {
        QFETCH(QString, button);
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        // Leaves a known mode behind. Without it, the later check couldn't tell an untouched mode
        // from one set by the refused click.
        rig.click("Command8");  // ReqMode 2
        // Drops the frame of that read, so that whatever is found at the end was sent by the
        // refused button.
        rig.serial.written.clear();
        rig.click(button.toLatin1().constData());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("请先选择\n"));
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("TM48调试软件"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::None);
        QCOMPARE(w.ReqMode(), 2);
        QVERIFY(rig.serial.written.empty());
    }

    void textsThatCannotBecomeARequestAreRefused_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("cleared");
        // Each message names the box and its range, so a change of wording or limits in the window
        // has to be repeated here.
        QTest::addColumn<QString>("message");  // word for word
        const QString station = QStringLiteral("“地址”须为 0 到 255 之间的数字，未发送。");
        const QString newStation =
            QStringLiteral("“站地址设置”须为 0 到 65535 之间的数字，未发送。");
        // %1 is the number of the offset box, 1 or 2. The limits are those of a signed 16-bit
        // register in tenths: -32768 to 32767.
        const QString offset =
            QStringLiteral("“偏移值设置”第 %1 路须为 -3276.8 到 3276.7 之间的数字，未发送。");
        QTest::newRow("station empty")
            << "Command8" << QStringList{"Slaveaddr="} << "CH1" << station;
        QTest::newRow("station blank")
            << "Command9" << QStringList{"Slaveaddr= "} << "CH2" << station;
        QTest::newRow("station letters")
            << "Command38" << QStringList{"Slaveaddr=abc"} << "" << station;
        // The station is a single byte in the frame, so 300 is refused here, although it's valid
        // as a new station address, which fills a 16-bit register.
        QTest::newRow("station 300")
            << "Command8" << QStringList{"Slaveaddr=300"} << "CH1" << station;
        QTest::newRow("station -1") << "Command16" << QStringList{"Slaveaddr=-1"} << "" << station;
        QTest::newRow("new station 65536")
            << "Command21" << QStringList{"fhGPRSaddr=65536"} << "" << newStation;
        // A single space is what a box holds while its read is unanswered, and it must not be
        // taken for a number.
        QTest::newRow("new station pending read")
            << "Command21" << QStringList{"fhGPRSaddr= "} << "" << newStation;
        QTest::newRow("offset letters")
            << "Command3" << QStringList{"just1=x"} << "" << offset.arg(1);
        // 3276.8 is 32768 tenths, one more than the register can hold.
        QTest::newRow("offset too big")
            << "Command13" << QStringList{"just2=3276.8"} << "" << offset.arg(2);
        // The first offset is valid, yet nothing may be sent: both values share one frame, and the
        // message names the second.
        QTest::newRow("both offsets, second bad")
            << "Command19" << QStringList{"just1=1", "just2=-3276.9"} << "" << offset.arg(2);
    }
    void textsThatCannotBecomeARequestAreRefused() {
        QFETCH(QString, button);
        QFETCH(QStringList, fields);
        QFETCH(QString, cleared);
        QFETCH(QString, message);
        AppRig rig;
        rig.serial.openable = {1};
        frmMain& w = rig.load();
        w.ui().Combt->setCurrentIndex(5);
        rig.openPort(1);
        applyFields(rig, fields);
        // Gives the box a visible value first, so the final check proves that a refused read still
        // blanks its target.
        if (!cleared.isEmpty()) rig.edit(cleared.toLatin1().constData())->setText("7");
        const QString before = rig.monitor();
        rig.click(button.toLatin1().constData());
        // Nothing reaches the line or the monitor, and the one message box is the only report of
        // the refusal.
        QVERIFY(rig.serial.written.empty());
        QCOMPARE(rig.monitor(), before);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, message);
        QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("TM48调试软件"));
        if (!cleared.isEmpty())
            QCOMPARE(rig.edit(cleared.toLatin1().constData())->text(), QStringLiteral(" "));
    }
};

// Registers the class before main, as at the end of the replies test.
static const TestRegistration<tst_Requests> registration;
#include "tst_Requests.moc"
