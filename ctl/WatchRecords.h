#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "TemperatureSample.h"

namespace ctl {

// The forms in which watch records its polls, on standard output or in a file (--format).
enum class WatchFormat { Csv, Json, Influx };

// The records of watch, one a poll, each a whole line of text:
//   csv     the trend window's recording (time,ch1_c,ch2_c,module_c,note)
//   json    JSON Lines: {"ch1":25.3,"ch2":null,"line":"COM1","module":24.5,"station":1,
//           "status":"ch2 sensor error","time":"2026-12-13T17:45:15.123+08:00"}
//   influx  InfluxDB line protocol:
//           tm48,line=COM1,station=1 ch1=25.3,module=24.5 1765619115123000000
// A reading that could not be had is null in json and left out in influx; a poll without any
// reading is a json object whose status says why, and no influx point at all (a point needs a
// field).
namespace WatchRecords {

// "csv", "json" or "influx"; none for any other word.
std::optional<WatchFormat> formatNamed(const QString& word);
QString formatWords();  // "csv|json|influx"

// What a file of the format starts with: the csv header with its byte-order mark, else nothing.
QByteArray fileHeader(WatchFormat format);
// What standard output starts with: the csv header without the mark, else nothing.
QByteArray streamHeader(WatchFormat format);
// The record of one poll of `station` on the port `line`; empty when the format records nothing
// of it.
QByteArray record(WatchFormat format, const device::TemperatureSample& sample, int station,
                  const QString& line);

// A tag value of the line protocol, its commas, equals signs, spaces and backslashes escaped;
// a line break, which the protocol cannot carry, becomes an escaped space.
QString influxTag(const QString& value);

// Why records of the format must not be appended to the file at `path`: it is not a regular
// file, it does not start as a file of the format does, or it ends in the middle of a line.
// Empty when the file is new, empty or one of ours.
QString foreignFile(WatchFormat format, const QString& path);

}  // namespace WatchRecords
}  // namespace ctl
