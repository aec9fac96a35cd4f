/*
 * Formats temperature samples as CSV lines, words the causes in a sample's note, and writes the
 * lines to a file that is synced after each write. A note is one string of causes joined by "; ":
 * SampleNote::append builds it without repeats, and shown splits it at the same mark to translate
 * each cause for the window. CsvRecorder has to be opened before it writes. Its first write
 * failure closes the file and is kept as the answer to later writes until the next open clears it.
 */
#include "SampleCsv.h"

#include <QStringList>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "LimitNotes.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace device {

namespace {

constexpr int kDecimals = 1;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// QString::number uses the C format whatever the user's locale, so a decimal comma cannot split
// the cell in two. 25 is written as "25.0".
QString cell(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', kDecimals) : QString();
}

// Quoted only when it must be, so plain notes stay plain for `cut -d,`.
QString textCell(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b,c becomes "a""b,c".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

namespace SampleNote {
QString sensorError(const QString& series) {
    return series + QStringLiteral(" sensor error");
}
QString noReply() {
    return QStringLiteral("no reply");
}
QString lineLost() {
    return QStringLiteral("line lost");
}
QString lineBack() {
    return QStringLiteral("line back");
}
QString noStation() {
    return QStringLiteral("no station address");
}
// The code is padded to two hex digits, so 2 gives "exception 02"; shown relies on that width to
// find the prefix.
QString exception(int code) {
    return QStringLiteral("exception ") +
           QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}
QString portClosed() {
    return QStringLiteral("polling stopped: port closed");
}
QString scanStarted() {
    return QStringLiteral("polling stopped: scan");
}
QString aboveHighLimit(const QString& series) {
    return series + QStringLiteral(" above high limit");
}
QString belowLowLimit(const QString& series) {
    return series + QStringLiteral(" below low limit");
}
QString withinLimits(const QString& series) {
    return series + QStringLiteral(" back within limits");
}
// Whole causes are compared, not parts of the string. A cause must not contain "; " itself, or it
// would be split into pieces here and in shown.
void append(QString& note, const QString& cause) {
    if (cause.isEmpty() || note.split(QStringLiteral("; ")).contains(cause)) return;
    if (!note.isEmpty()) note += QStringLiteral("; ");
    note += cause;
}
namespace {
// A limit's cause in the window's words, empty when the cause is not one.
QString shownLimitCause(const QString& cause) {
    // The first name of each pair has to equal the series name the note was made with; a limit
    // cause for another series gives an empty result, and shown then prints it untranslated.
    static const std::array<std::pair<QString, QString>, 3> kSeries{{
        {QStringLiteral("ch1"), QStringLiteral("CH1")},
        {QStringLiteral("ch2"), QStringLiteral("CH2")},
        {QStringLiteral("module"), QStringLiteral("模块温度")},
    }};
    for (const auto& [series, name] : kSeries) {
        if (cause == aboveHighLimit(series)) return name + QStringLiteral(" 超过上限");
        if (cause == belowLowLimit(series)) return name + QStringLiteral(" 低于下限");
        if (cause == withinLimits(series)) return name + QStringLiteral(" 回到限值内");
    }
    return {};
}
}  // namespace
QString shown(const QString& note) {
    // "exception 00" less its two digits leaves "exception ", so the prefix follows the wording in
    // exception().
    static const QString kExceptionPrefix = exception(0).chopped(2);
    QStringList causes;
    // Each cause is compared with the output of the function that words it, so the two cannot
    // drift apart. Order is kept, an unknown cause passes through unchanged, and an empty note
    // gives an empty text.
    for (const QString& cause : note.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        if (cause == noReply())
            causes << QStringLiteral("无应答");
        else if (cause == noStation())
            causes << QStringLiteral("站地址不可用");
        else if (cause == sensorError(QStringLiteral("ch1")))
            causes << QStringLiteral("CH1 传感器故障");
        else if (cause == sensorError(QStringLiteral("ch2")))
            causes << QStringLiteral("CH2 传感器故障");
        else if (cause == sensorError(QStringLiteral("module")))
            causes << QStringLiteral("模块温度传感器故障");
        else if (cause == portClosed())
            causes << QStringLiteral("串口已关闭, 轮询停止");
        else if (cause == scanStarted())
            causes << QStringLiteral("自动查找, 轮询停止");
        else if (cause == lineLost())
            causes << QStringLiteral("线路断开");
        else if (cause == lineBack())
            causes << QStringLiteral("线路恢复");
        else if (const QString limit = shownLimitCause(cause); !limit.isEmpty())
            causes << limit;
        else if (cause.startsWith(kExceptionPrefix))
            causes << QStringLiteral("异常应答 ") + cause.mid(kExceptionPrefix.size());
        else
            causes << cause;
    }
    return causes.join(QStringLiteral("; "));
}
}  // namespace SampleNote

namespace SampleCsv {

bool syncToDisk(QFile& file) {
    // Moves Qt's own buffer to the operating system first; the sync below covers only what has
    // arrived there.
    if (!file.flush()) return false;
    const int handle = file.handle();
    // Without a descriptor there is nothing to sync, and the flush alone decides the result.
    if (handle < 0) return true;
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#else
    // Devices and pipes cannot be synced, and need not be.
    return ::fsync(handle) == 0 || errno == EINVAL || errno == EROFS;
#endif
}

QByteArray byteOrderMark() {
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QByteArray headerLine() {
    return QByteArrayLiteral("time,ch1_c,ch2_c,module_c,note\n");
}

QString timeText(const QDateTime& time) {
    const int offsetSeconds = time.offsetFromUtc();
    // The size is taken without its sign, which is written once in front. An offset of -12600
    // seconds gives 210 minutes and "-03:30"; dividing the signed number would put a minus in both
    // parts.
    const int offsetMinutes = std::abs(offsetSeconds) / kSecondsPerMinute;
    return time.toString(kTimeFormat) + (offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(offsetMinutes / kMinutesPerHour, 2, 10, QLatin1Char('0'))
               .arg(offsetMinutes % kMinutesPerHour, 2, 10, QLatin1Char('0'));
}

// The order of the cells must match headerLine. Only the note can hold a comma or a quote, so it
// alone goes through textCell.
QByteArray row(const TemperatureSample& sample) {
    const QStringList cells{timeText(sample.time), cell(sample.ch1), cell(sample.ch2),
                            cell(sample.module), textCell(sample.note)};
    return (cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

}  // namespace SampleCsv

std::optional<QString> CsvRecorder::open(const QString& path, Mode mode) {
    // Ends the earlier recording and forgets its failure even if the new file then fails to open,
    // so after such a failure nothing is being recorded.
    close();
    failure_.reset();
    auto file = std::make_unique<QFile>(path);
    const QIODevice::OpenMode openMode =
        QIODevice::WriteOnly | (mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate);
    if (!file->open(openMode)) return file->errorString();
    file_ = std::move(file);
    path_ = path;
    // Tested after opening, when Replace has already emptied the file, so one check covers new,
    // empty and replaced files. If this first write fails, writeAll has already closed the file.
    if (file_->size() == 0) {
        if (auto error = writeAll(SampleCsv::byteOrderMark() + SampleCsv::headerLine()))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> CsvRecorder::write(const TemperatureSample& sample) {
    // Comes before the test of file_, which is also empty after a failed write; the other order
    // would answer "not recording" and hide the real reason.
    if (failure_) return failure_;
    if (!file_) return QStringLiteral("not recording");
    return writeAll(SampleCsv::row(sample));
}

// Needs an open file_. A short write counts as a failure just as a failed sync does.
std::optional<QString> CsvRecorder::writeAll(const QByteArray& bytes) {
    const bool written = file_->write(bytes) == bytes.size() && SampleCsv::syncToDisk(*file_);
    if (written) return std::nullopt;
    // Copied before close(), which destroys the QFile that holds the text.
    failure_ = file_->errorString();
    if (failure_->isEmpty()) failure_ = QStringLiteral("write failed");
    close();
    return failure_;
}

// Leaves failure_ alone, because writeAll calls this right after setting it and write still has to
// report it. Closing twice does nothing more.
void CsvRecorder::close() {
    if (file_) file_->close();
    file_.reset();
}

}  // namespace device
