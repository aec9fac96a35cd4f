/*
 * Splits the text at commas and turns each piece, a number or a range, into stations, checking as
 * it goes. The first bad piece discards what was gathered, so the result holds either the whole
 * list or an error.
 */
#include "StationList.h"

#include <QStringList>
#include <algorithm>

#include "RegisterMap.h"

namespace device::StationList {
namespace {

// Blanks around the number are allowed; an empty piece, as in "1,,2", fails the conversion and
// gives no station.
std::optional<int> stationOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < device::kModuleStation.min || value > device::kModuleStation.max)
        return std::nullopt;
    return value;
}

}  // namespace

Parsed parse(const QString& text) {
    Parsed parsed;
    const auto fail = [&parsed](const QString& why) {
        parsed.stations.clear();
        parsed.error = why;
        return parsed;
    };
    const QString range = QStringLiteral("a station from %1 to %2")
                              .arg(device::kModuleStation.min)
                              .arg(device::kModuleStation.max);
    if (text.trimmed().isEmpty()) return fail(QStringLiteral("no stations given"));
    for (const QString& piece : text.split(QLatin1Char(','))) {
        // Only the first dash splits: "5-9-12" leaves "9-12" as the upper end, which is no number,
        // and "-5" leaves an empty lower end.
        const qsizetype dash = piece.indexOf(QLatin1Char('-'));
        const auto first = stationOf(dash < 0 ? piece : piece.left(dash));
        const auto last = dash < 0 ? first : stationOf(piece.mid(dash + 1));
        if (!first || !last)
            return fail(
                QStringLiteral("'%1' is not %2 or a range of them").arg(piece.trimmed(), range));
        if (*last < *first) return fail(QStringLiteral("'%1' runs backwards").arg(piece.trimmed()));
        // Ranges are checked one by one too: "3,1-4" stores 3, 1 and 2, then fails on 3.
        for (int station = *first; station <= *last; ++station) {
            if (std::find(parsed.stations.begin(), parsed.stations.end(), station) !=
                parsed.stations.end())
                return fail(QStringLiteral("station %1 is listed twice").arg(station));
            parsed.stations.push_back(std::uint8_t(station));
        }
    }
    return parsed;
}

}  // namespace device::StationList
