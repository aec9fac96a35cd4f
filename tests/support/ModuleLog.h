#pragma once

#include <QString>
#include <QStringList>

// Reading tm48sim's request log (one hex frame a line): where a request's station is, for the
// RTU frames of a serial line and the MBAP requests of its Modbus TCP server.
namespace ModuleLog {

constexpr int kRtuStationByte = 0;
constexpr int kMbapUnitByte = 6;     // after the transaction, protocol and length fields
constexpr int kHexCharsPerByte = 3;  // "06 "
// Station, function, register and value of a write: "01 06 01 F4 FF FD".
constexpr int kWriteHeadChars = 6 * kHexCharsPerByte - 1;

// The writes (function 06 and 10) among the log's requests, each as its station, function,
// register and first value, whichever framing carried them.
inline QStringList writes(const QString& log, int stationByte = kRtuStationByte) {
    QStringList found;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#'))) continue;  // the module's remarks
        const QString head = line.mid(stationByte * kHexCharsPerByte);
        const QString function = head.mid(kHexCharsPerByte, 2);
        if (function == QLatin1String("06") || function == QLatin1String("10"))
            found << head.left(kWriteHeadChars);
    }
    return found;
}

// The station of each request in the log, in the order they came.
inline QList<int> stations(const QString& log, int stationByte = kRtuStationByte) {
    QList<int> found;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#'))) continue;
        bool ok = false;
        const int station = line.mid(stationByte * kHexCharsPerByte, 2).toInt(&ok, 16);
        if (ok) found << station;
    }
    return found;
}

}  // namespace ModuleLog
