#include "MonitorLog.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include "HexText.h"
#include "WallClock.h"

namespace {
const QString kSent = QStringLiteral("发送: \r\n");
const QString kReceived = QStringLiteral("接收: \r\n");
}  // namespace

MonitorLog::MonitorLog(QPlainTextEdit* pane, const WallClock& clock) : pane_(pane), clock_(clock) {
    setMaxLines(kMaxLines);
}

void MonitorLog::setMaxLines(int lines) {
    maxLines_ = lines;
    // Every appended line ends with a break, which leaves one empty block after the last line.
    // Capping the blocks also ends the undo history, which would otherwise keep every line.
    pane_->setMaximumBlockCount(lines + 1);
}

void MonitorLog::append(const QString& text) {
    // Appended after the end of whatever the pane holds, never at the caret, and without
    // rebuilding the text: the cost stays flat however long the log grows.
    QString piece = text + QStringLiteral("\r\n");
    piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(pane_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(piece);
    pane_->setTextCursor(cursor);
    pane_->ensureCursorVisible();
}

void MonitorLog::appendFrame(Direction direction, const Bytes& frame) {
    const QString text = (direction == Direction::Sent ? kSent : kReceived) +
                         QString::fromStdString(codec::BytesToHex(frame));
    if (!timestamps_) {
        append(text);
        return;
    }
    append(clock_.now().toString(QString::fromLatin1(kStampFormat)) + ' ' + text);
}

QString MonitorLog::text() const {
    return pane_->toPlainText();
}
