/*
 * Checks how a temperature sample becomes a CSV row and how a recorder puts such rows into a file.
 * The row and time tests compare the text with literal bytes, which fixes the format; the file
 * tests then build their expected contents from that same row function behind a literal header.
 * Notes are tested both as the text stored in the file and as the wording shown to the user.
 * Recorder calls return an empty optional on success and the reason as text on failure. The last
 * test lowers a limit of the whole process and has to restore it before it checks anything.
 */
#include <QtTest>

#include "SampleCsv.h"

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

using namespace device;

namespace {

// A fixed offset of 28800 seconds, so the expected +08:00 depends neither on the machine's own
// zone nor on daylight saving rules.
const QTimeZone kShanghai = QTimeZone(8 * 3600);

// Only the second varies between samples, which makes rows easy to tell apart. The 123
// milliseconds are there so that the fraction shows up in the text. An empty optional stands for a
// reading that is missing.
TemperatureSample sample(int second, std::optional<double> ch1, std::optional<double> ch2,
                         std::optional<double> module, const QString& note = {}) {
    return {QDateTime(QDate(2026, 12, 13), QTime(17, 45, second, 123), kShanghai), ch1, ch2, module,
            note};
}

// A file that cannot be opened reads as empty, so the comparison with the expected contents fails
// and shows the difference.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first three bytes are the UTF-8 byte order mark. The hex escape ends at the t of time
// because t is no hex digit; a first column starting with a letter from a to f would be swallowed
// into the escape.
const QByteArray kHead = QByteArrayLiteral("\xEF\xBB\xBFtime,ch1_c,ch2_c,module_c,note\n");

}  // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private slots:
    void rowsShowGapsAsEmptyCells_data();
    void rowsShowGapsAsEmptyCells();
    void timeKeepsItsOffset_data();
    void timeKeepsItsOffset();
    void notesJoinCausesOnce();
    void notesAreShownInChinese_data();
    void notesAreShownInChinese();
    void newFileGetsOneHeaderAndAppendingAddsNone();
    void replacingStartsOver();
    void aFileThatCannotBeOpenedSaysWhy_data();
    void aFileThatCannotBeOpenedSaysWhy();
    void aFullDiskStopsTheRecordingAndKeepsTheRowsWritten();
};

void RecordingTest::rowsShowGapsAsEmptyCells_data() {
    QTest::addColumn<TemperatureSample>("sample");
    QTest::addColumn<QByteArray>("row");
    // One decimal is kept even for whole numbers, as in -4.0, and an empty note still leaves its
    // comma at the end of the row.
    QTest::newRow("all") << sample(1, 25.3, -4.0, 24.1)
                         << QByteArray("2026-12-13T17:45:01.123+08:00,25.3,-4.0,24.1,\n");
    // The missing ch2 leaves two commas side by side, so the later columns keep their places.
    QTest::newRow("sensor error") << sample(2, 25.3, std::nullopt, 24.0, "ch2 sensor error")
                                  << QByteArray(
                                         "2026-12-13T17:45:02.123+08:00,25.3,,24.0,"
                                         "ch2 sensor error\n");
    QTest::newRow("no reply") << sample(3, std::nullopt, std::nullopt, std::nullopt, "no reply")
                              << QByteArray("2026-12-13T17:45:03.123+08:00,,,,no reply\n");
    // A note with a comma or a quote is wrapped in quotes and its inner quotes are doubled: a,"b"
    // becomes "a,""b""".
    QTest::newRow("comma and quote quoted")
        << sample(4, 1.0, 2.0, 3.0, "a,\"b\"")
        << QByteArray("2026-12-13T17:45:04.123+08:00,1.0,2.0,3.0,\"a,\"\"b\"\"\"\n");
}

void RecordingTest::rowsShowGapsAsEmptyCells() {
    QFETCH(TemperatureSample, sample);
    QFETCH(QByteArray, row);
    QCOMPARE(SampleCsv::row(sample), row);
}

void RecordingTest::timeKeepsItsOffset_data() {
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("east") << 8 * 3600 << "2026-01-02T03:04:05.006+08:00";
    // A zero offset is written out as +00:00 and not shortened to Z.
    QTest::newRow("utc") << 0 << "2026-01-02T03:04:05.006+00:00";
    // The offset is -12600 seconds, which must come out as -03:30: the sign applies to hours and
    // minutes together.
    QTest::newRow("west half hour") << -(3 * 3600 + 1800) << "2026-01-02T03:04:05.006-03:30";
}

void RecordingTest::timeKeepsItsOffset() {
    QFETCH(int, offsetSeconds);
    QFETCH(QString, text);
    // The 6 milliseconds must be padded to .006; written as .6 they would mean 600.
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone(offsetSeconds));
    QCOMPARE(SampleCsv::timeText(time), text);
}

// Causes are joined with "; " in the order they first came up. The second exception(2) adds
// nothing because the note already holds it. Codes are two upper-case hex digits, so 2 gives 02.
void RecordingTest::notesJoinCausesOnce() {
    QString note;
    SampleNote::append(note, SampleNote::sensorError(QStringLiteral("ch1")));
    SampleNote::append(note, SampleNote::exception(2));
    SampleNote::append(note, SampleNote::exception(2));
    SampleNote::append(note, SampleNote::noReply());
    QCOMPARE(note, QStringLiteral("ch1 sensor error; exception 02; no reply"));
    QCOMPARE(SampleNote::exception(0x0B), QStringLiteral("exception 0B"));
}

// The file keeps the English words scripts read; the window shows every cause in Chinese.
void RecordingTest::notesAreShownInChinese_data() {
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("no reply") << SampleNote::noReply() << QStringLiteral("无应答");
    QTest::newRow("no station") << SampleNote::noStation() << QStringLiteral("站地址不可用");
    QTest::newRow("exception") << SampleNote::exception(0x0B) << QStringLiteral("异常应答 0B");
    QTest::newRow("port closed") << SampleNote::portClosed()
                                 << QStringLiteral("串口已关闭, 轮询停止");
    QTest::newRow("scan") << SampleNote::scanStarted() << QStringLiteral("自动查找, 轮询停止");
    QTest::newRow("line lost") << SampleNote::lineLost() << QStringLiteral("线路断开");
    QTest::newRow("line back") << SampleNote::lineBack() << QStringLiteral("线路恢复");
    // The joined note has to be split at its separator and each cause translated by itself, with
    // the separator kept between them.
    QString both = SampleNote::sensorError(QStringLiteral("ch2"));
    SampleNote::append(both, SampleNote::sensorError(QStringLiteral("module")));
    QTest::newRow("two causes") << both << QStringLiteral("CH2 传感器故障; 模块温度传感器故障");
    // A cause without a translation is shown as it stands, so it is not lost to the user.
    QTest::newRow("unknown") << QStringLiteral("later cause") << QStringLiteral("later cause");
}

void RecordingTest::notesAreShownInChinese() {
    QFETCH(QString, note);
    QFETCH(QString, shown);
    QCOMPARE(SampleNote::shown(note), shown);
}

void RecordingTest::newFileGetsOneHeaderAndAppendingAddsNone() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    CsvRecorder recorder;
    QCOMPARE(recorder.open(path, CsvRecorder::Mode::Append), std::nullopt);
    QCOMPARE(recorder.write(sample(1, 1.0, 2.0, 3.0)), std::nullopt);
    // Each row is on disk as soon as it is written, before the recording ends.
    QCOMPARE(readAll(path), kHead + SampleCsv::row(sample(1, 1.0, 2.0, 3.0)));
    recorder.close();

    // The file now has its header and one row, so this second opening must go on after them
    // without another header.
    QCOMPARE(recorder.open(path, CsvRecorder::Mode::Append), std::nullopt);
    QCOMPARE(recorder.write(sample(2, std::nullopt, 2.0, 3.0, "ch1 sensor error")), std::nullopt);
    recorder.close();
    QCOMPARE(readAll(path),
             kHead + SampleCsv::row(sample(1, 1.0, 2.0, 3.0)) +
                 SampleCsv::row(sample(2, std::nullopt, 2.0, 3.0, "ch1 sensor error")));
}

void RecordingTest::replacingStartsOver() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    CsvRecorder recorder;
    QVERIFY(!recorder.open(path, CsvRecorder::Mode::Replace));
    QVERIFY(!recorder.write(sample(1, 1.0, 2.0, 3.0)));
    // Opened again without a close in between: the recorder has to let go of the first file itself
    // and start an empty one, so the first sample is gone at the end.
    QVERIFY(!recorder.open(path, CsvRecorder::Mode::Replace));
    QVERIFY(!recorder.write(sample(2, 4.0, 5.0, 6.0)));
    recorder.close();
    QCOMPARE(readAll(path), kHead + SampleCsv::row(sample(2, 4.0, 5.0, 6.0)));
}

void RecordingTest::aFileThatCannotBeOpenedSaysWhy_data() {
    QTest::addColumn<QString>("relativePath");
    // The recorder must report missing folders and not create them. The other row names the
    // temporary folder itself, which exists but cannot be opened as a file.
    QTest::newRow("missing folder") << "no/such/folder/run.csv";
    QTest::newRow("a folder") << ".";
}

void RecordingTest::aFileThatCannotBeOpenedSaysWhy() {
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    CsvRecorder recorder;
    const auto error = recorder.open(dir.filePath(relativePath), CsvRecorder::Mode::Append);
    QVERIFY(error);
    QVERIFY(!error->isEmpty());
    QVERIFY(!recorder.isOpen());
    // Writing after a failed open has to give an error too, so a caller that missed the first one
    // does not lose rows unnoticed.
    QVERIFY(recorder.write(sample(1, 1.0, 2.0, 3.0)));
}

void RecordingTest::aFullDiskStopsTheRecordingAndKeepsTheRowsWritten() {
#ifdef Q_OS_UNIX
    // The file-size limit makes the file system "fill up" after the header and two rows.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    const QByteArray twoRows =
        SampleCsv::row(sample(1, 1.0, 2.0, 3.0)) + SampleCsv::row(sample(2, 4.0, 5.0, 6.0));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is what the recorder must handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. It equals the
    // header plus two rows exactly, so no byte of the third row fits.
    small.rlim_cur = rlim_t(kHead.size() + twoRows.size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    CsvRecorder recorder;
    // Results are only collected here. A failing check returns from the function at once, which
    // would leave the small limit in force for the rest of the process.
    const auto opened = recorder.open(path, CsvRecorder::Mode::Replace);
    const auto first = recorder.write(sample(1, 1.0, 2.0, 3.0));
    const auto second = recorder.write(sample(2, 4.0, 5.0, 6.0));
    const auto third = recorder.write(sample(3, 7.0, 8.0, 9.0));
    const auto fourth = recorder.write(sample(4, 7.0, 8.0, 9.0));

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(opened, std::nullopt);
    QCOMPARE(first, std::nullopt);
    QCOMPARE(second, std::nullopt);
    QVERIFY(third);
    QVERIFY(!third->isEmpty());
    QVERIFY(!recorder.isOpen());
    // The recorder closed itself on the third row and keeps the reason, so later writes repeat the
    // first error and not a vaguer one.
    QCOMPARE(fourth, third);
    // No part of the third row may remain; the file ends on a whole row.
    QCOMPARE(readAll(path), kHead + twoRows);
#else
    QSKIP("needs a file-size limit");
#endif
}

// The tests need a core application but no windows, so they run without a display.
QTEST_GUILESS_MAIN(RecordingTest)
#include "tst_recording.moc"
