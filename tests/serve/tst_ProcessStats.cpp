// The process_* figures read from procfs: from a procfs laid out by the test, and from this
// process's own.
#include <sys/resource.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ProcessStats.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

// True only if every byte was written. The file is closed on return, so a reader that follows
// finds it complete. The directory has to exist already.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

}  // namespace

// The constructor's argument stands in for the root of procfs, so a test can lay out files whose
// figures it knows; without an argument the process reads about itself.
class tst_ProcessStats : public QObject {
    Q_OBJECT
private slots:
    void readsALaidOutProcfs() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("self/fd"));
        // A command with a space and a parenthesis of its own; then the fields from the state.
        QByteArray stat = "4242 (tm48 (x)) S 1 4242 4242 0 -1 4194304 100 0 0 0 ";
        // The two times are added up: 250 + 150 = 400 ticks, which is 4 s where a second has 100
        // ticks.
        stat += "250 150 0 0 20 0 3 0 ";  // utime 250, stime 150 ticks; ...; starttime below
        // Counted from boot, so it needs btime from the other stat file to become a point in time.
        stat += "1000 ";                  // starttime in ticks after boot
        stat += "123456789 2048 ";        // vsize bytes, rss pages
        stat += "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
        QVERIFY(writeFile(root.filePath("self/stat"), stat));
        // btime stands between other lines, so it has to be found by its name and not by its
        // place.
        QVERIFY(writeFile(root.filePath("stat"), "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n"));
        QVERIFY(writeFile(
            root.filePath("self/limits"),
            "Limit                     Soft Limit           Hard Limit           Units\n"
            "Max cpu time              unlimited            unlimited            seconds\n"
            "Max open files            1024                 524288               files\n"));
        // The numbers have a gap, so counting the entries gives 4 while taking the highest number
        // would not.
        for (const char* fd : {"0", "1", "2", "7"})
            QVERIFY(writeFile(root.filePath(QStringLiteral("self/fd/") + fd), {}));

        const auto sample = ProcessStats(root.path()).read();
        QVERIFY(sample);
        // Ticks per second and the page size are asked of the system, so the expected figures hold
        // on machines where they differ.
        const double ticks = double(sysconf(_SC_CLK_TCK));
        QCOMPARE(sample->cpuSeconds, 400 / ticks);
        QCOMPARE(sample->virtualBytes, 123456789);
        QCOMPARE(sample->residentBytes, 2048 * std::int64_t(sysconf(_SC_PAGESIZE)));
        QCOMPARE(sample->startTimeSeconds, 1700000000 + 1000 / ticks);
        QCOMPARE(sample->openFds, 4);
        // The soft limit, not the 524288 of the hard one beside it.
        QCOMPARE(sample->maxFds, 1024);
    }

    void aMissingOrGarbledStatIsNoSample_data() {
        QTest::addColumn<QByteArray>("stat");
        // An empty text stands for no file: the test then does not write self/stat at all.
        QTest::newRow("missing") << QByteArray();
        // Without parentheses the end of the command cannot be found, and the places of the fields
        // are counted from there.
        QTest::newRow("no command") << QByteArray("4242 S 1 2 3");
        QTest::newRow("too short") << QByteArray("4242 (x) S 1 2 3");
    }
    void aMissingOrGarbledStatIsNoSample() {
        QFETCH(QByteArray, stat);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("self"));
        // btime is there in each row, so self/stat is the only reason for having no sample.
        QVERIFY(writeFile(root.filePath("stat"), "btime 1700000000\n"));
        if (!stat.isEmpty()) QVERIFY(writeFile(root.filePath("self/stat"), stat));
        QVERIFY(!ProcessStats(root.path()).read());
    }

    void readsThisProcess() {
        const auto sample = ProcessStats().read();
        QVERIFY(sample);
        QVERIFY(sample->cpuSeconds > 0);
        QVERIFY(sample->residentBytes > 0);
        QVERIFY(sample->virtualBytes >= sample->residentBytes);
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        // Started before now, and lately (the clock's ticks may round).
        constexpr double kTickSlackS = 1.0;
        constexpr double kTestRunS = 3600;
        QVERIFY(sample->startTimeSeconds <= now + kTickSlackS);
        QVERIFY(sample->startTimeSeconds > now - kTestRunS);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // rlim_cur is the soft limit, the same one that the laid-out limits file is read for.
        QCOMPARE(sample->maxFds, std::int64_t(limit.rlim_cur));
        // Our three standard streams at least, and every descriptor we open shows.
        QVERIFY(sample->openFds >= 3);
        QFile extra(QDir::temp().filePath("tst_ProcessStats.fd"));
        QVERIFY(extra.open(QIODevice::WriteOnly));
        // The file is still open at this second reading. Descriptors the reading itself might hold
        // would be in both figures alike, so the difference is this one file.
        QCOMPARE(ProcessStats().read()->openFds, *sample->openFds + 1);
        // Closes the file before deleting it, so nothing is left in the temporary directory.
        extra.remove();
    }
};

static TestRegistration<tst_ProcessStats> registration;
#include "tst_ProcessStats.moc"
