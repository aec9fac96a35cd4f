#include "CsvTrendReader.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "SampleCsv.h"

namespace trend {

namespace {

// A week at 0.5 s is some 30 MB; far beyond a year of it, a file is not a recording.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;
constexpr int kColumns = 5;

const QString kEmpty = QStringLiteral("文件是空的");
const QString kNoHeader = QStringLiteral("不是记录文件的表头 (应为 %1)");
const QString kNoRows = QStringLiteral("文件中没有采样数据");
const QString kColumnCount = QStringLiteral("应有 %1 列, 此行有 %2 列");
const QString kBadTime = QStringLiteral("时间无法识别: %1");
const QString kBadNumber = QStringLiteral("%1 的温度无法识别: %2");
const QString kOpenQuote = QStringLiteral("引号没有配对");
const QString kAfterQuote = QStringLiteral("引号后面多了字符");
const QString kNotUtf8 = QStringLiteral("不是 UTF-8 文本");
const QString kTooBig = QStringLiteral("文件太大, 不像是记录文件");
const std::array<QString, 3> kSeriesNames{QStringLiteral("CH1"), QStringLiteral("CH2"),
                                          QStringLiteral("模块温度")};

// One record of the file: its cells, and the line it starts on.
struct Record {
    QByteArrayList cells;
    int line = 0;
    bool blank() const { return cells.size() == 1 && cells.front().isEmpty(); }
};

// Splits the content into records the way the recording quotes them. Stops at the first
// malformed record, naming its line.
class RecordSplitter {
public:
    explicit RecordSplitter(QByteArrayView content) : text_(content) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // The line the next record starts on; after a malformed one, the line it started on.
    int line() const { return line_; }

    // The next record; none, with `problem` set, when it is malformed (see line()).
    std::optional<Record> next(QString& problem) {
        Record record;
        record.line = line_;
        QByteArray cell;
        for (;;) {
            if (pos_ < text_.size() && text_[pos_] == '"') {
                ++pos_;
                if (!readQuoted(cell)) return malformed(record, kOpenQuote, problem);
                // A CR before the line's LF belongs to the line's end, not to a cell.
                if (pos_ < text_.size() && text_[pos_] == '\r' &&
                    (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n'))
                    ++pos_;
                if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n')
                    return malformed(record, kAfterQuote, problem);
            } else {
                qsizetype end = pos_;
                while (end < text_.size() && text_[end] != ',' && text_[end] != '\n') ++end;
                cell = text_.sliced(pos_, end - pos_).toByteArray();
                pos_ = end;
                if (cell.contains('"')) return malformed(record, kAfterQuote, problem);
                if ((pos_ == text_.size() || text_[pos_] == '\n') && cell.endsWith('\r'))
                    cell.chop(1);
            }
            record.cells.push_back(cell);
            cell.clear();
            const bool more = pos_ < text_.size() && text_[pos_] == ',';
            if (pos_ < text_.size()) ++pos_;  // the comma or the LF
            if (more) continue;
            ++line_;
            return record;
        }
    }

private:
    std::optional<Record> malformed(const Record& record, const QString& why, QString& problem) {
        problem = why;
        line_ = record.line;
        return std::nullopt;
    }

    // A quoted cell from after its opening quote to after its closing one; "" is a quote.
    bool readQuoted(QByteArray& cell) {
        cell.clear();
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    cell += '"';
                    ++pos_;
                    continue;
                }
                return true;
            }
            if (c == '\n') ++line_;
            cell += c;
        }
        return false;
    }

    QByteArrayView text_;
    qsizetype pos_ = 0;
    int line_ = 1;
};

std::optional<QString> utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// A temperature cell: empty is a gap; otherwise a number the store can hold.
bool parseReading(const QByteArray& cell, std::int16_t& tenths) {
    if (cell.isEmpty()) {
        tenths = TrendStore::kGap;
        return true;
    }
    bool ok = false;
    const double value = cell.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return false;
    tenths = TrendStore::toTenths(value);
    return tenths != TrendStore::kGap;
}

RecordedRun refused(int line, const QString& problem) {
    RecordedRun run;
    run.badLine = line;
    run.problem = problem;
    return run;
}

}  // namespace

QString RecordedRun::noteOf(std::size_t i) const {
    const auto found = std::lower_bound(notes.begin(), notes.end(), i,
                                        [](const std::pair<std::size_t, QString>& note,
                                           std::size_t at) { return note.first < at; });
    return found != notes.end() && found->first == i ? found->second : QString();
}

RecordedRun readRecording(const QByteArray& file) {
    // A view, not a copy: the file may hold a month of samples.
    QByteArrayView content(file);
    const QByteArray mark = device::SampleCsv::byteOrderMark();
    if (content.startsWith(mark)) content = content.sliced(mark.size());
    if (content.trimmed().isEmpty()) return refused(1, kEmpty);

    RecordSplitter splitter(content);
    QString problem;
    const QByteArray header = device::SampleCsv::headerLine().trimmed();
    const std::optional<Record> first = splitter.next(problem);
    if (!first || first->cells.size() != kColumns || first->cells.join(',') != header)
        return refused(1, kNoHeader.arg(QString::fromLatin1(header)));

    RecordedRun run;
    while (!splitter.atEnd()) {
        const std::optional<Record> record = splitter.next(problem);
        if (!record) return refused(splitter.line(), problem);
        if (record->blank()) continue;
        if (record->cells.size() != kColumns)
            return refused(record->line, kColumnCount.arg(kColumns).arg(record->cells.size()));
        const QByteArray& timeCell = record->cells[0];
        const QDateTime time =
            QDateTime::fromString(QString::fromLatin1(timeCell), Qt::ISODateWithMs);
        if (!time.isValid())
            return refused(record->line, kBadTime.arg(QString::fromLatin1(timeCell)));
        std::array<std::int16_t, kSeriesCount> tenths{};
        for (std::size_t s = 0; s < tenths.size(); ++s) {
            const QByteArray& cell = record->cells[qsizetype(s) + 1];
            if (!parseReading(cell, tenths[s]))
                return refused(record->line,
                               kBadNumber.arg(kSeriesNames[s], QString::fromLatin1(cell)));
        }
        const std::optional<QString> note = utf8(record->cells[4]);
        if (!note) return refused(record->line, kNotUtf8);
        if (!note->isEmpty()) run.notes.emplace_back(run.store.size(), *note);
        run.store.append(time.toMSecsSinceEpoch(), tenths);
    }
    if (run.store.empty()) return refused(splitter.line(), kNoRows);
    return run;
}

RecordedRun readRecordingFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refused(0, file.errorString());
    if (file.size() > kMaxFileBytes) return refused(0, kTooBig);
    return readRecording(file.readAll());
}

}  // namespace trend
