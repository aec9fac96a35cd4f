// The files tm48ctl writes (watch's recording, save's profile, inventory's table) are made or
// replaced only by a run that has something to put in them: a port that does not open or a
// module that does not answer leaves a file that was there as it was and makes none.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "CtlProcess.h"
#include "PtyModule.h"
#include "TestRegistry.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoReply = 1;
constexpr int kExitPort = 3;

const QByteArray kCsvRecording = QByteArray(
    "\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n"
    "2026-01-02 03:04:05.006,1.0,2.0,3.0,\n");
const QByteArray kJsonRecording =
    QByteArray(R"({"time":"2026-01-02 03:04:05.006","station":1,"ch1_c":1.0})") + '\n';
const QByteArray kEarlierProfile = QByteArray(R"({"format": 1, "sensor": "J"})") + '\n';
const QByteArray kEarlierTable = QByteArray(
    "rate,station,id,sensor,baud,stop,parity,note\n"
    ",9,1,K,9600,1,none,\n");

// How a run that worked leaves the file.
enum class Written { Appended, Replaced };

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The command line with FILE standing for the file's path.
QStringList argsWith(const QString& args, const QString& path) {
    QStringList list = args.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    list.replaceInStrings(QStringLiteral("FILE"), path);
    return list;
}

}  // namespace

class tst_OutputFiles : public QObject {
    Q_OBJECT

    CtlProcess ctl_;

    // Every command that names a file to write, with an earlier file of the kind it writes, and
    // what a run that works does with that file.
    static void commands() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<int>("written");
        const auto appended = int(Written::Appended);
        const auto replaced = int(Written::Replaced);
        QTest::newRow("watch --csv")
            << "watch --count 1 --interval 0.1 --csv FILE" << kCsvRecording << appended;
        QTest::newRow("watch --output csv")
            << "watch --count 1 --interval 0.1 --output FILE" << kCsvRecording << appended;
        QTest::newRow("watch --output json")
            << "watch --count 1 --interval 0.1 --format json --output FILE" << kJsonRecording
            << appended;
        QTest::newRow("watch -a list --output json")
            << "-a 1,2 watch --count 1 --interval 0.1 --format json --output FILE" << kJsonRecording
            << appended;
        QTest::newRow("save") << "save FILE" << kEarlierProfile << replaced;
        QTest::newRow("inventory --csv")
            << "inventory --to 2 --csv FILE" << kEarlierTable << replaced;
        QTest::newRow("inventory --rates --csv")
            << "inventory --rates 9600,19200 --to 2 --csv FILE" << kEarlierTable << replaced;
    }

private slots:
    void portThatDoesNotOpenKeepsTheFile_data() { commands(); }
    // A missing device: the run ends before the line is there, the file with it.
    void portThatDoesNotOpenKeepsTheFile() {
        QFETCH(QString, args);
        QFETCH(QByteArray, earlier);
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("no-such-port"));
        const QString kept = dir.filePath(QStringLiteral("kept"));
        QVERIFY(writeFile(kept, earlier));
        const auto run = ctl_.run(QStringList{"--port", port} + argsWith(args, kept));
        QCOMPARE(run.exitCode, kExitPort);
        QVERIFY2(run.err.contains(port), qPrintable(run.err));
        QCOMPARE(readAll(kept), earlier);

        const QString absent = dir.filePath(QStringLiteral("absent"));
        const auto again = ctl_.run(QStringList{"--port", port} + argsWith(args, absent));
        QCOMPARE(again.exitCode, kExitPort);
        QVERIFY2(!QFileInfo::exists(absent), qPrintable(args));
    }

    void portThatOpensWritesTheFile_data() { commands(); }
    // The same command on the module writes the file as it always did: a recording goes on
    // after the earlier rows, a profile and a table take the earlier file's place.
    void portThatOpensWritesTheFile() {
        QFETCH(QString, args);
        QFETCH(QByteArray, earlier);
        QFETCH(int, written);
        PtyModule module;
        QVERIFY2(module.start({"--hold", "--stations", "1,2"}), qPrintable(module.errorString()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        QVERIFY(writeFile(path, earlier));
        const auto run = ctl_.run(QStringList{"--port", module.appEnd()} + argsWith(args, path));
        QVERIFY2(run.exitCode == kExitOk, qPrintable(run.err));
        const QByteArray now = readAll(path);
        if (Written(written) == Written::Appended) {
            QVERIFY2(now.startsWith(earlier) && now.size() > earlier.size(), now.constData());
            QVERIFY(now.endsWith('\n'));
        } else {
            QVERIFY2(now != earlier && !now.isEmpty(), now.constData());
        }

        // A new file is made, header first where the kind has one.
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        QCOMPARE(ctl_.run(QStringList{"--port", module.appEnd()} + argsWith(args, fresh)).exitCode,
                 kExitOk);
        const QByteArray made = readAll(fresh);
        QVERIFY(!made.isEmpty());
        if (earlier.startsWith("\xEF\xBB\xBF")) QVERIFY(made.startsWith(earlier.left(10)));
    }

    // The port opens but nobody answers: a profile or a table that has nothing to hold is not
    // written over, nor made.
    void silentModuleKeepsTheFile_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("earlier");
        QTest::newRow("save") << "-a 9 -t 100 save FILE" << kEarlierProfile;
        QTest::newRow("inventory --csv") << "inventory --from 5 --to 6 --csv FILE" << kEarlierTable;
        QTest::newRow("inventory --rates --csv")
            << "inventory --rates 9600,19200 --from 5 --to 6 --csv FILE" << kEarlierTable;
    }
    void silentModuleKeepsTheFile() {
        QFETCH(QString, args);
        QFETCH(QByteArray, earlier);
        PtyModule module;
        QVERIFY2(module.start({"--hold"}), qPrintable(module.errorString()));
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept"));
        QVERIFY(writeFile(kept, earlier));
        const auto run = ctl_.run(QStringList{"--port", module.appEnd()} + argsWith(args, kept));
        QCOMPARE(run.exitCode, kExitNoReply);
        QCOMPARE(readAll(kept), earlier);
        const QString absent = dir.filePath(QStringLiteral("absent"));
        QCOMPARE(ctl_.run(QStringList{"--port", module.appEnd()} + argsWith(args, absent)).exitCode,
                 kExitNoReply);
        QVERIFY(!QFileInfo::exists(absent));
    }
};

static TestRegistration<tst_OutputFiles> registration;

#include "tst_OutputFiles.moc"
