#include "Journal.h"

namespace serve {

void Journal::tell(Priority priority, const QString& text) {
    // A line break inside the text would start a line without a priority.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::lock_guard lock(mutex_);
    err_ << '<' << int(priority) << QStringLiteral(">tm48ctl serve: ") << line << '\n';
    err_.flush();
}

}  // namespace serve
