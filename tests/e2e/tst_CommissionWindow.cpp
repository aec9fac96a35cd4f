// 文件 → 载入模块配置… and 保存模块配置… in the tool as the user runs it, against the virtual
// module on a pty pair and behind a Modbus TCP gateway: what the table shows, which writes reach
// the module, the read-back, the monitor and the commissioning log's record.
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "ArbiterLink.h"
#include "Crc16.h"
#include "HexText.h"
#include "ItemTable.h"
#include "ModuleLog.h"
#include "ModuleProfile.h"
#include "NetModule.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "TrendPoller.h"
#include "TrendWindow.h"

namespace {

constexpr int kPtyPort = 1;
constexpr int kNetPort = 3;
// A load reads eight registers, then writes and reads back each difference, one request at a
// time; the rest is headroom for a loaded machine.
constexpr int kLoadWaitMs = 60000;
constexpr double kTrendIntervalS = 0.5;

enum Column { ItemColumn, ModuleColumn, FileColumn, ActionColumn, ReadBackColumn };

const QString kReading = QStringLiteral("正在读取模块…");
const QString kWriting = QStringLiteral("正在写入…");
const QString kCompared = QStringLiteral("比较如下");
const QString kWrite = QStringLiteral("写入");
const QString kSame = QStringLiteral("相同");
const QString kNotInFile = QStringLiteral("文件未含");
const QString kNothingToWrite = QStringLiteral("模块与文件相同, 无需写入。");
const QString kDoneOk = QStringLiteral("写入完成, 全部读回一致。");
const QString kDonePartial = QStringLiteral("写入中断, 部分项目已写入");
const QString kRejected = QStringLiteral("失败: 模块拒绝 (异常码 03)");
const QString kNotTried = QStringLiteral("未写入");
const QString kPortClosed = QStringLiteral("端口未打开");

QString rtuHex(Bytes withoutCrc) {
    return QString::fromStdString(codec::BytesToHex(codec::appendCRC(std::move(withoutCrc))));
}

QList<QJsonObject> jsonLines(const QString& path) {
    QList<QJsonObject> objects;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return objects;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
    return objects;
}

// The window on a module behind COM1 (a pty pair) or COM3 (a Modbus TCP gateway), with its
// commissioning log and profiles in a folder of the test's own.
struct Bench {
    enum Line { Pty, ModbusTcp };

    // The window goes first, then the gateway, then the files.
    QTemporaryDir folder;
    NetModule net;
    ToolRig rig;
    Line line = Pty;

    // Starts the module with `simArgs`, opens its port at 9600 and points the panel at
    // `station`; false with a reason in `error`.
    bool start(Line on, const QStringList& simArgs, int station = 1) {
        line = on;
        if (!folder.isValid()) return fail(QStringLiteral("no temporary folder"));
        ToolRig::appSettings().setCommissioningLog(logPath());
        if (line == Pty) {
            if (!rig.startOpen(simArgs, 9600)) return fail(rig.errorString());
        } else {
            if (!net.start(NetModule::Mode::ModbusTcp, simArgs)) return fail(net.errorString());
            AppSettings settings = ToolRig::appSettings();
            net.mapPort(settings, kNetPort);
            rig.load().show();
            if (!rig.openPort(kNetPort, QStringLiteral("9600")))
                return fail(QStringLiteral("the window could not open ") + net.entry());
        }
        rig.enter(QStringLiteral("Slaveaddr"), QString::number(station));
        return true;
    }
    bool fail(const QString& why) {
        error = why;
        return false;
    }

    QString port() const { return QStringLiteral("COM%1").arg(line == Pty ? kPtyPort : kNetPort); }
    QString logPath() const { return folder.filePath(QStringLiteral("commissioning.jsonl")); }
    QString moduleLog() const { return line == Pty ? rig.module.moduleLog() : net.moduleLog(); }
    // The writes the module received, as RTU heads whatever the framing.
    QStringList moduleWrites() const {
        return ModuleLog::writes(
            moduleLog(), line == Pty ? ModuleLog::kRtuStationByte : ModuleLog::kMbapUnitByte);
    }
    QString writeProfile(const char* json) const {
        QFile file(folder.filePath(QStringLiteral("profile.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        file.write(json);
        return file.fileName();
    }

    QDialog* dialog(const char* name) const {
        return rig.window().findChild<QDialog*>(QString::fromLatin1(name));
    }
    QTableWidget* table(const char* dialogName) const {
        return dialog(dialogName)->findChild<QTableWidget*>(QStringLiteral("profileTable"));
    }
    // What the dialog's status line says; a dialog gone says so instead of failing the run.
    QString status(const char* dialogName) const {
        QDialog* shown = dialog(dialogName);
        return shown ? shown->findChild<QLabel*>(QStringLiteral("profileStatus"))->text()
                     : QStringLiteral("<no %1>").arg(QLatin1String(dialogName));
    }
    // Waits until the dialog's status has moved on from `busy`.
    bool waitPast(const char* dialogName, const QString& busy) const {
        return QTest::qWaitFor([&] { return status(dialogName) != busy; }, kLoadWaitMs);
    }
    // The load dialog's cell of the item with key `key` ("offset1").
    QString cell(const QString& key, int column) const {
        if (!dialog("profileLoadDialog")) return QStringLiteral("<no load dialog>");
        QTableWidget* rows = table("profileLoadDialog");
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->item(r, ItemColumn)
                    ->text()
                    .endsWith(QLatin1Char('(') + key + QLatin1Char(')')))
                return rows->item(r, column) ? rows->item(r, column)->text() : QString();
        return QStringLiteral("<no row %1>").arg(key);
    }

    // 载入模块配置… with `profile` chosen, up to the comparison.
    bool openLoad(const QString& profile) {
        rig.files.openAnswer = profile;
        rig.window().menu().actionLoadProfile->trigger();
        if (!dialog("profileLoadDialog")) return fail(QStringLiteral("no load dialog"));
        if (!waitPast("profileLoadDialog", kReading) ||
            !status("profileLoadDialog").contains(kCompared))
            return fail(QStringLiteral("not compared: ") + status("profileLoadDialog"));
        return true;
    }
    // 写入, up to the end of the writes.
    bool write() {
        dialog("profileLoadDialog")
            ->findChild<QPushButton*>(QStringLiteral("profileWrite"))
            ->click();
        return waitPast("profileLoadDialog", kWriting);
    }

    QString trace() const {
        QString text = error + rig.trace();
        if (line == ModbusTcp) text += QStringLiteral("\n--- gateway log:\n") + net.moduleLog();
        return text;
    }
    QString error;
};

void lines() {
    QTest::addColumn<int>("line");
    QTest::newRow("pty") << int(Bench::Pty);
    QTest::newRow("modbus-tcp") << int(Bench::ModbusTcp);
}

}  // namespace

class tst_CommissionWindow : public QObject {
    Q_OBJECT

private slots:
    // The table shows module, file and action per item; 写入 sends only the two differences,
    // through the monitor as the panel's requests go, and shows what each read back.
    void loadWritesOnlyTheDifferences_data() { lines(); }
    void loadWritesOnlyTheDifferences() {
        QFETCH(int, line);
        Bench bench;
        QVERIFY2(bench.start(Bench::Line(line), simArgs("--hold --id 300")),
                 qPrintable(bench.trace()));
        const QString profile = bench.writeProfile(
            R"({"format": 1, "sensor": "K", "offset1": -0.3, "offset2": 0, "baud": 9600,
                "station": 1})");
        QVERIFY2(bench.openLoad(profile), qPrintable(bench.trace()));
        QVERIFY2(bench.status("profileLoadDialog").contains(QStringLiteral("地址 1, ID 300")),
                 qPrintable(bench.status("profileLoadDialog")));
        const struct {
            const char* key;
            const char* module;
            QString file;
            QString action;
        } compared[] = {
            {"sensor", "PT100", QStringLiteral("K"), kWrite},
            {"offset1", "0.0 °C", QStringLiteral("-0.3 °C"), kWrite},
            {"offset2", "0.0 °C", QStringLiteral("0.0 °C"), kSame},
            {"baud", "9600 bit/s", QStringLiteral("9600 bit/s"), kSame},
            {"station", "1", QStringLiteral("1"), kSame},
            {"stop", "1.0", kNotInFile, QString()},
            {"parity", "NONE", kNotInFile, QString()},
        };
        for (const auto& row : compared) {
            const QString key = QString::fromLatin1(row.key);
            QCOMPARE(bench.cell(key, ModuleColumn), QString::fromUtf8(row.module));
            QCOMPARE(bench.cell(key, FileColumn), row.file);
            QCOMPARE(bench.cell(key, ActionColumn), row.action);
        }
        QVERIFY(bench.moduleWrites().isEmpty());

        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QCOMPARE(bench.status("profileLoadDialog"), kDoneOk);
        // The channel settings go first, in the order a load writes them.
        QCOMPARE(bench.moduleWrites(), QStringList({"01 06 01 F4 FF FD", "01 06 00 07 00 10"}));
        QCOMPARE(bench.cell("sensor", ReadBackColumn), QStringLiteral("K"));
        QCOMPARE(bench.cell("offset1", ReadBackColumn), QStringLiteral("-0.3 °C"));
        QCOMPARE(bench.cell("offset2", ReadBackColumn), QString());
        QCOMPARE(bench.cell("baud", ReadBackColumn), QString());
        // The panel shows what the module now holds, so that 设置所有 would not undo the load.
        QCOMPARE(bench.rig.shown(QStringLiteral("just1")), QStringLiteral("-0.3"));

        // The monitor holds each write, its echo and the read-back's reply as RTU frames.
        const QString monitor = bench.rig.monitor();
        for (const QString& frame :
             {rtuHex({0x01, 0x06, 0x01, 0xF4, 0xFF, 0xFD}),
              rtuHex({0x01, 0x03, 0x01, 0xF4, 0x00, 0x01}), rtuHex({0x01, 0x03, 0x02, 0xFF, 0xFD}),
              rtuHex({0x01, 0x06, 0x00, 0x07, 0x00, 0x10}), rtuHex({0x01, 0x03, 0x02, 0x00, 0x10})})
            QVERIFY2(monitor.count(frame) >= 1, qPrintable(frame + bench.trace()));
        QCOMPARE(int(monitor.count(rtuHex({0x01, 0x06, 0x01, 0xF4, 0xFF, 0xFD}))), 2);

        const QList<QJsonObject> log = jsonLines(bench.logPath());
        QCOMPARE(log.size(), 1);
        const QJsonObject& record = log[0];
        QCOMPARE(record["action"].toString(), QStringLiteral("load"));
        QCOMPARE(record["verdict"].toString(), QStringLiteral("ok"));
        QCOMPARE(record["port"].toString(), bench.port());
        QCOMPARE(record["file"].toString(), profile);
        QCOMPARE(record["station"].toInt(), 1);
        QCOMPARE(record["id"].toInt(), 300);
        QCOMPARE(record["before"].toObject()["sensor"].toString(), QStringLiteral("PT100"));
        QCOMPARE(record["written"].toObject(), QJsonObject({{"sensor", "K"}, {"offset1", -0.3}}));
        QCOMPARE(record["read_back"].toObject(), QJsonObject({{"sensor", "K"}, {"offset1", -0.3}}));
        QCOMPARE(record["not_written"].toArray(), QJsonArray());
        QVERIFY(!record["time"].toString().isEmpty());
        QVERIFY2(bench.rig.boxes.shown.isEmpty(), qPrintable(bench.trace()));
        QVERIFY(bench.rig.boxes.asked.isEmpty());

        // The module kept what was written: the same file again finds nothing to write, and
        // that too is recorded.
        bench.dialog("profileLoadDialog")->findChild<QPushButton*>("profileClose")->click();
        QVERIFY(QTest::qWaitFor([&] { return !bench.dialog("profileLoadDialog"); }));
        QVERIFY2(bench.openLoad(profile), qPrintable(bench.trace()));
        QVERIFY(QTest::qWaitFor(
            [&] { return bench.status("profileLoadDialog").endsWith(kNothingToWrite); },
            kLoadWaitMs));
        for (const char* key : {"sensor", "offset1", "offset2", "baud", "station"})
            QCOMPARE(bench.cell(QString::fromLatin1(key), ActionColumn), kSame);
        QVERIFY(!bench.dialog("profileLoadDialog")
                     ->findChild<QPushButton*>("profileWrite")
                     ->isEnabled());
        QCOMPARE(bench.moduleWrites().size(), 2);
        const QList<QJsonObject> again = jsonLines(bench.logPath());
        QCOMPARE(again.size(), 2);
        QCOMPARE(again[1]["verdict"].toString(), QStringLiteral("ok"));
        QCOMPARE(again[1]["written"].toObject(), QJsonObject());
    }

    // The module refuses the second write (offset2): the first stays written, the sensor is
    // not tried, and the record says partial with what did and did not take.
    void refusedWriteEndsPartial_data() { lines(); }
    void refusedWriteEndsPartial() {
        QFETCH(int, line);
        Bench bench;
        QVERIFY2(bench.start(Bench::Line(line), simArgs("--hold --reject 1:0x01F5")),
                 qPrintable(bench.trace()));
        QVERIFY2(bench.openLoad(bench.writeProfile(
                     R"({"format": 1, "sensor": "J", "offset1": 0.5, "offset2": 0.5})")),
                 qPrintable(bench.trace()));
        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QVERIFY2(bench.status("profileLoadDialog").startsWith(kDonePartial),
                 qPrintable(bench.status("profileLoadDialog")));
        QCOMPARE(bench.cell("offset1", ReadBackColumn), QStringLiteral("0.5 °C"));
        QCOMPARE(bench.cell("offset2", ReadBackColumn), kRejected);
        QCOMPARE(bench.cell("sensor", ReadBackColumn), kNotTried);
        QCOMPARE(bench.moduleWrites(), QStringList({"01 06 01 F4 00 05", "01 06 01 F5 00 05"}));

        const QList<QJsonObject> log = jsonLines(bench.logPath());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["verdict"].toString(), QStringLiteral("partial"));
        QCOMPARE(log[0]["written"].toObject(), QJsonObject({{"offset1", 0.5}}));
        QCOMPARE(log[0]["read_back"].toObject(), QJsonObject({{"offset1", 0.5}}));
        QCOMPARE(log[0]["not_written"].toArray(), QJsonArray({"offset2", "sensor"}));
        QVERIFY2(log[0]["error"].toString().contains(QStringLiteral("异常码 03")),
                 qPrintable(log[0]["error"].toString()));
        QVERIFY2(bench.rig.boxes.shown.isEmpty(), qPrintable(bench.trace()));
    }

    // 关闭 while a write waits for its echo: the load ends there as partial, and the record
    // keeps what had been written before.
    void closingThePortHalfWayEndsPartial() {
        Bench bench;
        // The echo comes late enough that the port closes while the write is on the line.
        QVERIFY2(bench.start(Bench::Pty, simArgs("--hold --reply-delay 300")),
                 qPrintable(bench.trace()));
        QVERIFY2(bench.openLoad(bench.writeProfile(
                     R"({"format": 1, "sensor": "K", "offset1": 0.4, "offset2": 0.3})")),
                 qPrintable(bench.trace()));
        // offset1's read-back is shown in the step that sends offset2's write; the port closes
        // right after it.
        bool closed = false;
        connect(bench.table("profileLoadDialog")->model(), &QAbstractItemModel::dataChanged, this,
                [&] {
                    if (closed || bench.cell("offset1", ReadBackColumn).isEmpty()) return;
                    closed = true;
                    QTimer::singleShot(0, this, [&] { bench.rig.click("cmdClosePort"); });
                });
        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QVERIFY(closed);
        QVERIFY(!bench.rig.window().comm()->PortOpen());
        QVERIFY2(bench.status("profileLoadDialog").startsWith(kDonePartial),
                 qPrintable(bench.status("profileLoadDialog")));
        QCOMPARE(bench.cell("offset1", ReadBackColumn), QStringLiteral("0.4 °C"));
        QCOMPARE(bench.cell("offset2", ReadBackColumn), QStringLiteral("失败: ") + kPortClosed);
        QCOMPARE(bench.cell("sensor", ReadBackColumn), kNotTried);
        const QList<QJsonObject> log = jsonLines(bench.logPath());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["verdict"].toString(), QStringLiteral("partial"));
        QCOMPARE(log[0]["written"].toObject(), QJsonObject({{"offset1", 0.4}}));
        QCOMPARE(log[0]["not_written"].toArray(), QJsonArray({"offset2", "sensor"}));
        QCOMPARE(log[0]["error"].toString(), kPortClosed);
    }

    // The device vanishes right after the module echoed offset1's write: the row says it was
    // written and that its read-back was not done, the header and the record agree, and once
    // the port is back the dialog reads the module again and 写入 can go on.
    void pulledLineHalfWay() {
        Bench bench;
        QVERIFY2(bench.start(Bench::Pty, simArgs("--hold")), qPrintable(bench.trace()));
        QVERIFY2(bench.openLoad(bench.writeProfile(
                     R"({"format": 1, "sensor": "K", "offset1": 0.4, "offset2": 0.3})")),
                 qPrintable(bench.trace()));
        const QString echo = rtuHex({0x01, 0x06, 0x01, 0xF4, 0x00, 0x04});
        auto* link = bench.dialog("profileLoadDialog")->findChild<ArbiterLink*>();
        QVERIFY(link);
        bool pulled = false;
        connect(link, &ArbiterLink::frameReceived, this, [&](const Bytes& frame) {
            if (pulled || QString::fromStdString(codec::BytesToHex(frame)) != echo) return;
            pulled = true;
            bench.rig.module.killSocat();
        });
        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QVERIFY(pulled);
        const QString offset1 = bench.cell("offset1", ReadBackColumn);
        QVERIFY2(offset1.startsWith(QStringLiteral("已写入 0.4 °C, 未读回: 端口")),
                 qPrintable(offset1));
        QCOMPARE(bench.cell("offset2", ReadBackColumn), kNotTried);
        QCOMPARE(bench.cell("sensor", ReadBackColumn), kNotTried);
        QVERIFY2(bench.status("profileLoadDialog").startsWith(kDonePartial),
                 qPrintable(bench.status("profileLoadDialog")));
        // The module took the write: tm48sim logged it, and so does the record.
        QCOMPARE(bench.moduleWrites(), QStringList({"01 06 01 F4 00 04"}));
        const QList<QJsonObject> log = jsonLines(bench.logPath());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["verdict"].toString(), QStringLiteral("partial"));
        QCOMPARE(log[0]["written"].toObject(), QJsonObject({{"offset1", 0.4}}));
        QCOMPARE(log[0]["read_back"].toObject(), QJsonObject());
        QCOMPARE(log[0]["not_written"].toArray(), QJsonArray({"offset2", "sensor"}));

        auto* write = bench.dialog("profileLoadDialog")->findChild<QPushButton*>("profileWrite");
        QVERIFY(!write->isEnabled());
        QVERIFY2(bench.rig.module.restartSocat(), qPrintable(bench.trace()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return write->isEnabled() &&
                                bench.status("profileLoadDialog").contains(kCompared);
                     },
                     kLoadWaitMs),
                 qPrintable(bench.status("profileLoadDialog") + bench.trace()));
        QVERIFY2(bench.rig.boxes.shown.isEmpty(), qPrintable(bench.trace()));
    }

    // The dialog stays open while it writes, so that what it changed is always recorded:
    // 关闭 is off and closing the window does nothing until the load ends.
    void closingTheDialogWaitsForTheWrites() {
        Bench bench;
        QVERIFY2(bench.start(Bench::Pty, simArgs("--hold")), qPrintable(bench.trace()));
        QVERIFY2(bench.openLoad(bench.writeProfile(
                     R"({"format": 1, "sensor": "K", "offset1": 0.4, "offset2": 0.3})")),
                 qPrintable(bench.trace()));
        QPointer<QDialog> dialog = bench.dialog("profileLoadDialog");
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("profileClose"));
        bool tried = false;
        connect(bench.table("profileLoadDialog")->model(), &QAbstractItemModel::dataChanged, this,
                [&] {
                    if (tried || bench.cell("offset1", ReadBackColumn).isEmpty()) return;
                    tried = true;
                    QVERIFY(!close->isEnabled());
                    close->click();
                    dialog->close();
                });
        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QVERIFY(tried);
        QVERIFY(dialog);
        QCOMPARE(bench.status("profileLoadDialog"), kDoneOk);
        QCOMPARE(bench.moduleWrites().size(), 3);
        const QList<QJsonObject> log = jsonLines(bench.logPath());
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["written"].toObject(),
                 QJsonObject({{"offset1", 0.4}, {"offset2", 0.3}, {"sensor", "K"}}));
        QVERIFY(close->isEnabled());
        close->click();
        QVERIFY(QTest::qWaitFor([&] { return !dialog; }));
    }

    // A load and the trend window's polls share the line: the load goes through while the
    // trend polls, and the trend goes on after it, reading the new offset.
    void theTrendGoesOnAfterALoad() {
        Bench bench;
        QVERIFY2(bench.start(Bench::Pty, simArgs("--hold --ch1 21.5")), qPrintable(bench.trace()));
        const QString recording = bench.folder.filePath(QStringLiteral("trend.csv"));
        const auto rows = [&] {
            QFile file(recording);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QByteArrayList();
        };
        bench.rig.trendDialogs.recordingPath = recording;
        bench.rig.window().showTrendWindow();
        TrendWindow* trend = bench.rig.window().trendWindow();
        trend->findChild<QDoubleSpinBox*>(QStringLiteral("interval"))->setValue(kTrendIntervalS);
        trend->findChild<QPushButton*>(QStringLiteral("cmdRecord"))->click();
        trend->findChild<QPushButton*>(QStringLiteral("cmdStartStop"))->click();
        QVERIFY(trend->isRecording() && trend->poller().isRunning());
        // The header, a sample and the empty end of the last line.
        QVERIFY2(QTest::qWaitFor([&] { return rows().size() >= 3; }, kLoadWaitMs),
                 qPrintable(bench.trace()));

        QVERIFY2(bench.openLoad(bench.writeProfile(R"({"format": 1, "offset1": 0.4})")),
                 qPrintable(bench.trace()));
        QVERIFY2(bench.write(), qPrintable(bench.trace()));
        QCOMPARE(bench.status("profileLoadDialog"), kDoneOk);
        const qsizetype afterLoad = rows().size();
        QVERIFY2(QTest::qWaitFor([&] { return rows().size() >= afterLoad + 2; }, kLoadWaitMs),
                 qPrintable(bench.trace()));
        const QByteArrayList last = rows();
        QVERIFY2(last[last.size() - 2].contains(",21.9,"), last[last.size() - 2].constData());
        QVERIFY(trend->poller().isRunning());
    }

    // 保存模块配置… shows what it read, and the file it keeps reads back as the module's values
    // with where they came from.
    void saveKeepsTheModulesProfile() {
        Bench bench;
        QVERIFY2(bench.start(Bench::Pty, simArgs("--hold --address 5 --sensor 17 --id 300"), 5),
                 qPrintable(bench.trace()));
        bench.rig.window().menu().actionSaveProfile->trigger();
        QVERIFY(bench.dialog("profileSaveDialog"));
        auto* save = bench.dialog("profileSaveDialog")
                         ->findChild<QPushButton*>(QStringLiteral("profileSave"));
        QVERIFY(!save->isEnabled());
        QVERIFY2(bench.waitPast("profileSaveDialog", kReading), qPrintable(bench.trace()));
        QVERIFY2(bench.status("profileSaveDialog").contains(QStringLiteral("地址 5, ID 300")),
                 qPrintable(bench.status("profileSaveDialog")));
        QVERIFY(save->isEnabled());
        QTableWidget* table = bench.table("profileSaveDialog");
        QStringList shown;
        for (int r = 0; r < table->rowCount(); ++r)
            shown << table->item(r, 0)->text() + QLatin1Char('=') + table->item(r, 1)->text();
        QCOMPARE(
            shown.join(QLatin1Char(';')),
            QStringList({QStringLiteral("通道1修正 (offset1)=0.0 °C"),
                         QStringLiteral("通道2修正 (offset2)=0.0 °C"),
                         QStringLiteral("传感器类型 (sensor)=J"),
                         QStringLiteral("波特率 (baud)=9600 bit/s"),
                         QStringLiteral("停止位 (stop)=1.0"), QStringLiteral("校验 (parity)=NONE"),
                         QStringLiteral("地址 (station)=5")})
                .join(QLatin1Char(';')));

        bench.rig.files.answer = bench.folder.filePath(QStringLiteral("saved.json"));
        save->click();
        QCOMPARE(bench.status("profileSaveDialog"),
                 QStringLiteral("已保存到 ") + bench.rig.files.answer);
        QFile file(bench.rig.files.answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto parsed = device::ModuleProfile::parse(file.readAll());
        QVERIFY2(parsed.profile, qPrintable(parsed.error));
        const auto value = [&](const char* key) {
            return parsed.profile->value(device::item(key));
        };
        QCOMPARE(value("sensor"), std::optional<std::uint16_t>(17));
        QCOMPARE(value("offset1"), std::optional<std::uint16_t>(0));
        QCOMPARE(value("offset2"), std::optional<std::uint16_t>(0));
        QCOMPARE(value("baud"), std::optional<std::uint16_t>(5));
        QCOMPARE(value("stop"), std::optional<std::uint16_t>(0));
        QCOMPARE(value("parity"), std::optional<std::uint16_t>(0));
        QCOMPARE(value("station"), std::optional<std::uint16_t>(5));
        QCOMPARE(parsed.profile->identity.hardwareId, std::optional<std::uint16_t>(300));
        QCOMPARE(parsed.profile->identity.port, QStringLiteral("COM1"));
        QVERIFY(!parsed.profile->identity.time.isEmpty());
        // Saving only reads the module.
        QVERIFY(bench.moduleWrites().isEmpty());
        QVERIFY(!QFile::exists(bench.logPath()));
        QVERIFY2(bench.rig.boxes.shown.isEmpty(), qPrintable(bench.trace()));
    }
};
static TestRegistration<tst_CommissionWindow> commissionWindow;

#include "tst_CommissionWindow.moc"
