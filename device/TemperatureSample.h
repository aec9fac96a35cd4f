#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace device {

// One poll of the module's three temperatures, as the trend window and `tm48ctl watch` record
// it. A reading that could not be had is empty, never a made-up value; the note says why.
struct TemperatureSample {
    QDateTime time;  // local time of the poll
    std::optional<double> ch1;
    std::optional<double> ch2;
    std::optional<double> module;
    QString note;  // empty, or causes joined by "; ": "ch2 sensor error; no reply"
};

// The causes a note is made of, written the same way by every user.
namespace SampleNote {
QString sensorError(const QString& series);  // "ch2 sensor error"
QString noReply();                           // "no reply"
QString noStation();          // "no station address": the panel's address is not one to ask
QString exception(int code);  // "exception 02"
// Polling ended because the line was taken: "关闭" closed the port, or a scan began.
QString portClosed();   // "polling stopped: port closed"
QString scanStarted();  // "polling stopped: scan"
QString lineLost();           // "line lost": the connection or the adapter went
QString lineBack();           // "line back": open again after a loss
// Adds one cause to a note.
void append(QString& note, const QString& cause);
// The note in the words the window shows, "CH2 传感器故障; 无应答": the file keeps the English
// ones, which scripts read. A cause not known here is shown as it is.
QString shown(const QString& note);
}  // namespace SampleNote

}  // namespace device
