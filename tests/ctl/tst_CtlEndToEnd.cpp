// tm48ctl as a script runs it: the real program over a pty pair, against the virtual module or
// against a module the test plays itself.
#include <poll.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "Crc16.h"
#include "CtlProcess.h"
#include "HexText.h"
#include "NetModule.h"
#include "PtyModule.h"
#include "PtyPair.h"
#include "TestRegistry.h"

namespace {

// The exit codes that scripts see, written out here as numbers rather than taken from the program,
// so that a changed code in the program fails these tests.
constexpr int kExitOk = 0;
constexpr int kExitNoReply = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPort = 3;
constexpr int kExitException = 4;
constexpr int kExitMismatch = 5;
// Upper bound for one request in playModule and for the waits of the interrupt test, so a program
// that stays silent ends in a failed check instead of a hang.
constexpr int kRequestWaitMs = 5000;
// Station, function, two bytes of register, two bytes of count or value, two bytes of CRC. A
// function 10 write is longer, so playModule suits reads and single-register writes, not "set
// offsets".
constexpr int kRequestLength = 8;

// Splits at spaces and knows no quoting, so an argument that contains a space has to be put into a
// list by hand.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Turns hex text into a frame with its CRC appended. Text that is not hex falls back to an empty
// body, so a typing slip shows up in the calling test and not here. The bytes are copied into the
// result, which therefore outlives the local frame.
QByteArray withCrc(const char* text) {
    const Bytes frame = codec::appendCRC(codec::HexToBytes(text).value_or(Bytes{}));
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// Lines of the module's request log.
QStringList logLines(const PtyModule& module) {
    // The log ends each entry with a line break; skipping empty parts keeps that from adding an
    // empty entry at the end.
    return module.moduleLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The window's [Ports] section as its settings file in the program's own settings folder
// holds it: only `port`, led to `device`.
void mapOnly(QSettings& settings, int port, const QString& device) {
    // QSettings may hold the values back until it is destroyed, so callers keep the object in a
    // block that ends before the program is started.
    settings.setValue(QStringLiteral("Ports/COM%1").arg(port), device);
    settings.setValue(QStringLiteral("Ports/Defaults"), false);
}

// Plays the module by hand: answers each request of 8 bytes with the next scripted reply.
// Returns the requests it saw.
QList<QByteArray> playModule(PtyPair& pair, const QList<QByteArray>& replies) {
    // Runs in the test's own thread while the program is a separate process, and returns once the
    // last reply is written. The caller still has to wait for the process to end.
    QList<QByteArray> requests;
    // With a non-blocking descriptor a read returns at once when nothing has arrived, which lets
    // the loop below look at its deadline again.
    pair.setModuleNonBlocking();
    for (const QByteArray& reply : replies) {
        QByteArray request;
        const QDeadlineTimer deadline(kRequestWaitMs);
        // A request may arrive in pieces, so they are gathered until 8 bytes are there. The poll
        // sleeps for at most the time left, which keeps the loop from spinning.
        while (request.size() < kRequestLength && !deadline.hasExpired()) {
            pollfd wait{pair.module, POLLIN, 0};
            ::poll(&wait, 1, int(deadline.remainingTime()));
            request += pair.readModule();
        }
        // An incomplete request is recorded and answered as well, so one missing request costs up
        // to 5 seconds and the script then moves on to its next reply.
        requests << request;
        // The result is named and marked because some C libraries make the compiler warn when the
        // result of write is dropped.
        [[maybe_unused]] const auto written =
            ::write(pair.module, reply.constData(), size_t(reply.size()));
    }
    return requests;
}

// A loopback port with nobody listening: bound once by the system, then let go.
quint16 closedPort() {
    // Port 0 lets the system choose a free port. The number is read before the server is destroyed
    // at the end of the function; after that a connection to it is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

// Runs the program as a child process and judges it by exit code, standard output, standard error
// and the module's request log. Most tests call startModule first and then run the program with
// onModule, which points it at that module's end of the pty. Others write the window's settings
// file and name a COM port or none, play the replies by hand through playModule, or put a
// NetModule behind a loopback port. Each run is a new process, so state carries over between runs
// only in the module, the settings file and recorded files.
class tst_CtlEndToEnd : public QObject {
    Q_OBJECT

    // Fresh for every test: a module log of its own, and settings of its own.
    std::unique_ptr<CtlProcess> ctlHolder_;
    // Declared after the program holder, so if cleanup() did not run, the module would still be
    // destroyed first.
    std::unique_ptr<PtyModule> moduleHolder_;

    // The virtual module with these options, on a fresh pair.
    void startModule(const QStringList& simArgs) {
        // The row's options follow --hold. A failed start marks the test as failed, but the macro
        // returns from this helper alone and the calling test goes on.
        QVERIFY2(moduleHolder_->start(QStringList{"--hold"} + simArgs),
                 qPrintable(moduleHolder_->errorString()));
    }
    QStringList onModule(const QStringList& args) const {
        // The port goes in front of the given arguments, so these can start with further options
        // and end with the command.
        return QStringList{"--port", moduleHolder_->appEnd()} + args;
    }

private slots:
    void init() {
        // Qt Test calls this before each data row too, not just once per function, so rows cannot
        // see each other's settings or requests.
        ctlHolder_ = std::make_unique<CtlProcess>();
        moduleHolder_ = std::make_unique<PtyModule>();
    }
    void cleanup() {
        // The module is taken down before the program's holder, the reverse of the order in
        // init().
        moduleHolder_.reset();
        ctlHolder_.reset();
    }

    void readsEveryItem_data() {
        // simArgs sets up the virtual module, ctlArgs is the command line after the port, and
        // shown is the expected line without its line break.
        QTest::addColumn<QString>("simArgs");
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ch1") << "--ch1 25.3"
                             << "read ch1"
                             << "ch1 25.3 °C";
        QTest::newRow("ch2 negative") << "--ch2 -7.4"
                                      << "read ch2"
                                      << "ch2 -7.4 °C";
        // A channel without a sensor is a result, not a failed run: the line says error and the
        // exit code stays 0.
        QTest::newRow("ch2 sensor error") << "--open-channel 2"
                                          << "read ch2"
                                          << "ch2 error (sensor)";
        QTest::newRow("module-temp") << "--module-temp 31.2"
                                     << "read module-temp"
                                     << "module-temp 31.2 °C";
        QTest::newRow("offset1") << ""
                                 << "read offset1"
                                 << "offset1 0.0 °C";
        QTest::newRow("offset2") << ""
                                 << "read offset2"
                                 << "offset2 0.0 °C";
        // The module takes the sensor as its register code: 16 is hexadecimal 10, the same value
        // that "set sensor K" writes further down.
        QTest::newRow("sensor") << "--sensor 16"
                                << "read sensor"
                                << "sensor K";
        QTest::newRow("sensor RES") << "--sensor 30"
                                    << "read sensor"
                                    << "sensor RES";
        // The program asks station 1 unless told otherwise, so a module at station 9 needs -a 9 to
        // be reached.
        QTest::newRow("station") << "--address 9"
                                 << "-a 9 read station"
                                 << "station 9";
        // The rate appears twice on purpose: once for the module and once for the port as the
        // program opens it. The register read then reports it.
        QTest::newRow("baud") << "--baud 19200"
                              << "--baud 19200 read baud"
                              << "baud 19200 bit/s";
        QTest::newRow("stop") << "--stop 2"
                              << "--stop 2 read stop"
                              << "stop 2";
        // A pty runs without parity; the register keeps the configured code.
        QTest::newRow("parity") << "--parity E"
                                << "read parity"
                                << "parity even";
        QTest::newRow("id") << "--id 4711"
                            << "read id"
                            << "id 4711";
    }
    void readsEveryItem() {
        QFETCH(QString, simArgs);
        QFETCH(QString, ctlArgs);
        QFETCH(QString, shown);
        // For rows without module options SkipEmptyParts gives an empty list; a plain split would
        // hand the module one empty argument.
        startModule(simArgs.split(' ', Qt::SkipEmptyParts));
        const auto run = ctlHolder_->run(onModule(ctlArgs.split(' ')));
        QCOMPARE(run.exitCode, kExitOk);
        // The whole output is compared, so a second line or a stray note on standard output fails
        // the row.
        QCOMPARE(run.out, shown + '\n');
    }

    void readsAllByDefault() {
        startModule({});
        const auto run = ctlHolder_->run(onModule({"read"}));
        QCOMPARE(run.exitCode, kExitOk);
        // Just the first word of each line is kept: this test is about which items appear and in
        // what order, not about their values.
        QStringList names;
        for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts))
            names << line.section(' ', 0, 0);
        QCOMPARE(names, words("ch1 ch2 module-temp offset1 offset2 sensor station baud stop "
                              "parity id"));
    }

    // Each set writes, reads back what it wrote, and shows the read-back; a later read agrees.
    void setsEveryItem_data() {
        // request holds the start of the expected write frame in hex, without its CRC.
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("readArgs");
        QTest::addColumn<QString>("request");
        QTest::newRow("station") << "set station 5"
                                 << "station 5\n"
                                 << "read station"
                                 << "01 06 00 01 00 05";
        // The register takes a code, here 06, while the output shows the rate itself with its
        // unit.
        QTest::newRow("baud") << "set baud 19200"
                              << "baud 19200 bit/s\n"
                              << "read baud"
                              << "01 06 00 03 00 06";
        QTest::newRow("sensor") << "set sensor K"
                                << "sensor K\n"
                                << "read sensor"
                                << "01 06 00 07 00 10";
        // The name is accepted in lower case and shown in its listed spelling.
        QTest::newRow("sensor lower case") << "set sensor pt1000"
                                           << "sensor PT1000\n"
                                           << "read sensor"
                                           << "01 06 00 07 00 01";
        QTest::newRow("stop") << "set stop 1.5"
                              << "stop 1.5\n"
                              << "read stop"
                              << "01 06 00 08 00 01";
        QTest::newRow("parity") << "set parity odd"
                                << "parity odd\n"
                                << "read parity"
                                << "01 06 00 09 00 01";
        // -1.5 is -15 tenths, in 16-bit two's complement FFF1.
        QTest::newRow("offset1") << "set offset1 -1.5"
                                 << "offset1 -1.5 °C\n"
                                 << "read offset1"
                                 << "01 06 01 F4 FF F1";
        // The upper limit: 12.7 is 127 tenths, 007F.
        QTest::newRow("offset2") << "set offset2 12.7"
                                 << "offset2 12.7 °C\n"
                                 << "read offset2"
                                 << "01 06 01 F5 00 7F";
        // Two values give two output lines but one write frame: -12.8 is -128 tenths (FF80), the
        // lower limit, and 3 is 30 tenths (001E), shown as 3.0.
        QTest::newRow("offsets") << "set offsets -12.8 3"
                                 << "offset1 -12.8 °C\noffset2 3.0 °C\n"
                                 << "read offset1 offset2"
                                 << "01 10 01 F4 00 02 04 FF 80 00 1E";
    }
    void setsEveryItem() {
        QFETCH(QString, ctlArgs);
        QFETCH(QString, shown);
        QFETCH(QString, readArgs);
        QFETCH(QString, request);
        startModule({});
        const auto set = ctlHolder_->run(onModule(ctlArgs.split(' ')));
        QCOMPARE(set.exitCode, kExitOk);
        QCOMPARE(set.out, shown);
        // The write has to be the very first request. value(0) yields an empty string for an empty
        // log, so the check then fails with its message instead of reading past the list.
        QVERIFY2(logLines(*moduleHolder_).value(0).startsWith(request),
                 qPrintable(moduleHolder_->moduleLog()));
        // The rows for station and baud read back with the old line settings: the registers
        // already hold the new values while the module still answers at the old ones.
        const auto read = ctlHolder_->run(onModule(readArgs.split(' ')));
        QCOMPARE(read.out, shown);
    }

    // A new station applies after a restart, whose echo comes back at the old settings.
    void lineSettingsApplyAfterRestart() {
        startModule({});
        const auto set = ctlHolder_->run(onModule(words("set station 5")));
        QCOMPARE(set.exitCode, kExitOk);
        // The hint goes to standard error, so standard output keeps just the value.
        QVERIFY(set.err.contains("takes effect after"));
        const auto restart = ctlHolder_->run(onModule(words("restart")));
        QCOMPARE(restart.exitCode, kExitOk);
        QCOMPARE(restart.out, QStringLiteral("restart done\n"));
        // The restart is itself a register write, of A55A to register 0025. The log is waited for
        // rather than read once.
        QVERIFY(moduleHolder_->waitForLog("01 06 00 25 A5 5A 63 6A"));
        // An answer at station 5 is the proof that the restart applied the stored value.
        const auto read = ctlHolder_->run(onModule(words("-a 5 read station")));
        QCOMPARE(read.exitCode, kExitOk);
        QCOMPARE(read.out, QStringLiteral("station 5\n"));
    }

    void resetEchoes() {
        // The module starts at station 4 so that the return to station 1 can be seen; had it been
        // at 1 already, the last read would prove nothing.
        startModule({"--reset-window", "60000", "--address", "4"});
        const auto reset = ctlHolder_->run(onModule(words("-a 4 reset")));
        QCOMPARE(reset.exitCode, kExitOk);
        QCOMPARE(reset.out, QStringLiteral("reset done\n"));
        // Station 4, write, register 0109, value 5AA5, as the first thing the module hears.
        QVERIFY(moduleHolder_->moduleLog().startsWith("04 06 01 09 5A A5"));
        // Back at station 1.
        const auto read = ctlHolder_->run(onModule(words("read station")));
        QCOMPARE(read.out, QStringLiteral("station 1\n"));
    }

    void exitCodesFromTheLine_data() {
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("0 success") << "read ch1" << kExitOk << "";
        // A short timeout and one retry keep the wait for the silent station brief.
        QTest::newRow("1 no reply")
            << "-a 3 -t 100 -r 1 read ch1" << kExitNoReply << "no reply from station 3";
        QTest::newRow("2 usage") << "set station 0" << kExitUsage << "set station";
        // The path does not exist, so opening it fails; the settings folder of the test has no
        // entry for COM99 in the next row, and that name has to appear in the message.
        QTest::newRow("3 port") << "--port /dev/tm48-no-such-port read ch1" << kExitPort
                                << "cannot open";
        QTest::newRow("3 unmapped COM") << "--port COM99 read ch1" << kExitPort << "COM99";
    }
    void exitCodesFromTheLine() {
        QFETCH(QString, ctlArgs);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        startModule({});
        // A later --port wins over the module's.
        const auto run = ctlHolder_->run(onModule(ctlArgs.split(' ')));
        QCOMPARE(run.exitCode, exitCode);
        // An empty message is contained in any text, so the success row checks the exit code
        // alone.
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }

    // Replies no virtual module gives: an exception, a changed read-back, only bad frames.
    void exitCodesFromAPlayedModule_data() {
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // An exception reply is the function code with its top bit set, 03 becoming 83, followed
        // by the exception code 02.
        QTest::newRow("4 exception") << "read ch1" << QList<QByteArray>{withCrc("01 83 02")}
                                     << kExitException << "exception 02";
        // The echo of the write is correct, but the read-back gives 0011 (J) where 0010 (K) was
        // written. A good echo alone must not count as success.
        QTest::newRow("5 read-back differs")
            << "set sensor K"
            << QList<QByteArray>{withCrc("01 06 00 07 00 10"), withCrc("01 03 02 00 11")}
            << kExitMismatch << "read back J";
        // The right CRC for this reply is 79 C5, as verboseShowsTheFrames shows; here it is 00 00.
        // The message must speak of bad frames although the exit code is the one for no reply.
        QTest::newRow("1 bad CRC only")
            << "-t 300 read ch1" << QList<QByteArray>{QByteArray::fromHex("01030200fd0000")}
            << kExitNoReply << "bad frames";
        // Both frames arrive in one write. The program has to pass over the one from station 2 and
        // still find its own behind it.
        QTest::newRow("0 after another station's frame")
            << "read ch1"
            << QList<QByteArray>{withCrc("02 03 02 00 10") + withCrc("01 03 02 00 FD")} << kExitOk
            << "";
    }
    void exitCodesFromAPlayedModule() {
        QFETCH(QString, ctlArgs);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        PtyPair pair;
        QVERIFY(pair.isOpen());
        QProcess process;
        // Started without waiting, because the program cannot finish until playModule below has
        // answered it.
        ctlHolder_->start(process, QStringList{"--port", pair.appPath} + ctlArgs.split(' '));
        playModule(pair, replies);
        // Exit code and standard error are complete only after the process has ended.
        QVERIFY(process.waitForFinished(CtlProcess::kRunWaitMs));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void jsonParsesBack() {
        // Sensor code 17 is hexadecimal 11, shown as J below; the values without an option here
        // are the virtual module's own defaults.
        startModule({"--ch1", "25.3", "--open-channel", "2", "--sensor", "17"});
        const auto run = ctlHolder_->run(onModule(words("--json read")));
        QCOMPARE(run.exitCode, kExitOk);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        // The parser refuses text after the first document, so this also shows that the whole
        // output is a single object.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject o = doc.object();
        QCOMPARE(o.value("ch1").toDouble(), 25.3);
        // The key must be present with the value null: for a missing key QJsonObject gives an
        // undefined value, and isNull is false for that.
        QVERIFY(o.value("ch2").isNull());
        QCOMPARE(o.value("ch2_error").toString(), QStringLiteral("sensor"));
        QCOMPARE(o.value("module_temp").toDouble(), 24.5);
        QCOMPARE(o.value("offset1").toDouble(), 0.0);
        QCOMPARE(o.value("sensor").toString(), QStringLiteral("J"));
        QCOMPARE(o.value("station").toInt(), 1);
        QCOMPARE(o.value("baud").toInt(), 9600);
        QCOMPARE(o.value("stop").toDouble(), 1.0);
        QCOMPARE(o.value("parity").toString(), QStringLiteral("none"));
        // The module's default id, 4660 in decimal.
        QCOMPARE(o.value("id").toInt(), 0x1234);
    }

    void jsonCarriesTheErrorOfAFailedRead() {
        startModule({});
        // Nobody is at station 2. With --json the failure must still leave a readable object on
        // standard output, next to the exit code.
        const auto run = ctlHolder_->run(onModule(words("--json -a 2 -t 100 read ch1")));
        QCOMPARE(run.exitCode, kExitNoReply);
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QVERIFY(o.value("error").isString());
    }

    void watchRecordsCsv() {
        startModule({"--ch1", "21.5", "--open-channel", "2"});
        QTemporaryDir dir;
        const QString csv = dir.filePath("trend.csv");
        // The two outputs are independent: rows go to the CSV file while standard output carries
        // one JSON object per poll.
        const auto run = ctlHolder_->run(
            onModule({"watch", "--count", "3", "--interval", "0.1", "--csv", csv, "--json"}));
        QCOMPARE(run.exitCode, kExitOk);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(o.value("ch1").toDouble(), 21.5);
            QVERIFY(o.value("ch2").isNull());
        }
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The file begins with the UTF-8 byte order mark, then the header.
        QVERIFY(
            content.startsWith("\xEF\xBB\xBF"
                               "time,ch1_c,ch2_c,module_c,note\n"));
        const QList<QByteArray> rows = content.split('\n');
        QCOMPARE(rows.size(), 5);  // header, three rows, and the empty rest after the last
        // Just the end of each row is compared because the time in front differs. The empty field
        // between the two commas is channel 2, whose error stands in the note.
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(rows[i].endsWith(",21.5,,24.5,ch2 sensor error"), rows[i].constData());
    }

    // Ctrl+C ends the watch between polls with every row complete.
    void watchEndsCleanlyOnInterrupt() {
        startModule({});
        QTemporaryDir dir;
        const QString csv = dir.filePath("trend.csv");
        QProcess process;
        // Without --count the watch has no end of its own, so the signal below is what stops it.
        ctlHolder_->start(process, onModule({"watch", "--interval", "0.1", "--csv", csv}));
        QByteArray out;
        const QDeadlineTimer deadline(kRequestWaitMs);
        // Two finished lines show that polling is under way before the signal is sent. Each read
        // returns only what is new, so the pieces are added up.
        while (out.count('\n') < 2 && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
        }
        QVERIFY(out.count('\n') >= 2);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(kRequestWaitMs));
        // A process killed by the signal would be reported as CrashExit; NormalExit shows that the
        // program handled it and ended by itself.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), kExitOk);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // A row cut off in the middle would leave the file without a final line break. Three
        // breaks are the header and at least two rows.
        QVERIFY(content.endsWith('\n'));
        QVERIFY(content.count('\n') >= 3);
    }

    // Each format against the module: JSON Lines and line protocol on standard output, and
    // appended to a file across two runs while the people's lines go on.
    void watchFormats_data() {
        // With toFile the records go to a file and standard output keeps its readable lines;
        // without it the records are the standard output.
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("toFile");
        QTest::newRow("json") << "json" << false;
        QTest::newRow("influx") << "influx" << false;
        QTest::newRow("csv") << "csv" << false;
        QTest::newRow("json file") << "json" << true;
        QTest::newRow("influx file") << "influx" << true;
    }
    void watchFormats() {
        QFETCH(QString, format);
        QFETCH(bool, toFile);
        startModule({"--ch1", "21.5", "--open-channel", "2"});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records"));
        QStringList args{"-a",         "1",   "watch",    "--count", "2",
                         "--interval", "0.1", "--format", format};
        if (toFile) args << "--output" << path;
        QByteArray records;
        // The second run with the same file must append to the first run's records, not replace
        // them.
        for (int run = 0; run < (toFile ? 2 : 1); ++run) {
            const auto done = ctlHolder_->run(onModule(args));
            QCOMPARE(done.exitCode, kExitOk);
            if (toFile)
                QVERIFY2(done.out.contains(QLatin1String("ch1 21.5")), qPrintable(done.out));
            // This matters for the rows without a file, which run once; for the others it is
            // replaced by the file's content below.
            records = done.out.toUtf8();
        }
        if (toFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            records = file.readAll();
        }
        QVERIFY(records.endsWith('\n'));
        QList<QByteArray> lines = records.split('\n');
        // Splitting after the final line break leaves one empty piece at the end, which is not a
        // record.
        lines.removeLast();
        if (format == QLatin1String("csv")) {
            // On standard output the header starts right away, without the byte order mark that
            // the CSV file has.
            QCOMPARE(lines.takeFirst(), QByteArray("time,ch1_c,ch2_c,module_c,note"));
        }
        // Two polls per run: two records for one run, four for the two runs that share a file.
        QCOMPARE(lines.size(), toFile ? 4 : 2);
        const QByteArray port = moduleHolder_->appEnd().toUtf8();
        for (const QByteArray& line : lines) {
            if (format == QLatin1String("json")) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                QCOMPARE(o.value("ch1").toDouble(), 21.5);
                QVERIFY(o.value("ch2").isNull());
                QCOMPARE(o.value("module").toDouble(), 24.5);
                QCOMPARE(o.value("station").toInt(), 1);
                QCOMPARE(o.value("status").toString(), QStringLiteral("ch2 sensor error"));
                // Each record names the port it came from, here the path of the pty, so records of
                // several lines can be told apart.
                QCOMPARE(o.value("line").toString(), QString::fromUtf8(port));
            } else if (format == QLatin1String("influx")) {
                // Line protocol separates tags, fields and time by spaces, and no value here
                // contains one, so three parts are expected.
                const QList<QByteArray> parts = line.split(' ');
                QCOMPARE(parts.size(), 3);
                QCOMPARE(parts[0], "tm48,line=" + port + ",station=1");
                // The failed channel 2 has no field at all, where JSON gives null and CSV an empty
                // column.
                QCOMPARE(parts[1], QByteArray("ch1=21.5,module=24.5"));
                // The time is in nanoseconds; divided by a million it is milliseconds, and it must
                // lie within a minute of the test's clock.
                const qint64 ms = parts[2].toLongLong() / 1'000'000;
                QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - ms) < 60'000);
            } else {
                QVERIFY2(line.endsWith(",21.5,,24.5,ch2 sensor error"), line.constData());
            }
        }
    }

    // A station that does not answer: json says why on every poll, influx records no point.
    void watchFormatsOfASilentStation() {
        startModule({});
        // Both formats run against the same module, which is at station 1, so station 9 stays
        // silent in each poll.
        for (const char* format : {"json", "influx"}) {
            const auto run =
                ctlHolder_->run(onModule({"-a", "9", "-t", "50", "watch", "--count", "2",
                                          "--interval", "0.05", "--format", format}));
            // When no poll got an answer the watch ends with the exit code for no reply, even
            // though it made all its polls.
            QCOMPARE(run.exitCode, kExitNoReply);
            const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
            if (QLatin1String(format) == QLatin1String("influx")) {
                // A point needs at least one field, and a poll without an answer has none to give.
                QVERIFY2(lines.isEmpty(), qPrintable(run.out));
                continue;
            }
            // JSON keeps one line per poll, so a gap in the data can be seen together with its
            // reason.
            QCOMPARE(lines.size(), 2);
            for (const QString& line : lines) {
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
                QCOMPARE(o.value("status").toString(), QStringLiteral("no reply"));
                QVERIFY(o.value("ch1").isNull());
                QCOMPARE(o.value("station").toInt(), 9);
            }
        }
    }

    void busFindsExactlyTheStations() {
        // The ids count up from 100 in the order of the list, not by station number: station 7 is
        // third and gets 102.
        startModule({"--stations", "1,2,7", "--id", "100"});
        // The search ends at station 12, and the short wait per station keeps the silent ones from
        // slowing the test.
        const auto run = ctlHolder_->run(onModule(words("--json bus --to 12 --wait 60")));
        QCOMPARE(run.exitCode, kExitOk);
        QList<int> stations;
        QList<int> ids;
        for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            stations << o.value("station").toInt();
            ids << o.value("id").toInt();
            QCOMPARE(o.value("sensor").toString(), QStringLiteral("PT100"));
        }
        // Comparing the whole list also shows that silent stations produce no line and that the
        // order is ascending.
        QCOMPARE(stations, (QList<int>{1, 2, 7}));
        QCOMPARE(ids, (QList<int>{100, 101, 102}));
    }

    void busWithNobodyIsNoReply() {
        // The module sits outside the searched range of 1 to 3, so it is running but is not asked.
        startModule({"--address", "20"});
        const auto run = ctlHolder_->run(onModule(words("bus --from 1 --to 3 --wait 30")));
        QCOMPARE(run.exitCode, kExitNoReply);
        QVERIFY(run.out.isEmpty());
    }

    // The window's auto-find through the window's port table; then the window's saved port and
    // rate are the defaults.
    void findsAModuleAt19200OnAMappedPort() {
        startModule({"--baud", "19200"});
        {
            // The block ends before the program starts, which makes sure the settings are in the
            // file by then.
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            mapOnly(settings, 3, moduleHolder_->appEnd());
        }
        // Run without onModule: find takes its ports from the window's table and refuses a port on
        // the command line.
        const auto find = ctlHolder_->run(words("find"));
        QCOMPARE(find.exitCode, kExitOk);
        QCOMPARE(find.out, QStringLiteral("COM3  %1  19200\n").arg(moduleHolder_->appEnd()));
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            settings.setValue("Config/ComPort", "0");   // the first port that opens: COM3
            settings.setValue("Config/Baudrate", "6");  // 19200
        }
        // Neither port nor rate is given, so both have to come from the settings just saved.
        const auto read = ctlHolder_->run(words("read ch1"));
        QCOMPARE(read.exitCode, kExitOk);
        QCOMPARE(read.out, QStringLiteral("ch1 25.3 °C\n"));
        // The COM name is accepted in lower case.
        const auto byName = ctlHolder_->run(words("--port com3 --baud 19200 read station"));
        QCOMPARE(byName.out, QStringLiteral("station 1\n"));
    }

    // The window saved the port by name beside its list position: that port is opened, not the
    // one at the position; when it is gone the run stops and says so, never taking another.
    void defaultPortIsTheSavedName() {
        startModule({});
        QTemporaryDir dir;
        const QString other = dir.filePath(QStringLiteral("other"));
        // The link gives the same module a second path, so both COM1 and COM3 would answer. A good
        // reading therefore cannot show which port was used; the message checked below can.
        QVERIFY(QFile::link(moduleHolder_->appEnd(), other));
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            settings.setValue("Ports/COM1", other);  // the same module, at position 0
            settings.setValue("Ports/COM3", moduleHolder_->appEnd());
            // A path that does not exist, used later as the saved port that has gone.
            settings.setValue("Ports/COM5", dir.filePath(QStringLiteral("gone")));
            settings.setValue("Ports/Defaults", false);
            settings.setValue("Config/ComPort", "0");
            settings.setValue("Config/Baudrate", "5");  // 9600
            // Name and position disagree on purpose: position 0 is COM1, the name says COM3.
            settings.setValue("Config/ComPortName", "COM3");
        }
        const auto byName = ctlHolder_->run(words("read ch1"));
        QVERIFY2(byName.exitCode == kExitOk, qPrintable(byName.err));
        // A station that does not answer, so that the message names the port it used.
        const auto named = ctlHolder_->run(words("-a 99 -t 50 read ch1"));
        QVERIFY2(named.err.contains(QLatin1String("on COM3")), qPrintable(named.err));
        // Its QSettings object is destroyed when the lambda returns, so the new name is in the
        // file before the next run.
        const auto gone = [&] {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            settings.setValue("Config/ComPortName", "COM5");
        };
        gone();
        const auto run = ctlHolder_->run(words("read ch1"));
        // COM1 and COM3 still work at this point, so a failure here shows that the program did not
        // fall back to one of them.
        QCOMPARE(run.exitCode, kExitPort);
        QVERIFY2(run.err.contains(QLatin1String("COM5")) &&
                     run.err.contains(QLatin1String("no longer there")),
                 qPrintable(run.err));
    }

    // A module behind a serial device server, named on the command line or mapped to a COM
    // number, in both of the server's modes. The line settings are taken and change nothing.
    void readsAndSetsOverTheNetwork_data() {
        // The mode travels as an int and is cast back where the module is started, since a test
        // column needs a type Qt can store.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QString>("lineArgs");
        QTest::newRow("modbus-tcp") << int(NetModule::Mode::ModbusTcp) << false << "";
        QTest::newRow("modbus-tcp as COM7") << int(NetModule::Mode::ModbusTcp) << true << "";
        // Settings that would not fit a serial module at its defaults; over the network the same
        // commands must succeed with them.
        QTest::newRow("tcp") << int(NetModule::Mode::RtuOverTcp) << false
                             << "--baud 300 --parity even --stop 2";
        QTest::newRow("tcp as COM7") << int(NetModule::Mode::RtuOverTcp) << true << "";
    }
    void readsAndSetsOverTheNetwork() {
        QFETCH(int, mode);
        QFETCH(bool, mapped);
        QFETCH(QString, lineArgs);
        NetModule module;
        QVERIFY2(module.start(NetModule::Mode(mode), {"--hold"}), qPrintable(module.errorString()));
        if (mapped) {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            // The COM number leads to the network address itself, in the same table that otherwise
            // holds device paths.
            mapOnly(settings, 7, module.entry());
        }
        // From here on both variants run the same commands; only the way the port is named
        // differs.
        const QStringList port{"--port", mapped ? QStringLiteral("COM7") : module.entry()};
        const QStringList line = lineArgs.split(' ', Qt::SkipEmptyParts);
        const auto read = ctlHolder_->run(port + line + words("read ch1"));
        QCOMPARE(read.exitCode, kExitOk);
        QCOMPARE(read.out, QStringLiteral("ch1 25.3 °C\n"));
        // -v adds the frames to standard error, so the reply can be checked there while standard
        // output stays as usual.
        const auto set = ctlHolder_->run(port + line + words("-v set offset1 -1.5"));
        QCOMPARE(set.exitCode, kExitOk);
        QCOMPARE(set.out, QStringLiteral("offset1 -1.5 °C\n"));
        // What the frames look like above the serial layer: RTU with its CRC in both modes.
        QVERIFY2(set.err.contains(QStringLiteral("received: 01 06 01 F4 FF F1")),
                 qPrintable(set.err));
        // A new process without the line options: the value was kept by the module, not remembered
        // by the program.
        const auto readBack = ctlHolder_->run(port + words("read offset1"));
        QCOMPARE(readBack.out, QStringLiteral("offset1 -1.5 °C\n"));
    }

    // The window's auto-find reaches a gateway mapped to a COM number too: a transparent one
    // answers at the first rate tried, which gets the credit, as in the window.
    void findsAModuleBehindAMappedNetworkPort_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("modbus-tcp") << int(NetModule::Mode::ModbusTcp);
        QTest::newRow("tcp") << int(NetModule::Mode::RtuOverTcp);
    }
    void findsAModuleBehindAMappedNetworkPort() {
        QFETCH(int, mode);
        NetModule module;
        QVERIFY2(module.start(NetModule::Mode(mode), {"--hold"}), qPrintable(module.errorString()));
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            mapOnly(settings, 4, module.entry());
        }
        const auto find = ctlHolder_->run(words("find"));
        QCOMPARE(find.exitCode, kExitOk);
        QCOMPARE(find.out, QStringLiteral("COM4  %1  300\n").arg(module.entry()));
        // And the window's saved choice of it is the default port.
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            // Position 0 is COM4, the one port in the table. The saved rate is 19200 although find
            // reported 300, which makes no difference over the network.
            settings.setValue("Config/ComPort", "0");
            settings.setValue("Config/Baudrate", "6");
        }
        const auto read = ctlHolder_->run(words("read ch1"));
        QCOMPARE(read.exitCode, kExitOk);
        QCOMPARE(read.out, QStringLiteral("ch1 25.3 °C\n"));
    }

    // Nobody listens: the port cannot be opened, and the message says why.
    void refusedConnectionIsAPortThatCannotOpen_data() {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("modbus-tcp") << "modbus-tcp";
        QTest::newRow("tcp") << "tcp";
    }
    void refusedConnectionIsAPortThatCannotOpen() {
        QFETCH(QString, scheme);
        // The address names a port that was just released, so the connection is refused at once
        // instead of running into a timeout.
        const QString entry = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closedPort());
        const auto run = ctlHolder_->run(QStringList{"--port", entry} + words("read ch1"));
        QCOMPARE(run.exitCode, kExitPort);
        // The reason comes in the words of the system or library, whose capitals may differ, so
        // case is ignored.
        QVERIFY2(run.err.contains(entry) && run.err.contains("refused", Qt::CaseInsensitive),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // A network form that does not parse is named, and nothing is tried.
    void unparseableNetworkPortIsNamed() {
        const auto run = ctlHolder_->run(words("--port tcp://nohost read ch1"));
        // A usage error, not a port error: the address has no port number, so it fails while the
        // command line is read.
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains("tcp://nohost"), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // Only the mapped ports exist here; the list comes through the window's port table.
    void listsThePortsThatOpen() {
        startModule({});
        // An address with nobody listening, to show that listing does not try to connect.
        const QString gateway = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(closedPort());
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            mapOnly(settings, 5, moduleHolder_->appEnd());
            // A mapped device that does not exist; it must be missing from both lists below.
            settings.setValue("Ports/COM6", "/dev/tm48-no-such-port");
            // A gateway is listed without connecting: an offline one can still be named.
            settings.setValue("Ports/COM9", gateway);
        }
        const auto run = ctlHolder_->run(words("ports"));
        QCOMPARE(run.exitCode, kExitOk);
        QCOMPARE(run.out,
                 QStringLiteral("COM5  %1\nCOM9  %2\n").arg(moduleHolder_->appEnd(), gateway));
        const auto json = ctlHolder_->run(words("--json ports"));
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        // The JSON list leaves out COM6 just as the text list does.
        QCOMPARE(o.value("ports").toArray().size(), 2);
        const QJsonObject first = o.value("ports").toArray().at(0).toObject();
        QCOMPARE(first.value("port").toString(), QStringLiteral("COM5"));
        QCOMPARE(first.value("device").toString(), moduleHolder_->appEnd());
        // A pty is no adapter the system names: the keys are there, empty.
        QVERIFY(first.contains("adapter") && first.value("adapter").isNull());
        QVERIFY(first.contains("hardware_id") && first.value("hardware_id").isNull());
    }

    // A device path is taken as written, relative to the working directory; a bare device name
    // is refused with a hint, and a path that cannot be opened is named in full.
    void devicePathIsTakenAsWritten() {
        startModule({});
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run1")));
        // The link gives the module's pty a name below the temporary directory, so it can be
        // reached by a relative path.
        QVERIFY(QFile::link(moduleHolder_->appEnd(), dir.filePath(QStringLiteral("run1/app"))));
        // Sets the directory of the child process; the test's own working directory stays as it
        // is.
        ctlHolder_->setWorkingDirectory(dir.path());
        const auto relative = ctlHolder_->run(words("-p run1/app read ch1"));
        QVERIFY2(relative.exitCode == kExitOk, qPrintable(relative.err));
        QCOMPARE(relative.out, QStringLiteral("ch1 25.3 °C\n"));
        const auto bare = ctlHolder_->run(words("-p ttyS0 read ch1"));
        // A bare name is a mistake in the command line, exit code 2, while a path that is well
        // formed but leads nowhere is a port error, exit code 3.
        QCOMPARE(bare.exitCode, kExitUsage);
        QVERIFY2(bare.err.contains(QLatin1String("/dev/ttyS0")), qPrintable(bare.err));
        const auto missing = ctlHolder_->run(words("-p run1/none read ch1"));
        QCOMPARE(missing.exitCode, kExitPort);
        // The relative path was given, the absolute one has to be in the message.
        QVERIFY2(missing.err.contains(dir.filePath(QStringLiteral("run1/none"))),
                 qPrintable(missing.err));
    }

    // The turnaround works on a real line; RS-485 mode where the driver has none (a pty) is
    // refused with the reason, never ignored; a network port has no line of ours to drive.
    void lineDirectionOptions() {
        startModule({});
        // Success is what counts here; the length of the pause is not measured.
        const auto turnaround = ctlHolder_->run(onModule(words("--turnaround 30 read ch1 ch2")));
        QVERIFY2(turnaround.exitCode == kExitOk, qPrintable(turnaround.err));
        const auto rs485 = ctlHolder_->run(onModule(words("--rs485 read ch1")));
        // The command line itself is fine, it is the port that cannot do it, hence the port code.
        QCOMPARE(rs485.exitCode, kExitPort);
        QVERIFY2(rs485.err.contains(QLatin1String("RS-485")), qPrintable(rs485.err));
        const auto network = ctlHolder_->run(words("-p tcp://127.0.0.1:1 --rs485 read ch1"));
        // Nothing listens at that address, yet the result is a usage error and not a port error:
        // the combination is refused before a connection is tried.
        QCOMPARE(network.exitCode, kExitUsage);
    }

    // The window's [Line] settings are the defaults where the settings are read (a COMn port):
    // a saved RS-485 mode the pty's driver lacks is told about and the read goes on, as in the
    // window; the command line's own --rs485 still refuses, and without a COMn port (settings
    // not read) nothing of [Line] counts.
    void lineSettingsAreTheDefaults() {
        startModule({});
        {
            QSettings settings(ctlHolder_->windowSettingsPath(), QSettings::IniFormat);
            mapOnly(settings, 3, moduleHolder_->appEnd());
            // A pty's driver cannot switch to RS-485 mode, so this saved wish cannot be met.
            settings.setValue("Line/RS485", "true");
            settings.setValue("Line/TurnaroundMs", "20");
        }
        const auto saved = ctlHolder_->run(words("-p COM3 read ch1"));
        QVERIFY2(saved.exitCode == kExitOk, qPrintable(saved.err));
        QCOMPARE(saved.out, QStringLiteral("ch1 25.3 °C\n"));
        // The message names section and key, so the reader knows which saved setting was not
        // applied.
        QVERIFY2(saved.err.contains(QLatin1String("[Line] RS485")), qPrintable(saved.err));
        const auto given = ctlHolder_->run(words("-p COM3 --rs485 read ch1"));
        // The same port and the same missing ability, but asked for on the command line: this time
        // the run stops.
        QCOMPARE(given.exitCode, kExitPort);
        // The settings file still holds the RS485 entry; here a device path and a rate are both
        // given, and the entry must have no effect.
        const auto unread = ctlHolder_->run(onModule(words("-b 9600 read ch1")));
        QVERIFY2(unread.exitCode == kExitOk, qPrintable(unread.err));
        QVERIFY2(!unread.err.contains(QLatin1String("RS485")), qPrintable(unread.err));
    }

    // `tm48ctl COMMAND --help` is that command's help; without a command, the whole help.
    void helpPerCommand() {
        const auto read = ctlHolder_->run(words("read --help"));
        QCOMPARE(read.exitCode, kExitOk);
        QVERIFY2(read.out.startsWith(QLatin1String("Usage: tm48ctl [OPTIONS] read [WHAT...]")),
                 qPrintable(read.out));
        // The section on exit codes belongs to the whole help, so its absence tells the two texts
        // apart.
        QVERIFY(!read.out.contains(QLatin1String("Exit codes")));
        // --help works in front of the command as well as behind it.
        const auto bus = ctlHolder_->run(words("--help bus"));
        QVERIFY2(bus.out.contains(QLatin1String("0A or 0B")), qPrintable(bus.out));
        const auto all = ctlHolder_->run(words("--help"));
        QVERIFY(all.out.contains(QLatin1String("Exit codes")));
    }

    // Mistakes on the command line that used to pass in silence are refused, nothing sent.
    void refusesWhatWouldBeIgnoredOrLost_data() {
        // errWord is a part of the message that names the actual mistake, so a refusal for some
        // other reason does not pass.
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("errWord");
        QTest::newRow("offset between tenths") << "set offset1 0.05"
                                               << "tenths";
        QTest::newRow("find with a port") << "-p COM2 find"
                                          << "line options";
        QTest::newRow("ports with a rate") << "-b 19200 ports"
                                           << "line options";
        QTest::newRow("bus with a station") << "-a 3 bus"
                                            << "every station";
        // Station 0 addresses every module on a Modbus line at once, so a write to it must be
        // asked for with its own option.
        QTest::newRow("station 0 write") << "-a 0 set sensor K"
                                         << "--broadcast";
        // A device node that exists and can be opened but is no regular file, so a recording
        // cannot be kept in it.
        QTest::newRow("csv on a device") << "watch --csv /dev/full"
                                         << "not a regular file";
    }
    void refusesWhatWouldBeIgnoredOrLost() {
        QFETCH(QString, args);
        QFETCH(QString, errWord);
        startModule({});
        const auto run = ctlHolder_->run(onModule(args.split(' ')));
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains(errWord), qPrintable(run.err));
        // 06 is the function code of a single register write; the refused commands must leave none
        // in the log.
        QVERIFY(!logLines(*moduleHolder_).join('\n').contains(QLatin1String("06")));
    }

    // watch appends only to a recording of its own that ends on a whole row.
    void csvRefusesAForeignFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("foreign header") << QByteArray("a,b,c\n1,2,3\n") << kExitUsage;
        // The header is right but the last row breaks off after 2026; appending would join a new
        // row to that remainder.
        QTest::newRow("no final newline")
            << QByteArray("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n2026") << kExitUsage;
        QTest::newRow("ours") << QByteArray("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n")
                              << kExitOk;
        // An existing file without any content is accepted like a new one.
        QTest::newRow("empty") << QByteArray() << kExitOk;
    }
    void csvRefusesAForeignFile() {
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        startModule({});
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("t.csv"));
        {
            // The block closes the file, so its content is written out before the program opens
            // it.
            QFile file(csv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto run = ctlHolder_->run(onModule({"watch", "--count", "1", "--csv", csv}));
        QCOMPARE(run.exitCode, exitCode);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A refused file must be left byte for byte as it was. For the accepted ones the exit code
        // is enough, since the run adds to them.
        if (exitCode != kExitOk) QCOMPARE(file.readAll(), content);
    }

    // Every frame in hex on standard error, labelled "sent" and "received"; the
    // output itself stays as it is.
    void verboseShowsTheFrames() {
        startModule({});
        const auto run = ctlHolder_->run(onModule(words("-v read ch1")));
        QCOMPARE(run.out, QStringLiteral("ch1 25.3 °C\n"));
        // The request asks station 1 for one register from 0028; the reply carries two bytes, 00FD
        // = 253 tenths, shown as 25.3. Comparing all of standard error also shows that one request
        // was enough.
        QCOMPARE(run.err, QStringLiteral("sent: 01 03 00 28 00 01 04 02\n"
                                         "received: 01 03 02 00 FD 79 C5\n"));
    }

    // A command line that cannot be taken names the argument and what it accepts, and sends
    // nothing.
    void inputErrorsSendNothing_data() {
        // named is the word the message has to contain: the wrong argument itself, or the values
        // accepted in its place.
        QTest::addColumn<QString>("ctlArgs");
        QTest::addColumn<QString>("named");
        // Nothing follows the port option, so the message must ask for a command.
        QTest::newRow("no command") << ""
                                    << "COMMAND";
        QTest::newRow("unknown command") << "frobnicate"
                                         << "frobnicate";
        QTest::newRow("unknown option") << "--bogus read"
                                        << "--bogus";
        QTest::newRow("read item") << "read ch3"
                                   << "ch3";
        QTest::newRow("set nothing") << "set"
                                     << "WHAT";
        QTest::newRow("set item") << "set colour red"
                                  << "colour";
        QTest::newRow("set no value") << "set sensor"
                                      << "set sensor";
        QTest::newRow("set two values") << "set sensor K J"
                                        << "set sensor";
        QTest::newRow("station 0") << "set station 0"
                                   << "1 to 247";
        QTest::newRow("station 248") << "set station 248"
                                     << "1 to 247";
        QTest::newRow("station text") << "set station five"
                                      << "five";
        QTest::newRow("baud 43000") << "set baud 43000"
                                    << "set baud";
        // The last listed rate is looked for, which shows that the message offers the rates that
        // can be used.
        QTest::newRow("baud odd") << "set baud 12345"
                                  << "115200";
        QTest::newRow("sensor") << "set sensor PT99"
                                << "PT100";
        QTest::newRow("stop") << "set stop 3"
                              << "1 1.5 2";
        QTest::newRow("parity") << "set parity mark"
                                << "none odd even";
        QTest::newRow("offset high") << "set offset1 12.8"
                                     << "-12.8 to 12.7";
        QTest::newRow("offset low") << "set offset2 -12.9"
                                    << "-12.8 to 12.7";
        QTest::newRow("offset text") << "set offset1 warm"
                                     << "warm";
        QTest::newRow("offsets one") << "set offsets 1"
                                     << "2 values";
        QTest::newRow("offsets Y") << "set offsets 1 13"
                                   << "offsets Y";
        // The option allows 0 to 255, a wider range than the 1 to 247 that "set station" stores in
        // the module.
        QTest::newRow("--station") << "--station 256 read"
                                   << "0 to 255";
        QTest::newRow("--baud") << "--baud 1234 read"
                                << "--baud";
        QTest::newRow("--parity") << "--parity mark read"
                                  << "--parity";
        // 1.5 stop bits can be written to the module with "set stop 1.5", but the program's own
        // line does not take them.
        QTest::newRow("--stop") << "--stop 1.5 read"
                                << "--stop";
        QTest::newRow("--timeout") << "--timeout 0 read"
                                   << "--timeout";
        QTest::newRow("--retries") << "--retries many read"
                                   << "--retries";
        // The option comes last and so has no value; the --port put in front by the test does not
        // make up for it.
        QTest::newRow("--port empty") << "read --port"
                                      << "--port";
        QTest::newRow("--count 0") << "watch --count 0"
                                   << "--count";
        QTest::newRow("--interval") << "watch --interval 0"
                                    << "--interval";
        QTest::newRow("--count with read") << "read --count 3"
                                           << "only for the command watch";
        // Each number is acceptable alone; it is the empty range from 10 to 5 that is refused.
        QTest::newRow("--from above --to") << "bus --from 10 --to 5"
                                           << "--from";
        QTest::newRow("--from 0") << "bus --from 0"
                                  << "--from";
        QTest::newRow("reset argument") << "reset now"
                                        << "now";
        // --json is a switch, so a value attached to it is an error and is not quietly dropped.
        QTest::newRow("--json value") << "--json=yes read"
                                      << "--json";
    }
    void inputErrorsSendNothing() {
        QFETCH(QString, ctlArgs);
        QFETCH(QString, named);
        startModule({});
        // SkipEmptyParts matters for the row without a command, which would otherwise pass one
        // empty argument.
        const auto run = ctlHolder_->run(QStringList{"--port", moduleHolder_->appEnd()} +
                                         ctlArgs.split(' ', Qt::SkipEmptyParts));
        QCOMPARE(run.exitCode, kExitUsage);
        QVERIFY2(run.err.contains(named), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // The next good request is the first thing the module ever heard.
        QCOMPARE(ctlHolder_->run(onModule(words("read id"))).exitCode, kExitOk);
        // Comparing the whole log with this single read of register 0021 covers the refused run as
        // well: a request sent by it would stand in front. The good read also proves that the
        // module was listening.
        QCOMPARE(logLines(*moduleHolder_), QStringList{"01 03 00 21 00 01 D4 00"});
    }
};

// A static object, constructed while the test program starts; the test class reaches it through
// the template argument alone.
static TestRegistration<tst_CtlEndToEnd> registration;

#include "tst_CtlEndToEnd.moc"
