#pragma once

#include <QString>
#include <QTextStream>
#include <mutex>

namespace serve {

// What serve has to tell the operator, one line to standard error per event, each opened
// with the priority prefix that systemd's journal reads ("<3>" error, "<4>" warning, "<6>"
// information), so that `journalctl -p warning` finds what went wrong. Any thread may tell.
class Journal {
public:
    enum class Priority { Error = 3, Warning = 4, Info = 6 };

    explicit Journal(QTextStream& err) : err_(err) {}

    void error(const QString& text) { tell(Priority::Error, text); }
    void warning(const QString& text) { tell(Priority::Warning, text); }
    void info(const QString& text) { tell(Priority::Info, text); }
    void tell(Priority priority, const QString& text);

private:
    std::mutex mutex_;
    QTextStream& err_;
};

}  // namespace serve
