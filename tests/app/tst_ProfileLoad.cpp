// 文件 → 载入模块配置…: the dialog over a module on the fake serial library. It shows what
// differs, writes only that on 写入 through the write rows, shows each read-back, asks before
// the station changes, and appends one record to the commissioning log.
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "AppRig.h"
#include "CommissionLog.h"
#include "ItemTable.h"
#include "ModuleProfile.h"
#include "RegisterModule.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "TestRegistry.h"
#include "cComm.h"

namespace {

// Registers are named through the device table throughout, so no test repeats a register address.
const device::Item& item(const char* name) {
    return device::item(name);
}

// COM1 open at 9600 with the panel at station 1, and a module there that answers every frame.
struct ModuleRig : AppRig {
    // Stands in for the module's memory: tests change it before a dialog reads it and look into it
    // after a write.
    RegisterModule module;
    // The function code of every frame written, as decimal text: "6" is a single register write,
    // so its count tells how often anything was written.
    QStringList sentFunctions;
    int moduleStation = 1;         // the module answers here only
    bool backAfterRestart = true;  // after its restart the module answers at its new station

    ModuleRig() {
        // The state most tests start from, as raw codes: sensor 0 is PT100, rate code 5 is 9600
        // bit/s, and the offsets are zero tenths of a degree. A profile naming these same values
        // finds nothing to write.
        module.regs = {{item("sensor").reg, 0},  {item("offset1").reg, 0}, {item("offset2").reg, 0},
                       {item("baud").reg, 5},    {item("stop").reg, 0},    {item("parity").reg, 0},
                       {item("station").reg, 1}, {item("id").reg, 4660}};
        serial.openable = {1};
        load();
        // Several tests look for frames in the monitor's text, so showing them is switched on.
        window->AllowMonitor = true;
        window->ui().Combt->setCurrentIndex(5);
        openPort(1);
        window->ui().Slaveaddr->setText("1");
        // Runs for each frame the window writes. It keeps a pointer to this rig, so a rig must
        // stay where it was built.
        serial.onWrite = [this](int port, const Bytes& frame) {
            // Noted before the station is compared, so frames to stations where nobody answers are
            // counted too.
            sentFunctions << QString::number(frame[codec::RtuFrame::kFunctionPos]);
            // A frame for another station gets no answer at all, and the window has to wait out
            // its reply time.
            if (frame[codec::RtuFrame::kStationPos] != moduleStation) return;
            // Queued before the restart is looked at, so the restart command itself is still
            // answered from the old station.
            serial.queueRead(port, module.answer(frame));
            const auto* restart = device::findRow("restart", device::Operation::Command);
            // The whole frame is compared, station and checksum included, so no other write is
            // taken for a restart.
            if (frame == device::requestFrame(*restart, std::uint8_t(moduleStation)))
                moduleStation = backAfterRestart ? module.regs[item("station").reg] : -1;
        };
    }
    // Null while no load dialog exists. table(), row() and cell() go through it without checking,
    // so they need an open dialog.
    QDialog* dialog() const { return window->findChild<QDialog*>("profileLoadDialog"); }
    QTableWidget* table() const { return dialog()->findChild<QTableWidget*>("profileTable"); }
    // The row of an item's key.
    int row(const QString& key) const {
        // The first column reads like "通道1修正 (offset1)". The key is matched with its parentheses,
        // so it cannot match as a part of a longer key.
        for (int r = 0; r < table()->rowCount(); ++r)
            if (table()->item(r, 0)->text().contains('(' + key + ')')) return r;
        return -1;
    }
    // The key must be in the table. Columns: 1 the module's value, 2 the file's, 3 what will be
    // done, 4 the value read back.
    QString cell(const QString& key, int column) const {
        return table()->item(row(key), column)->text();
    }
    // Lets the line run: each request, its answer, and the reply wait.
    void runLine() {
        // 20 s of fake time in half-second steps, not one jump: an answer queued during one step
        // is picked up in a later one, which may send the next request.
        for (int i = 0; i < 40; ++i) time.advance(500);
    }
};

}  // namespace

// The tests share one folder for settings, profile and log, and init() resets what would carry
// over. Most follow the same course: pick the profile through the fake file dialog, trigger the
// menu command, run the line for the reads, click the write button, then run the line again.
class tst_ProfileLoad : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // The same file is overwritten each time, so only the latest profile exists. It is closed on
    // return, which puts the text on disk before the window opens the path.
    QString writeProfile(const char* json) {
        const QString path = dir_.filePath("profile.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json);
        return path;
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        AppRig::useSettingsFolder(dir_.path());
        AppRig::settings()->clear();
        // Set after clear(), which would otherwise wipe it.
        AppSettings(QString::fromLatin1(AppRig::kApp))
            .setCommissioningLog(dir_.filePath("commissioning.jsonl"));
        // Records are appended, so a log left by the previous test would spoil the count of lines.
        QFile::remove(dir_.filePath("commissioning.jsonl"));
    }

    void showsTheDifferencesWritesOnlyThoseAndShowsTheReadBack() {
        ModuleRig rig;
        // Compared again at the end: the load must leave the panel's place and size alone.
        const QRect panelGeometry = rig.window->panel()->geometry();
        rig.files.openAnswer =
            writeProfile(R"({"format": 1, "sensor": "PT100", "offset1": -0.3, "baud": 9600})");
        rig.window->menu().actionLoadProfile->trigger();
        QVERIFY(rig.dialog());
        // Only reads happen in this run; the table compares their results with the file, and
        // nothing is written until the button is clicked.
        rig.runLine();

        QCOMPARE(rig.cell("offset1", 1), QStringLiteral("0.0 °C"));
        QCOMPARE(rig.cell("offset1", 2), QStringLiteral("-0.3 °C"));
        QCOMPARE(rig.cell("offset1", 3), QStringLiteral("写入"));
        QCOMPARE(rig.cell("sensor", 3), QStringLiteral("相同"));
        QCOMPARE(rig.cell("baud", 3), QStringLiteral("相同"));
        // A key missing from the file is shown as such and left alone in the module.
        QCOMPARE(rig.cell("offset2", 2), QStringLiteral("文件未含"));
        QVERIFY(!rig.sentFunctions.contains("6"));
        // The reads went out and came back through the monitor, as the panel's do.
        QVERIFY(rig.monitor().contains(QStringLiteral("01 03 00 21 00 01")));

        rig.dialog()->findChild<QPushButton*>("profileWrite")->click();
        rig.runLine();
        QCOMPARE(rig.sentFunctions.count("6"), 1);
        // -0.3 °C is -3 tenths, held in 16 bits as two's complement: 65533, or FF FD in the frame
        // looked for below.
        QCOMPARE(rig.module.regs[item("offset1").reg], std::uint16_t(-3));
        QCOMPARE(rig.cell("offset1", 4), QStringLiteral("-0.3 °C"));
        // A row that was not written has no value read back, so its cell stays empty.
        QCOMPARE(rig.cell("sensor", 4), QString());
        QVERIFY(rig.boxes.asked.isEmpty());
        // Station 1, function 6, register 01F4 hex, value FFFD hex. The checksum is left out of
        // the search.
        const QString write = QStringLiteral("01 06 01 F4 FF FD");
        QVERIFY2(rig.monitor().contains(write), qPrintable(rig.monitor()));

        QFile log(AppSettings(QString::fromLatin1(AppRig::kApp)).commissioningLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // One JSON object per line. The trimming removes the final line end, which would otherwise
        // count as an empty line.
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(record["verdict"].toString(), device::CommissionLog::kOk);
        QCOMPARE(record["port"].toString(), QStringLiteral("COM1"));
        QCOMPARE(record["written"].toObject().keys(), QStringList{"offset1"});
        QCOMPARE(rig.window->panel()->geometry(), panelGeometry);
    }

    void asksBeforeTheStationChangesAndWritesItLast_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("否") << false;
        QTest::newRow("是") << true;
    }
    void asksBeforeTheStationChangesAndWritesItLast() {
        QFETCH(bool, yes);
        ModuleRig rig;
        // The fake message box gives this answer to the question, in place of a user.
        rig.boxes.answer = yes;
        rig.files.openAnswer = writeProfile(R"({"format": 1, "station": 7, "offset2": 1.5})");
        rig.window->menu().actionLoadProfile->trigger();
        rig.runLine();
        rig.dialog()->findChild<QPushButton*>("profileWrite")->click();
        rig.runLine();
        QCOMPARE(rig.boxes.asked.size(), 1);
        QVERIFY(rig.boxes.asked[0].text.contains(QStringLiteral("1 → 7")));
        QCOMPARE(rig.module.regs[item("station").reg], std::uint16_t(yes ? 7 : 1));
        // Refusing the question stops the whole load, not just the station: 1.5 °C would be 15
        // tenths, but the register stays 0 and no record is logged.
        QCOMPARE(rig.module.regs[item("offset2").reg], std::uint16_t(yes ? 15 : 0));
        QCOMPARE(QFile::exists(dir_.filePath("commissioning.jsonl")), yes);
        if (yes) QCOMPARE(rig.cell("station", 4), QStringLiteral("7 (重启后读回)"));
        // The panel's address follows the module, so that its next request reaches the station now
        // in use.
        QCOMPARE(rig.window->ui().Slaveaddr->text(), QString(yes ? "7" : "1"));
    }

    // After a new station, rate and stop bits, the window restarts the module, follows it
    // there and reads back there; a module that stays silent there leaves the load partial.
    void followsTheModuleToItsNewSettings_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers there") << true;
        QTest::newRow("silent there") << false;
    }
    void followsTheModuleToItsNewSettings() {
        QFETCH(bool, answers);
        ModuleRig rig;
        // When false, the rig's module goes silent after its restart; the writes before it succeed
        // in both rows.
        rig.backAfterRestart = answers;
        rig.boxes.answer = true;
        rig.files.openAnswer =
            writeProfile(R"({"format": 1, "station": 9, "baud": 19200, "stop": 1.5})");
        rig.window->menu().actionLoadProfile->trigger();
        rig.runLine();
        rig.dialog()->findChild<QPushButton*>("profileWrite")->click();
        rig.runLine();
        QCOMPARE(rig.boxes.asked.size(), 1);
        const QString ask = rig.boxes.asked[0].text;
        QVERIFY2(ask.contains(QStringLiteral("重启模块")), qPrintable(ask));
        QVERIFY2(ask.contains(QStringLiteral("地址 9, 19200 bit/s, 停止位 1.5")), qPrintable(ask));

        // The restart went out at the old station after the last write, then the port reopened
        // at the new rate with two stop bits, the panel asking the new station.
        QVERIFY2(rig.monitor().contains(QStringLiteral("01 06 00 25 A5 5A")),
                 qPrintable(rig.monitor()));
        QVERIFY(rig.window->comm()->PortOpen());
        QCOMPARE(rig.window->ui().Combt->currentText(), QStringLiteral("19200"));
        // The file asks for 1.5 stop bits, and the panel's list then stands at 2.
        QCOMPARE(rig.window->ui().StopBit->currentText(), QStringLiteral("2"));
        QCOMPARE(rig.window->ui().Parity->currentText(), QStringLiteral("None"));
        QCOMPARE(rig.window->ui().Slaveaddr->text(), QStringLiteral("9"));
        // A locked rate list shows that the panel, too, regards the port as open again.
        QVERIFY(!rig.window->ui().Combt->isEnabled());
        // The read-back: one register asked for, addressed to station 9. It goes out in both rows,
        // whether or not anyone answers.
        QVERIFY2(rig.monitor().contains(QStringLiteral("09 03 00 03 00 01")),
                 qPrintable(rig.monitor()));

        const QString status = rig.dialog()->findChild<QLabel*>("profileStatus")->text();
        QFile log(dir_.filePath("commissioning.jsonl"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(log.readAll().trimmed()).object();
        if (answers) {
            QCOMPARE(rig.cell("baud", 4), QStringLiteral("19200 bit/s (重启后读回)"));
            QCOMPARE(rig.cell("station", 4), QStringLiteral("9 (重启后读回)"));
            QVERIFY2(status.contains(QStringLiteral("在新设置下读回一致")), qPrintable(status));
            QCOMPARE(record["verdict"].toString(), device::CommissionLog::kOk);
            QCOMPARE(record["new_station"].toInt(), 9);
        } else {
            // The row whose read got no answer shows that reason; the station's row below it is
            // only marked as not checked.
            QVERIFY2(rig.cell("baud", 4).contains(QStringLiteral("重启后以新设置读回: 模块无应答")),
                     qPrintable(rig.cell("baud", 4)));
            QCOMPARE(rig.cell("station", 4), QStringLiteral("9 (未在新设置下核对)"));
            QVERIFY2(status.contains(QStringLiteral("未能在新设置")), qPrintable(status));
            QCOMPARE(record["verdict"].toString(), device::CommissionLog::kPartial);
            QVERIFY(!record.contains("new_station"));
        }
        // The record is filed under the station where the load began. The new one is added only
        // after it has answered.
        QCOMPARE(record["station"].toInt(), 1);
    }

    // Behind a network server the line keeps the server's settings: a new rate is refused at
    // once, with nothing asked, written or logged.
    void aNewRateBehindANetworkPortIsRefused() {
        ModuleRig rig;
        // Changed after the port was opened, which is enough because the dialog is not opened
        // until later.
        rig.serial.kinds[1] = PortEndpoint::Kind::ModbusTcp;
        rig.files.openAnswer = writeProfile(R"({"format": 1, "offset1": 0.2, "baud": 19200})");
        rig.window->menu().actionLoadProfile->trigger();
        rig.runLine();
        auto* write = rig.dialog()->findChild<QPushButton*>("profileWrite");
        // The new rate blocks the whole profile: the offset alone could be written, yet the button
        // stays off.
        QVERIFY(!write->isEnabled());
        const QString status = rig.dialog()->findChild<QLabel*>("profileStatus")->text();
        QVERIFY2(status.contains(QStringLiteral("网络服务器")) && status.contains("baud"),
                 qPrintable(status));
        // Qt ignores click() on a disabled button, so the checks below confirm that nothing starts
        // by another way.
        write->click();
        rig.runLine();
        QVERIFY(!rig.sentFunctions.contains("6"));
        QVERIFY(rig.boxes.asked.isEmpty());
        QVERIFY(!QFile::exists(dir_.filePath("commissioning.jsonl")));
    }

    void aRefusedWriteIsShownAndLoggedAsPartial() {
        ModuleRig rig;
        // The module turns down writes to this one register with exception 03 and accepts the
        // rest.
        rig.module.refused = item("offset2").reg;
        rig.files.openAnswer = writeProfile(R"({"format": 1, "offset1": 0.2, "offset2": 0.4})");
        rig.window->menu().actionLoadProfile->trigger();
        rig.runLine();
        rig.dialog()->findChild<QPushButton*>("profileWrite")->click();
        rig.runLine();
        // The refusal of one item does not undo the other: 0.2 °C is written and read back, and
        // the verdict is partial.
        QCOMPARE(rig.cell("offset1", 4), QStringLiteral("0.2 °C"));
        QVERIFY2(rig.cell("offset2", 4).contains(QStringLiteral("异常码 03")),
                 qPrintable(rig.cell("offset2", 4)));
        QFile log(dir_.filePath("commissioning.jsonl"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(log.readAll().trimmed()).object();
        QCOMPARE(record["verdict"].toString(), device::CommissionLog::kPartial);
    }

    void saveShowsWhatWasReadAndKeepsItAsAProfile() {
        ModuleRig rig;
        // Raw register contents: -12 tenths is shown as -1.2 °C, and rate code 7 as 38400 bit/s.
        rig.module.regs[item("offset1").reg] = std::uint16_t(-12);
        rig.module.regs[item("baud").reg] = 7;
        rig.window->menu().actionSaveProfile->trigger();
        // This dialog has a name of its own, so the rig's helpers for the load dialog do not find
        // it.
        auto* dialog = rig.window->findChild<QDialog*>("profileSaveDialog");
        QVERIFY(dialog);
        auto* save = dialog->findChild<QPushButton*>("profileSave");
        // Saving is possible only once the module has been read, so no half-read profile can be
        // kept.
        QVERIFY(!save->isEnabled());
        rig.runLine();
        QVERIFY(save->isEnabled());
        auto* table = dialog->findChild<QTableWidget*>("profileTable");
        QStringList shown;
        for (int r = 0; r < table->rowCount(); ++r)
            shown << table->item(r, 0)->text() + '=' + table->item(r, 1)->text();
        QVERIFY2(shown.contains(QStringLiteral("通道1修正 (offset1)=-1.2 °C")),
                 qPrintable(shown.join(';')));
        QVERIFY2(shown.contains(QStringLiteral("波特率 (baud)=38400 bit/s")),
                 qPrintable(shown.join(';')));
        QVERIFY(!rig.sentFunctions.contains("6"));

        rig.files.answer = dir_.filePath("saved.json");
        save->click();
        QFile file(rig.files.answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read back through the program's own parser, so the test holds for what a later load
        // would see. On failure profile is empty and error says why.
        const auto parsed = device::ModuleProfile::parse(file.readAll());
        QVERIFY2(parsed.profile, qPrintable(parsed.error));
        // The profile keeps raw register values, not degrees: -12 becomes 65524 as an unsigned
        // 16-bit number.
        QCOMPARE(parsed.profile->value(item("offset1")), std::optional<std::uint16_t>(-12));
        QCOMPARE(parsed.profile->value(item("baud")), std::optional<std::uint16_t>(7));
        QCOMPARE(parsed.profile->value(item("station")), std::optional<std::uint16_t>(1));
        QCOMPARE(parsed.profile->identity.hardwareId, std::optional<std::uint16_t>(4660));
        QCOMPARE(parsed.profile->identity.port, QStringLiteral("COM1"));
    }

    void aMatchingModuleIsLoggedWithNothingWritten() {
        ModuleRig rig;
        rig.files.openAnswer = writeProfile(R"({"format": 1, "sensor": "PT100", "station": 1})");
        rig.window->menu().actionLoadProfile->trigger();
        rig.runLine();
        // With nothing to write the button stays off, and the record below is appended without any
        // click.
        QVERIFY(!rig.dialog()->findChild<QPushButton*>("profileWrite")->isEnabled());
        QVERIFY(rig.dialog()->findChild<QLabel*>("profileStatus")->text().contains("无需写入"));
        QVERIFY(!rig.sentFunctions.contains("6"));
        QVERIFY(rig.boxes.asked.isEmpty());
        QFile log(dir_.filePath("commissioning.jsonl"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(log.readAll().trimmed()).object();
        QCOMPARE(record["verdict"].toString(), device::CommissionLog::kOk);
        QVERIFY(record["written"].toObject().isEmpty());
        // The values found are logged even though none was changed, so the record still shows the
        // module's state.
        QCOMPARE(record["before"].toObject()["station"].toInt(), 1);
    }

    void theInventoryListsTheModuleOnTheLineAndSavesCsv() {
        ModuleRig rig;
        // Moved away from station 1, which the panel is set to, so the module is found by the
        // search and not through the panel's address.
        rig.moduleStation = 2;
        rig.window->menu().actionInventory->trigger();
        auto* dialog = rig.window->findChild<QDialog*>("busInventoryDialog");
        QVERIFY(dialog);
        // A short range keeps the search within the time that runLine() gives it, silent stations
        // included.
        dialog->findChild<QSpinBox*>("inventoryLast")->setValue(3);
        dialog->findChild<QPushButton*>("inventoryStart")->click();
        rig.runLine();
        auto* table = dialog->findChild<QTableWidget*>("inventoryTable");
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("9600"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("4660"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("9600 bit/s"));
        auto* progress = dialog->findChild<QProgressBar*>("inventoryProgress");
        // The bar reaches its end although only one of the stations answered.
        QCOMPARE(progress->value(), progress->maximum());
        QVERIFY(!rig.sentFunctions.contains("6"));

        rig.files.answer = dir_.filePath("bus.csv");
        dialog->findChild<QPushButton*>("inventorySave")->click();
        QFile csv(rig.files.answer);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
        // A heading line and one line for the module found.
        QCOMPARE(lines.size(), 2);
        // The line ends in a comma because its last field is empty.
        QCOMPARE(lines[1], QByteArray("9600,2,4660,PT100,9600,1,none,"));
    }

    void aBadProfileIsRefusedBeforeAnythingIsSent() {
        ModuleRig rig;
        rig.files.openAnswer = writeProfile(R"({"format": 1, "offset9": 1})");
        rig.window->menu().actionLoadProfile->trigger();
        // The file is checked before a dialog is created, so rig.dialog() must be null and is not
        // used further.
        QVERIFY(!rig.dialog());
        QCOMPARE(rig.boxes.shown.size(), 1);
        QVERIFY(rig.boxes.shown[0].text.contains(QStringLiteral("offset9")));
        QVERIFY(rig.sentFunctions.isEmpty());
    }

    // What the file gets wrong is said in Chinese with its key and values, as a warning.
    void badProfilesAreToldInChinese_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("said");
        // 12.8 is one step of a tenth past the upper limit, while -12.8 would still be allowed.
        QTest::newRow("offset out of range")
            << QByteArray(R"({"format": 1, "offset2": 12.8})")
            << QStringLiteral("\"offset2\" 的值 12.8 无效: 应为 -12.8 至 12.7 ℃ 之间的温度");
        QTest::newRow("not JSON") << QByteArray(R"({"format": 1, "sensor": )")
                                  << QStringLiteral("不是 JSON 文件 (第 ");
        QTest::newRow("a list's value")
            << QByteArray(R"({"format": 1, "parity": "mark"})")
            << QStringLiteral("\"parity\" 的值 \"mark\" 无效: 应为以下之一: \"none\"");
        QTest::newRow("station") << QByteArray(R"({"format": 1, "station": 300})")
                                 << QStringLiteral("应为 1 至 247 之间的整数");
        QTest::newRow("format") << QByteArray(R"({"format": 2})")
                                << QStringLiteral("\"format\" 为 2, 本程序只读取格式 1");
        QTest::newRow("unknown key") << QByteArray(R"({"format": 1, "offset9": 1})")
                                     << QStringLiteral("\"offset9\" 不是模块配置的项目");
    }
    void badProfilesAreToldInChinese() {
        QFETCH(QByteArray, json);
        QFETCH(QString, said);
        ModuleRig rig;
        rig.files.openAnswer = writeProfile(json.constData());
        rig.window->menu().actionLoadProfile->trigger();
        // One message for one mistake, with nothing else shown while loading.
        QCOMPARE(rig.boxes.shown.size(), 1);
        const QString text = rig.boxes.shown[0].text;
        QVERIFY2(text.contains(said), qPrintable(text));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::Warning);
        // None of tm48ctl's sentences.
        for (const char* english : {"takes", "not JSON", "is no key", "this program"})
            QVERIFY2(!text.contains(QLatin1String(english)), qPrintable(text));
    }
};

#include "tst_ProfileLoad.moc"
// Built during static initialisation.
static const TestRegistration<tst_ProfileLoad> registration;
