#pragma once

#include <QString>

#include "Bytes.h"

class QPlainTextEdit;
class WallClock;

// The monitor pane as a log: lines go after the end of its text, frames optionally behind the
// local time, and only the newest lines are kept so that a day of traffic stays small.
class MonitorLog {
public:
    static constexpr int kMaxLines = 100'000;
    // Time of day before a frame's first line when stamps are on.
    static constexpr const char* kStampFormat = "HH:mm:ss.zzz";

    MonitorLog(QPlainTextEdit* pane, const WallClock& clock);

    // Appends the text and a line break after the end of the pane's text.
    void append(const QString& text);
    // A frame sent or received, in hex under its label ("发送:" or "接收:"); it carries the
    // time when stamps are on.
    enum class Direction { Sent, Received };
    void appendFrame(Direction direction, const Bytes& frame);

    bool timestamps() const { return timestamps_; }
    void setTimestamps(bool on) { timestamps_ = on; }

    // Complete lines kept; older ones leave from the top.
    int maxLines() const { return maxLines_; }
    void setMaxLines(int lines);

    // The pane's text with line feeds, as it is shown.
    QString text() const;

private:
    QPlainTextEdit* pane_;
    const WallClock& clock_;
    bool timestamps_ = false;
    int maxLines_ = 0;
};
