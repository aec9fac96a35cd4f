#include "IniOutline.h"

#include <QStringList>
#include <algorithm>
#include <map>

namespace serve {
namespace {

// QSettings compares the sections and keys of an INI file as the platform's files do.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kIniCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kIniCase = Qt::CaseSensitive;
#endif

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
constexpr int kHexBase = 16;
constexpr int kLatin1Digits = 2;
constexpr int kUnicodeDigits = 4;

bool isIniSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// One logical line as QSettings reads it, from *pos on; false past the end. Mirrors its
// reader: blank lines and ';' comment lines are skipped, a ';' outside quotes ends the line,
// a newline inside quotes or after a backslash does not.
bool nextLine(const QByteArray& data, qsizetype* pos, qsizetype* start, qsizetype* length,
              qsizetype* equals) {
    const qsizetype size = data.size();
    bool inQuotes = false;
    *equals = -1;
    qsizetype begin = *pos;
    while (begin < size && isIniSpace(data[begin])) ++begin;
    qsizetype i = begin;
    while (i < size) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && *equals == -1) *equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == begin + 1) {
                ++begin;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = data[i++];
                if (i < size &&
                    ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == begin + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r') ++i;
                begin = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    *pos = i;
    *start = begin;
    *length = i - begin;
    return *length > 0;
}

// A key or section name as QSettings reads it: %XX and %UXXXX escapes, '\' for '/'.
QString unescaped(const QByteArray& text) {
    QString name;
    qsizetype i = 0;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == '\\') {
            name += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch == '%' && i + 1 < text.size()) {
            const bool wide = text[i + 1] == 'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const int digits = wide ? kUnicodeDigits : kLatin1Digits;
            bool ok = false;
            const int code =
                first + digits <= text.size() ? text.mid(first, digits).toInt(&ok, kHexBase) : 0;
            if (ok) {
                name += QChar(code);
                i = first + digits;
                continue;
            }
        }
        name += QLatin1Char(ch);
        ++i;
    }
    return name;
}

QString sectionName(QByteArray text) {
    text = text.trimmed();
    if (text.compare("general", Qt::CaseInsensitive) == 0) return {};
    if (text.compare("%general", Qt::CaseInsensitive) == 0) return QString::fromLatin1(text.mid(1));
    return unescaped(text);
}

// "lines 4 and 9", "lines 4, 9 and 12"
QString lineList(const std::vector<int>& lines) {
    QStringList numbers;
    for (const int line : lines) numbers << QString::number(line);
    const QString last = numbers.takeLast();
    return QStringLiteral("lines %1 and %2").arg(numbers.join(QStringLiteral(", ")), last);
}

QString times(std::size_t count) {
    return count == 2 ? QStringLiteral("twice") : QStringLiteral("%1 times").arg(count);
}

QString folded(const QString& name) {
    return kIniCase == Qt::CaseSensitive ? name : name.toLower();
}

}  // namespace

IniOutline IniOutline::read(const QByteArray& data) {
    IniOutline outline;
    // Where each line starts, to number them: "\n", "\r\n" and a lone "\r" each end one.
    std::vector<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < data.size(); ++i)
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n')))
            lineStarts.push_back(i + 1);
    const auto lineOf = [&](qsizetype pos) {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), pos) -
                   lineStarts.begin());
    };

    QString section;
    qsizetype pos = data.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    qsizetype start = 0, length = 0, equals = -1;
    while (nextLine(data, &pos, &start, &length, &equals)) {
        const QByteArray line = data.mid(start, length);
        Entry entry;
        entry.line = lineOf(start);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            section = sectionName(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            entry.kind = Entry::Kind::Section;
            entry.section = section;
        } else if (equals >= 0) {
            entry.section = section;
            entry.key = unescaped(line.left(equals - start).trimmed());
        } else {
            continue;  // QSettings refuses the file, or skips a '#' line
        }
        outline.entries_.push_back(entry);
    }
    return outline;
}

QStringList IniOutline::faults() const {
    // Each section and key once, in the order first written, with every line it is on.
    struct Seen {
        const Entry* first = nullptr;
        std::vector<int> lines;
    };
    std::vector<QString> order;
    std::map<QString, Seen> seen;
    for (const Entry& entry : entries_) {
        if (entry.kind == Entry::Kind::Key && entry.key.startsWith(QLatin1Char('#'))) continue;
        const QString id = folded(entry.kind == Entry::Kind::Section
                                      ? QLatin1Char('[') + entry.section
                                      : entry.section + QLatin1Char('/') + entry.key);
        auto [it, added] = seen.try_emplace(id);
        if (added) {
            order.push_back(id);
            it->second.first = &entry;
        }
        it->second.lines.push_back(entry.line);
    }
    QStringList faults;
    for (const QString& id : order) {
        const auto& [first, lines] = seen.at(id);
        const bool isSection = first->kind == Entry::Kind::Section;
        // Nothing reads the keys outside a section, so they would be dropped without a word.
        if (!isSection && first->section.isEmpty()) {
            faults << QStringLiteral(
                          "%1: outside any section (line %2); keys go under [serve], "
                          "[mqtt], [metrics] or [line.NAME]")
                          .arg(first->key)
                          .arg(lines.front());
            continue;
        }
        if (lines.size() < 2 || (isSection && first->section.isEmpty())) continue;
        if (isSection)
            faults << QStringLiteral("[%1]: the section appears %2 (%3)")
                          .arg(first->section, times(lines.size()), lineList(lines));
        else
            faults << QStringLiteral("[%1] %2: given %3 (%4)")
                          .arg(first->section, first->key, times(lines.size()), lineList(lines));
    }
    return faults;
}

}  // namespace serve
