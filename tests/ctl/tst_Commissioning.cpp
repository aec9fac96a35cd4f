// Commissioning with tm48ctl against the virtual module over a pty pair (and a Modbus TCP
// gateway): profiles saved, compared and loaded, addresses changed, the line's inventory, and
// the record each load and address change leaves.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "CtlProcess.h"
#include "ModuleLog.h"
#include "NetModule.h"
#include "PtyModule.h"
#include "TestRegistry.h"

namespace {

// Exit codes the cases expect from tm48ctl. A mismatch (5) is what diff gives when a module
// differs from the file, a conflict (6) is what readdress gives when stations clash, and 3 covers
// a lost line as well as a log that cannot be written.
constexpr int kExitOk = 0;
constexpr int kExitNoReply = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitException = 4;
constexpr int kExitMismatch = 5;
constexpr int kExitConflict = 6;
// Long enough for tm48ctl to reach the sixth station on a loaded machine.
constexpr int kPulledWaitMs = 20000;

// Splits at spaces and drops empty parts, so an argument that holds a space cannot be passed this
// way. Temporary paths are appended as list items of their own instead.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Text that is not a JSON object gives an empty object, so broken output shows up as a failed
// comparison of its values and not as a parse error here.
QJsonObject objectOf(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// Takes one object per non-empty line. A line that does not parse still adds an empty object, so
// the size of the list counts lines.
QList<QJsonObject> objectsOf(const QString& text) {
    QList<QJsonObject> objects;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) objects << objectOf(line);
    return objects;
}

}  // namespace

// Each case starts a virtual module, runs tm48ctl against it as a separate process and judges the
// run from up to three sides: the exit code and text, the frames in the module's own log, and the
// JSON records in the commissioning log. The three members are made anew for each case, so no
// setting, frame or record carries over to the next.
class tst_Commissioning : public QObject {
    Q_OBJECT

    std::unique_ptr<CtlProcess> ctl_;
    std::unique_ptr<PtyModule> module_;
    std::unique_ptr<QTemporaryDir> files_;

    // Puts --hold ahead of the case's own arguments. A failed start marks the test as failed, but
    // QVERIFY2 returns from this helper and not from the case that called it.
    void startModule(const QStringList& simArgs) {
        QVERIFY2(module_->start(QStringList{"--hold"} + simArgs),
                 qPrintable(module_->errorString()));
    }
    // Asks the module for its end of the pty pair at each call, so a run after restartModule()
    // uses the path that holds then.
    QStringList onModule(const QStringList& args) const {
        return QStringList{"--port", module_->appEnd()} + args;
    }
    // Runs tm48ctl to its end on the pty module. Cases that go through a gateway or need no module
    // call ctl_->run() with a --port of their own, and those that must act while tm48ctl runs use
    // ctl_->start().
    CtlProcess::Run ctl(const QStringList& args) const { return ctl_->run(onModule(args)); }
    QString file(const QString& name) const { return files_->filePath(name); }
    // Gives back the full path for the command line, or an empty string if the file cannot be
    // opened. The QFile closes as the function returns, so the JSON is on disk before tm48ctl is
    // started.
    QString writeProfile(const QString& name, const QByteArray& json) const {
        QFile out(file(name));
        if (!out.open(QIODevice::WriteOnly)) return {};
        out.write(json);
        return out.fileName();
    }
    QString logPath() const { return file(QStringLiteral("commissioning.jsonl")); }
    // A missing log and an empty one both give an empty list. A case that must show no log was
    // made checks QFile::exists() instead.
    QList<QJsonObject> records() const {
        QFile in(logPath());
        if (!in.open(QIODevice::ReadOnly)) return {};
        return objectsOf(QString::fromUtf8(in.readAll()));
    }

private slots:
    // Runs before each case and before each row of a data-driven one. It starts no module, as the
    // arguments differ from case to case.
    void init() {
        ctl_ = std::make_unique<CtlProcess>();
        module_ = std::make_unique<PtyModule>();
        files_ = std::make_unique<QTemporaryDir>();
    }
    // Runs after a failed case too. Dropping files_ deletes the temporary folder with its profiles
    // and log, so it goes last.
    void cleanup() {
        module_.reset();
        ctl_.reset();
        files_.reset();
    }

    // A module's settings go to a file in its own terms, with where they came from; the same
    // module then matches its file, and another module differs where it differs.
    void saveThenDiff() {
        // Sensor number 16 is K, the same 0x10 that a load of K writes to register 7. In the other
        // cases 17 is J and 0 is PT100.
        startModule({"--sensor", "16", "--id", "100"});
        const QString path = file("k.json");
        const auto save = ctl(QStringList{"save", path});
        QCOMPARE(save.exitCode, kExitOk);
        QVERIFY2(save.out.contains("sensor K\n"), qPrintable(save.out));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QJsonObject profile = QJsonDocument::fromJson(saved.readAll()).object();
        QCOMPARE(profile.value("format").toInt(), 1);
        QCOMPARE(profile.value("sensor").toString(), QStringLiteral("K"));
        // The file holds offsets in degrees, not in the tenths the registers hold.
        QCOMPARE(profile.value("offset1").toDouble(), 0.0);
        QCOMPARE(profile.value("baud").toInt(), 9600);
        QCOMPARE(profile.value("stop").toDouble(), 1.0);
        QCOMPARE(profile.value("parity").toString(), QStringLiteral("none"));
        QCOMPARE(profile.value("station").toInt(), 1);
        const QJsonObject identity = profile.value("identity").toObject();
        QCOMPARE(identity.value("id").toInt(), 100);
        QCOMPARE(identity.value("port").toString(), module_->appEnd());
        QVERIFY(!identity.value("time").toString().isEmpty());

        const auto same = ctl(QStringList{"diff", path});
        QCOMPARE(same.exitCode, kExitOk);
        // One row for each setting: the six checked above and offset2. A setting added to the
        // comparison changes this count.
        QCOMPARE(same.out.count("same\n"), 7);

        // restartModule() is called directly, without the help of startModule(), so --hold has to
        // be given again. The saved file stays as it was, so the sensor now differs from it.
        QVERIFY(module_->restartModule({"--hold", "--sensor", "0"}));
        const auto differs = ctl(QStringList{"diff", path});
        QCOMPARE(differs.exitCode, kExitMismatch);
        // The module's value comes first and the file's second. MultilineOption lets ^ and $ match
        // at each line of the table; without it they would only fit the whole output.
        QVERIFY2(differs.out.contains(QRegularExpression("^sensor +PT100 +K +differs$",
                                                         QRegularExpression::MultilineOption)),
                 qPrintable(differs.out));
        const auto json = ctl(QStringList{"--json", "diff", path});
        QCOMPARE(json.exitCode, kExitMismatch);
        const QJsonObject o = objectOf(json.out);
        QCOMPARE(o.value("same").toBool(), false);
        const QJsonObject sensor = o.value("items").toObject().value("sensor").toObject();
        QCOMPARE(sensor.value("module").toString(), QStringLiteral("PT100"));
        QCOMPARE(sensor.value("file").toString(), QStringLiteral("K"));
        // One differing item makes the whole result differ but leaves the verdict on the others
        // alone.
        QCOMPARE(o.value("items").toObject().value("baud").toObject().value("same").toBool(), true);
    }

    // Only what differs is written, each write read back; a second load writes nothing.
    void loadWritesOnlyWhatDiffers() {
        // With no arguments the module starts as station 1 at 9600 with a PT100 and both offsets
        // at 0.0, so of the five settings in the file only sensor and offset2 differ.
        startModule({});
        const QString path =
            writeProfile("p.json", R"({"format": 1, "sensor": "K", "offset1": 0, "offset2": -0.3,
                          "baud": 9600, "station": 1})");
        const QStringList load{"load", path, "--log", logPath()};
        const auto first = ctl(load);
        QCOMPARE(first.exitCode, kExitOk);
        // The offset is written before the sensor although the file names the sensor first: the
        // order of the writes does not follow the order of the keys in the file.
        QCOMPARE(first.out, QStringLiteral("wrote offset2 0.0 °C -> -0.3 °C\n"
                                           "wrote sensor PT100 -> K\n"));
        // Station 01, function 06 (write one register), then register and value. Offsets go in
        // tenths of a degree as a signed 16-bit number, so -0.3 is -3, or FF FD, in register 01F5.
        // K is 16, or 00 10, in register 0007.
        QCOMPARE(ModuleLog::writes(module_->moduleLog()),
                 QStringList({"01 06 01 F5 FF FD", "01 06 00 07 00 10"}));
        const auto second = ctl(load);
        QCOMPARE(second.exitCode, kExitOk);
        QCOMPARE(second.out, QStringLiteral("nothing to write: the module matches the file\n"));
        // The module's log runs on over both loads, so two writes in total means that the second
        // load added none.
        QCOMPARE(ModuleLog::writes(module_->moduleLog()).size(), 2);

        // The load that had nothing to write leaves a record as well, with verdict ok and an empty
        // "written".
        const QList<QJsonObject> log = records();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].value("action").toString(), QStringLiteral("load"));
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("ok"));
        // The id a module reports when it is started without --id.
        QCOMPARE(log[0].value("id").toInt(), 0x1234);
        QCOMPARE(log[0].value("before").toObject().value("sensor").toString(), "PT100");
        // "written" and "read_back" hold the same keys and values when each write was confirmed.
        // The values are in the file's terms, -0.3 and K, not the register values FFFD and 0010.
        QCOMPARE(log[0].value("written").toObject(),
                 QJsonObject({{"offset2", -0.3}, {"sensor", "K"}}));
        QCOMPARE(log[0].value("read_back").toObject(),
                 QJsonObject({{"offset2", -0.3}, {"sensor", "K"}}));
        QVERIFY(log[0].value("not_written").toArray().isEmpty());
        QVERIFY(!log[0].value("time").toString().isEmpty());
        QCOMPARE(log[1].value("written").toObject(), QJsonObject());
        QCOMPARE(log[1].value("verdict").toString(), QStringLiteral("ok"));
    }

    // --dry-run tells and writes nothing, and leaves no record.
    void dryRunWritesNothing() {
        startModule({});
        const QString path = writeProfile("p.json", R"({"format": 1, "offset1": 1.5})");
        const auto run = ctl({"load", path, "--dry-run", "--log", logPath()});
        QCOMPARE(run.exitCode, kExitOk);
        QCOMPARE(run.out, QStringLiteral("would write offset1 0.0 °C -> 1.5 °C\n"));
        QVERIFY(ModuleLog::writes(module_->moduleLog()).isEmpty());
        // Checks the file itself, since records() would also be empty for a log that was created
        // and left without a record.
        QVERIFY(!QFile::exists(logPath()));
    }

    // A new station and rate need --yes; then the module is restarted, followed to its new
    // settings and read back there.
    void stationAndRateChangeFollowed() {
        startModule({});
        const QString path =
            writeProfile("p.json", R"({"format": 1, "station": 5, "baud": 19200})");
        // Without --yes the load stops as a usage error. The message has to tell what changes and
        // where the module would answer afterwards, and nothing may have been written by then.
        const auto refused = ctl({"load", path, "--log", logPath()});
        QCOMPARE(refused.exitCode, kExitUsage);
        QVERIFY2(refused.err.contains("baud 9600 bit/s -> 19200 bit/s, station 1 -> 5"),
                 qPrintable(refused.err));
        QVERIFY2(refused.err.contains("station 5 at 19200 bit/s"), qPrintable(refused.err));
        QVERIFY2(refused.err.contains("--yes"), qPrintable(refused.err));
        QVERIFY(ModuleLog::writes(module_->moduleLog()).isEmpty());

        const auto run = ctl({"load", path, "--yes", "--log", logPath()});
        QCOMPARE(run.exitCode, kExitOk);
        QVERIFY2(run.out.endsWith("verified as station 5 at 19200 bit/s\n"), qPrintable(run.out));
        // A read (function 03) sent to station 05 shows that tm48ctl checked the module at its new
        // address and did not rely on the echo of the write.
        QVERIFY(module_->waitForLog(QStringLiteral("05 03 00 01 00 01")));
        // A separate run with the new station and rate on its command line confirms that the
        // module really moved.
        const auto there = ctl(words("-a 5 --baud 19200 read station baud"));
        QCOMPARE(there.exitCode, kExitOk);
        QCOMPARE(there.out, QStringLiteral("station 5\nbaud 19200 bit/s\n"));
        const QList<QJsonObject> log = records();
        // One record for two loads: the refused one left none, although it was given the same
        // --log.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("ok"));
        QCOMPARE(log[0].value("new_station").toInt(), 5);
        QCOMPARE(log[0].value("read_back").toObject().value("baud").toInt(), 19200);
    }

    // A rate the module takes but no PC port can be set to (56000; the file refuses 43000)
    // would lose the module: refused, --yes or not, before anything is written.
    void aRateNoPortRunsIsRefused() {
        startModule({});
        // offset1 alone could be written without trouble. It is in the file to show that the bad
        // rate stops the whole load and not just its own setting.
        const QString path =
            writeProfile("p.json", R"({"format": 1, "offset1": 1.0, "baud": 56000})");
        const auto run = ctl({"load", path, "--yes", "--log", logPath()});
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains("56000 bit/s, a rate no PC port"), qPrintable(run.err));
        QVERIFY(ModuleLog::writes(module_->moduleLog()).isEmpty());
        QVERIFY(records().isEmpty());
    }

    // A module that refuses a value half way: what took is kept and the record says partial,
    // with what did not take.
    void exceptionHalfWayIsPartial() {
        // Makes station 1 refuse writes to register 0x01F5, which holds offset2. The load writes
        // offset1, offset2 and sensor in that order, so the refusal falls on the second of three.
        startModule({"--reject", "1:0x01F5"});
        const QString path = writeProfile(
            "p.json", R"({"format": 1, "offset1": 0.5, "offset2": 0.5, "sensor": "J"})");
        const auto run = ctl({"load", path, "--log", logPath()});
        QCOMPARE(run.exitCode, kExitException);
        QVERIFY2(run.err.contains("exception 03"), qPrintable(run.err));
        const QList<QJsonObject> log = records();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("partial"));
        QCOMPARE(log[0].value("written").toObject(), QJsonObject({{"offset1", 0.5}}));
        // The load stops at the first refusal, so the sensor, which was never tried, is listed
        // next to the offset2 that was refused.
        QCOMPARE(log[0].value("not_written").toArray(), QJsonArray({"offset2", "sensor"}));
        QVERIFY(log[0].value("error").toString().contains("offset2"));
    }

    // The log goes to the user's data folder unless told otherwise.
    void logDefaultsToTheDataFolder() {
        startModule({});
        const QString path = writeProfile("p.json", R"({"format": 1, "offset1": 0.1})");
        QCOMPARE(ctl({"load", path}).exitCode, kExitOk);
        // With no --log given, the record is looked for below the data folder that CtlProcess
        // reports for its runs.
        QFile log(ctl_->dataHome() + "/TM48/commissioning.jsonl");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // A record is one line closed by a line break, so one line break means one record.
        QCOMPARE(text.count('\n'), 1);
        QCOMPARE(objectOf(QString::fromUtf8(text)).value("verdict").toString(), "ok");
    }

    // A log that cannot take the record stops the load before any write, and readdress too.
    void unwritableLogWritesNothing() {
        startModule({});
        // A folder stands where the log file should be. It cannot be opened for writing even by
        // root, whom a read-only file would not stop, so the case holds for whichever user runs
        // it.
        QVERIFY(QDir(files_->path()).mkdir("folder"));
        const QStringList log{"--log", file("folder")};
        const QString path = writeProfile("p.json", R"({"format": 1, "offset1": 0.1})");
        const auto load = ctl(QStringList{"load", path} + log);
        // The same 3 as kExitPort, though here it is the log and not the port that fails.
        QCOMPARE(load.exitCode, 3);
        QVERIFY2(load.err.contains("not a regular file; nothing was written"),
                 qPrintable(load.err));
        const auto readdress = ctl(QStringList{"-a", "1", "readdress", "2"} + log);
        QCOMPARE(readdress.exitCode, 3);
        // The whole log is empty, not just its writes: both commands test the log file before they
        // ask the module anything.
        QVERIFY(module_->moduleLog().isEmpty());
    }

    // Nothing but a small regular file is read as a profile.
    void profileIsASmallFile() {
        // /dev/zero never ends, so reading it whole would never return. No module is started in
        // this case, as the file is refused whatever the port leads to.
        QCOMPARE(ctl_->run({"--port", "/dev/null", "diff", "/dev/zero"}).exitCode, kExitUsage);
        QFile big(file("big.json"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 70 * 1024 is 71680 bytes of blanks. The close() that follows puts them on disk before
        // tm48ctl looks at the file.
        big.write(QByteArray(70 * 1024, ' '));
        big.close();
        const auto run = ctl_->run({"--port", "/dev/null", "load", big.fileName()});
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains("not a profile"), qPrintable(run.err));
    }

    // A bad file is refused with its key before the port is even opened.
    void badProfileSendsNothing() {
        startModule({});
        const QString path = writeProfile("p.json", R"({"format": 1, "offset2": 20})");
        // --yes lets a change of station or rate through, but it does not get an offset of 20 past
        // the check of its range.
        const auto run = ctl({"load", path, "--yes"});
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains("'offset2' 20: takes a temperature"), qPrintable(run.err));
        QVERIFY(module_->moduleLog().isEmpty());
    }

    // One line or object per station of a list.
    void stationLists() {
        // "1,2,5-6" gives four modules, at stations 1, 2, 5 and 6. Their ids count up from --id in
        // that order, 100 to 103, and not by station number.
        startModule({"--stations", "1,2,5-6", "--id", "100"});
        const auto read = ctl(words("-a 1,2,5-6 read sensor id"));
        QCOMPARE(read.exitCode, kExitOk);
        QCOMPARE(read.out, QStringLiteral("station 1  sensor PT100  id 100\n"
                                          "station 2  sensor PT100  id 101\n"
                                          "station 5  sensor PT100  id 102\n"
                                          "station 6  sensor PT100  id 103\n"));
        const QString path = writeProfile("p.json", R"({"format": 1, "sensor": "T"})");
        // Loads T into station 2 alone, so that the diff below finds one station that matches and
        // one that does not. A single station that differs is enough for the mismatch exit code.
        QCOMPARE(ctl({"-a", "2", "load", path, "--log", logPath()}).exitCode, kExitOk);
        const auto diff = ctl({"-a", "1-2", "diff", path});
        QCOMPARE(diff.exitCode, kExitMismatch);
        QCOMPARE(diff.out, QStringLiteral("station 1  differs: sensor PT100 -> T\n"
                                          "station 2  same\n"));
        const auto load = ctl({"--json", "-a", "1,5,6", "load", path, "--log", logPath()});
        QCOMPARE(load.exitCode, kExitOk);
        const QList<QJsonObject> objects = objectsOf(load.out);
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects[2].value("station").toInt(), 6);
        QCOMPARE(objects[2].value("verdict").toString(), QStringLiteral("ok"));
        // One record per station, not per run: one from the load at station 2 and three from the
        // load at 1, 5 and 6.
        QCOMPARE(records().size(), 4);
        QCOMPARE(ctl(words("-a 1-2 set sensor K")).exitCode, kExitUsage);
        // Two rounds over two stations give four objects in the order 2, 6, 2, 6, which is why
        // station 6 is expected at positions 1 and 3.
        const auto watch = ctl(words("--json -a 2,6 watch --count 2 --interval 0.05"));
        QCOMPARE(watch.exitCode, kExitOk);
        const QList<QJsonObject> polls = objectsOf(watch.out);
        QCOMPARE(polls.size(), 4);
        QCOMPARE(polls[1].value("station").toInt(), 6);
        QCOMPARE(polls[3].value("station").toInt(), 6);
        QCOMPARE(polls[0].value("ch1").toDouble(), 25.3);
        QCOMPARE(ctl(words("-a 2,6 watch --csv x.csv")).exitCode, kExitUsage);
        // A station in the file would give every module of the list the same address.
        const QString withStation = writeProfile("s.json", R"({"format": 1, "station": 9})");
        const auto refused = ctl({"-a", "1,2", "load", withStation});
        QCOMPARE(refused.exitCode, kExitUsage);
        QVERIFY(refused.err.contains("the same address"));
    }

    // readdress finds the one module, moves it and checks it at its new station.
    void readdressOneModule() {
        startModule({"--address", "4", "--id", "77"});
        // --log has to be the last of the words, so that the path added behind them becomes its
        // value. There is no -a here: the module is searched for up to station 10 and found at 4.
        const auto run = ctl(words("readdress 9 --to 10 --log") + QStringList{logPath()});
        QCOMPARE(run.exitCode, kExitOk);
        QCOMPARE(run.out, QStringLiteral("station 4 -> 9  id 77  verified\n"));
        QCOMPARE(ctl(words("-a 9 read id")).out, QStringLiteral("id 77\n"));
        const QList<QJsonObject> log = records();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].value("action").toString(), QStringLiteral("readdress"));
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("ok"));
        // The id is read back along with the station, which shows that the module answering at 9
        // is the one that was at 4.
        QCOMPARE(log[0].value("read_back").toObject(), QJsonObject({{"station", 9}, {"id", 77}}));
    }

    // Station 0 reaches every module on the line at once: a load or an address change there is
    // refused before anything is sent, and leaves no record.
    void stationZeroIsRefusedAndLeavesNoRecord_data() {
        // FILE stands for the profile's path. Qt calls this function before init(), when the
        // temporary folder for the case does not exist yet, so the path is filled in later by the
        // test itself.
        QTest::addColumn<QString>("ctlArgs");
        QTest::newRow("load") << "-a 0 load FILE";
        QTest::newRow("load --yes") << "-a 0 load FILE --yes";
        QTest::newRow("readdress") << "-a 0 readdress 9";
    }
    void stationZeroIsRefusedAndLeavesNoRecord() {
        QFETCH(QString, ctlArgs);
        startModule({"--address", "5"});
        const QString path = writeProfile("o.json", R"({"format": 1, "offset1": -0.3})");
        QStringList args = ctlArgs.split(' ');
        // Puts the real path in place of FILE after the split, so a space in the path cannot break
        // it up. The readdress row has no FILE and stays as it is.
        args.replaceInStrings(QStringLiteral("FILE"), path);
        const auto run = ctl(args + QStringList{"--log", logPath()});
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains("-a 0"), qPrintable(run.err));
        QVERIFY(module_->moduleLog().isEmpty());
        QVERIFY(!QFile::exists(logPath()));
    }

    // Behind a gateway whose ?unit= leads to the module at station 5, the record names that
    // station, which the module holds, not the -a the frames carry.
    void recordNamesTheStationTheModuleHolds() {
        // The gateway brings a module of its own, so the pty module made in init() is not started
        // here.
        NetModule gateway;
        QVERIFY2(gateway.start(NetModule::Mode::ModbusTcp, {"--hold", "--address", "5"}),
                 qPrintable(gateway.errorString()));
        const QString path = writeProfile("o.json", R"({"format": 1, "offset1": -0.3})");
        const auto run =
            ctl_->run({"--port", gateway.entry() + "?unit=5", "load", path, "--log", logPath()});
        QVERIFY2(run.exitCode == kExitOk, qPrintable(run.err));
        const QList<QJsonObject> log = records();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].value("station").toInt(), 5);
        QCOMPARE(log[0].value("before").toObject().value("station").toInt(), 5);
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("ok"));
    }

    // Two modules, or one already at the target: refused before any write.
    void readdressRefusesConflicts_data() {
        QTest::addColumn<QString>("simArgs");
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<QString>("message");
        // The search up to station 4 finds both modules, and readdress will not choose between
        // them.
        QTest::newRow("two modules") << "--stations 1,2"
                                     << "readdress 9 --to 4"
                                     << "stations 1, 2 answer";
        // The search up to 10 finds 3 and 9 here as well, but since 9 is the target, the message
        // names the taken address and not the two modules.
        QTest::newRow("target taken, found") << "--stations 3,9"
                                             << "readdress 9 --to 10"
                                             << "station 9 answers already";
        QTest::newRow("target taken, given") << "--stations 1,2"
                                             << "-a 1 readdress 2"
                                             << "station 2 answers already";
        // Two modules share station 2, so their replies collide. The garbled answer still has to
        // count as a taken address and not as silence.
        QTest::newRow("target is a duplicate") << "--stations 1,2 --duplicate 2"
                                               << "-a 1 readdress 2"
                                               << "station 2 answers already";
    }
    void readdressRefusesConflicts() {
        QFETCH(QString, simArgs);
        QFETCH(QString, ctlArgs);
        QFETCH(QString, message);
        startModule(simArgs.split(' '));
        const auto run = ctl(ctlArgs.split(' '));
        QCOMPARE(run.exitCode, kExitConflict);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Looks at writes only, since the search and the check of the target have to read from the
        // line.
        QVERIFY(ModuleLog::writes(module_->moduleLog()).isEmpty());
    }

    // Across every rate: the module at 115200 is found with its settings, and the station two
    // modules share is flagged by its garbled replies.
    void inventoryAcrossRates() {
        // --duplicate adds a second module at station 2. No rate is passed to tm48ctl below, so
        // the modules at 115200 are found only by going through the rates.
        startModule({"--baud", "115200", "--stations", "1,2", "--duplicate", "2", "--id", "300",
                     "--sensor", "17"});
        const QString csv = file("bus.csv");
        const auto run = ctl({"--json", "inventory", "--rates", "all", "--to", "3", "--csv", csv});
        QCOMPARE(run.exitCode, kExitOk);
        const QList<QJsonObject> rows = objectsOf(run.out);
        // Station 3 is asked too, as --to is 3, but nobody answers there, so it gets no row.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value("rate").toInt(), 115200);
        QCOMPARE(rows[0].value("station").toInt(), 1);
        QCOMPARE(rows[0].value("id").toInt(), 300);
        QCOMPARE(rows[0].value("sensor").toString(), QStringLiteral("J"));
        QCOMPARE(rows[0].value("baud").toInt(), 115200);
        QCOMPARE(rows[0].value("conflict").toBool(), false);
        QCOMPARE(rows[1].value("station").toInt(), 2);
        QCOMPARE(rows[1].value("conflict").toBool(), true);
        QFile table(csv);
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
        // The header and one line for each of the two stations.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("rate,station,id,sensor,baud,stop,parity,note"));
        QCOMPARE(lines[1], QStringLiteral("115200,1,300,J,115200,1,none,"));
        // Five empty fields, id to parity, since garbled replies give no values to show. The rate
        // and station are those that were asked.
        QVERIFY(lines[2].startsWith("115200,2,,,,,,possible address conflict"));
    }

    // The line pulled half way through an inventory: it ends there, exit code 3, and names the
    // station it was asking: the last one the module heard, or the one after it.
    void inventoryWithTheLinePulledHalfWay() {
        // Sixty stations keep the inventory busy well past the sixth, where the line is cut.
        startModule({"--hold", "--stations", "1-60"});
        QProcess process;
        // Started without waiting for its end, unlike ctl(), so that the test can cut the line
        // while tm48ctl runs.
        ctl_->start(process, onModule({"inventory", "--to", "60"}));
        QVERIFY2(
            QTest::qWaitFor([&] { return ModuleLog::stations(module_->moduleLog()).contains(6); },
                            kPulledWaitMs),
            qPrintable(module_->moduleLog()));
        module_->killSocat();
        QVERIFY(process.waitForFinished(CtlProcess::kRunWaitMs));
        QCOMPARE(process.exitCode(), kExitPort);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const auto match =
            QRegularExpression(QStringLiteral("inventory: the line .* was lost at station (\\d+)"))
                .match(err);
        QVERIFY2(match.hasMatch(), qPrintable(err));
        const int named = match.captured(1).toInt();
        // Read after tm48ctl has ended, so no further query can come in. The list is not empty,
        // because the wait above has already seen station 6.
        const int heard = ModuleLog::stations(module_->moduleLog()).last();
        QVERIFY2(named == heard || named == heard + 1,
                 qPrintable(QStringLiteral("named %1, heard %2").arg(named).arg(heard)));
        // The stations found before the line was lost are still printed.
        QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).startsWith("station 1  id "));
    }

    // Behind a Modbus TCP gateway: save, load with read-back, diff.
    void overModbusTcp() {
        NetModule gateway;
        QVERIFY2(gateway.start(NetModule::Mode::ModbusTcp, {"--hold"}),
                 qPrintable(gateway.errorString()));
        const QStringList port{"--port", gateway.entry()};
        const QString path =
            writeProfile("p.json", R"({"format": 1, "sensor": "E", "offset1": -1})");
        const auto load = ctl_->run(port + QStringList{"load", path, "--log", logPath()});
        QCOMPARE(load.exitCode, kExitOk);
        QCOMPARE(load.out,
                 QStringLiteral("wrote offset1 0.0 °C -> -1.0 °C\nwrote sensor PT100 -> E\n"));
        QCOMPARE(ctl_->run(port + QStringList{"diff", path}).exitCode, kExitOk);
        const QString saved = file("saved.json");
        QCOMPARE(ctl_->run(port + QStringList{"save", saved}).exitCode, kExitOk);
        QFile in(saved);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(in.readAll()).object().value("sensor").toString(), "E");
        // value(0) gives an empty object if there is no record, so a missing record fails the
        // comparison and does not read past the end of the list.
        QCOMPARE(records().value(0).value("verdict").toString(), QStringLiteral("ok"));
    }

    // Behind a gateway a new rate would cut the module off from the server's line: refused,
    // while a new station is followed over the same connection.
    void lineSettingsStayOffTheNetwork() {
        NetModule gateway;
        QVERIFY2(gateway.start(NetModule::Mode::ModbusTcp, {"--hold"}),
                 qPrintable(gateway.errorString()));
        const QStringList port{"--port", gateway.entry()};
        const QString rate = writeProfile("r.json", R"({"format": 1, "baud": 19200})");
        const auto refused = ctl_->run(port + QStringList{"load", rate, "--yes"});
        QCOMPARE(refused.exitCode, kExitUsage);
        QVERIFY2(refused.err.contains("network port"), qPrintable(refused.err));
        // The module has been read by then: unlike a bad value in the file, this refusal comes
        // after the load has asked the module something. The next check shows that it still came
        // before any write.
        QVERIFY(!gateway.moduleLog().isEmpty());
        // Frames over Modbus TCP have their unit byte behind six header bytes and not at the start
        // as on a serial line, so writes() is told where to look.
        QVERIFY(ModuleLog::writes(gateway.moduleLog(), ModuleLog::kMbapUnitByte).isEmpty());
        const QString station = writeProfile("s.json", R"({"format": 1, "station": 3})");
        const auto moved =
            ctl_->run(port + QStringList{"load", station, "--yes", "--log", logPath()});
        QCOMPARE(moved.exitCode, kExitOk);
        QCOMPARE(ctl_->run(port + words("-a 3 read station")).out, QStringLiteral("station 3\n"));
    }

    // The line goes while offset1's read-back waits for its answer: the module took the write
    // (its echo came, and tm48sim logged it), so the record says partial with offset1 written.
    void pulledLineAfterAnEcho() {
        // The delay leaves time between the module logging a query and its answer going out, and
        // the cut has to fall into that gap.
        startModule({"--reply-delay", "300"});
        const QString path = writeProfile(
            "p.json", R"({"format": 1, "offset1": 0.5, "offset2": 0.5, "sensor": "J"})");
        QProcess process;
        ctl_->start(process, onModule({"load", path, "--log", logPath()}));
        // offset1 is read once before the writes, then again as the write's read-back.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return module_->moduleLog().count("01 03 01 F4 00 01") >= 2; }, 30000),
                 qPrintable(module_->moduleLog()));
        // The second read of offset1 is in the module's log but its answer is still held back, so
        // tm48ctl loses the line while it waits for the read-back.
        module_->killSocat();
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 3);
        QVERIFY2(err.contains("load offset1 read-back: the line"), qPrintable(err));
        // Register 01F4 is offset1, and 0.5 goes as 5 tenths, 00 05. The writes of offset2 and
        // sensor were never sent.
        QCOMPARE(ModuleLog::writes(module_->moduleLog()), QStringList({"01 06 01 F4 00 05"}));
        const QList<QJsonObject> log = records();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].value("verdict").toString(), QStringLiteral("partial"));
        QCOMPARE(log[0].value("written").toObject(), QJsonObject({{"offset1", 0.5}}));
        // "written" follows the echo and "read_back" the answer to the later read, so a line lost
        // between the two leaves one filled and the other empty.
        QCOMPARE(log[0].value("read_back").toObject(), QJsonObject());
        QCOMPARE(log[0].value("not_written").toArray(), QJsonArray({"offset2", "sensor"}));
    }

    // The module sits at station 7 while the load, given no -a, asks another. No reply comes
    // within the time set by -t, so nothing is written and the record says failed, where a load
    // that had written something would say partial.
    void nobodyThereIsNoReply() {
        startModule({"--address", "7"});
        const QString path = writeProfile("p.json", R"({"format": 1, "sensor": "K"})");
        const auto run = ctl({"-t", "200", "load", path, "--log", logPath()});
        QCOMPARE(run.exitCode, kExitNoReply);
        QCOMPARE(records().value(0).value("verdict").toString(), QStringLiteral("failed"));
    }
};

// A static object, so it is built before main() runs the registered tests.
static TestRegistration<tst_Commissioning> registration;

#include "tst_Commissioning.moc"
