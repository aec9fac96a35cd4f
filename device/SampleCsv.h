#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>

#include "TemperatureSample.h"

// The recording format shared by the trend window and `tm48ctl watch`: UTF-8 with a byte-order
// mark (a spreadsheet on a Chinese Windows guesses the code page otherwise), one header line,
// then one row per sample:
//
//     time,ch1_c,ch2_c,module_c,note
//     2026-12-13T17:45:15.123+08:00,25.3,,24.1,ch2 sensor error
//
// Time is ISO 8601 local time with milliseconds and the UTC offset; temperatures have one
// decimal place and a '.' whatever the user's locale; a missing reading is an empty cell.
namespace device::SampleCsv {

QByteArray byteOrderMark();
QByteArray headerLine();  // "time,ch1_c,ch2_c,module_c,note\n"
QByteArray row(const TemperatureSample& sample);
// "2026-12-13T17:45:15.123+08:00" (never "Z": the offset is always written out).
QString timeText(const QDateTime& time);
// Hands the bytes written so far on to the disk; a power cut then loses nothing of them.
bool syncToDisk(QFile& file);

}  // namespace device::SampleCsv

namespace device {

// Appends samples to a CSV file, each row handed to the operating system (and to the disk) as
// it is written, so a crash or a power cut loses at most the row being written.
class CsvRecorder {
public:
    enum class Mode { Append, Replace };

    // Opens or creates the file. A new, empty or replaced file gets the mark and the header; an
    // appended file with content gets neither. Gives the reason when the file cannot be opened.
    std::optional<QString> open(const QString& path, Mode mode);
    // Writes one row. On failure the recording is closed (rows already written stay as they
    // are) and the reason is given; every later write is refused with the same reason.
    std::optional<QString> write(const TemperatureSample& sample);
    void close();

    bool isOpen() const { return file_ != nullptr; }
    QString path() const { return path_; }

private:
    std::optional<QString> writeAll(const QByteArray& bytes);

    std::unique_ptr<QFile> file_;
    QString path_;
    std::optional<QString> failure_;
};

}  // namespace device
