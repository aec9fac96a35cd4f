#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace serve {

// The [sections] and keys of an INI file in the order written, each with its line, split the
// way QSettings splits them: a line opened by ';' is a comment, a ';' outside quotes ends the
// line, a quoted value and a backslash at the end of a line run on to the next, "[General]"
// holds the keys outside any section. QSettings keeps only the last of a key given twice and
// merges a section given twice; this sees every one of them.
class IniOutline {
public:
    struct Entry {
        enum class Kind { Section, Key };
        Kind kind = Kind::Key;
        QString section;  // as QSettings names it: empty for the keys outside any section
        QString key;      // empty for a section
        int line = 0;     // from 1
    };

    static IniOutline read(const QByteArray& data);

    const std::vector<Entry>& entries() const { return entries_; }

    // "[line.a] port: given twice (lines 4 and 9)", "[line.a]: the section appears twice
    // (lines 3 and 12)", and a key outside any section. Keys opened by '#' are comments.
    QStringList faults() const;

private:
    std::vector<Entry> entries_;
};

}  // namespace serve
