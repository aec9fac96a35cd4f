// tm48ctl's inventory of a line and its watch over a list of stations.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <map>

#include "CommissionLog.h"
#include "CtlRunner.h"
#include "ExitCode.h"
#include "Global.h"
#include "InventoryRules.h"
#include "ModuleProfile.h"
#include "ModuleRestart.h"
#include "MonotonicClock.h"
#include "PortChoice.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "SampleCsv.h"
#include "StopSignal.h"
#include "TemperaturePoll.h"
#include "WatchRecorder.h"
#include "WatchRecords.h"

namespace ctl {

namespace {

const QString kProgramName = QStringLiteral("tm48ctl: ");
using device::InventoryRules::kConflictTries;

// The length is passed along because the name is a view, which need not end in a null character.
QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

// Gives 0 for a reply without registers, which looks the same as a register holding 0, so the
// inventory tests the status before it calls this.
std::uint16_t firstRegister(const Bytes& reply) {
    const auto values = codec::RtuFrame::registerValues(reply);
    return values && !values->empty() ? values->front() : 0;
}

// Only for items that have a read row, since the result of findRow is dereferenced as it is.
const device::RequestRow& readRow(const device::Item& item) {
    return *device::findRow(item.name, device::Operation::Read);
}

}  // namespace

// Goes through the rates and, at each, through the stations. A station is first asked for its ID,
// and only one that answers is asked for its settings. Each result goes out at once, while the
// table for --csv is gathered in memory and written at the end, so a stop or a lost line on the
// way leaves the file untouched.
int CtlRunner::runInventory() {
    std::vector<qint32> rates = options_.rates;
    if (rates.empty()) {
        // The line's own rate: the one given, else the window's.
        if (const auto code = openLine(options_.timeoutMs, LineUse::EveryStation)) return *code;
        // A 0 stands for the window's own rate: the line is not opened again, and the rate is left
        // out of the output and empty in the table.
        rates.push_back(options_.baud.value_or(0));
    }
    QStringList csv{device::InventoryRules::csvColumns().join(',')};
    // The hardware ID, which the first reply holds, then the settings.
    std::vector<std::string_view> listed{"id"};
    listed.insert(listed.end(), device::InventoryRules::kListedSettings.begin(),
                  device::InventoryRules::kListedSettings.end());
    int found = 0;
    for (const qint32 rate : rates) {
        if (rate != 0) {
            // The rate is changed in a copy, so options_ keeps what the user gave.
            CtlOptions atRate = options_;
            atRate.baud = rate;
            if (const auto code = reopenLine(atRate, true)) return *code;
        }
        for (int station = options_.busFrom; station <= options_.busTo; ++station) {
            if (StopSignal::requested())
                return fail(ExitCode::Stopped, QStringLiteral("inventory: stopped"));
            const auto address = std::uint8_t(station);
            RtuTransport::Result reply;
            int badFrames = 0;
            for (int attempt = 0; attempt < kConflictTries; ++attempt) {
                exchange(frameOf(rowOf("id", device::Operation::Read), address), {}, reply, true);
                if (reply.status == RtuTransport::Status::LineLost)
                    return fail(ExitCode::PortFailed,
                                QStringLiteral("inventory: the line %1 was lost at station %2")
                                    .arg(portName())
                                    .arg(station));
                // Asks again only after a bad frame. A silent station costs one request, and an
                // answer ends the tries as well, so badFrames reaches kConflictTries only if every
                // try brought a damaged reply.
                if (stationAnswered(reply) || !reply.droppedBadFrame) break;
                ++badFrames;
            }
            const QString rateText = rate != 0 ? QString::number(rate) : QString();
            QJsonObject object{{QStringLiteral("station"), int(station)}};
            if (rate != 0) object.insert(QStringLiteral("rate"), rate);
            QStringList row{rateText, QString::number(station)};
            QString text = (rate != 0 ? QStringLiteral("%1 bit/s  ").arg(rate) : QString()) +
                           QStringLiteral("station %1").arg(station);
            if (badFrames == kConflictTries) {
                // A conflict counts as found, so an inventory of conflicts alone still writes its
                // table and succeeds.
                ++found;
                const QString note =
                    QStringLiteral("possible address conflict: %1 replies in %1 failed their CRC")
                        .arg(kConflictTries);
                object.insert(QStringLiteral("conflict"), true);
                object.insert(QStringLiteral("note"), note);
                // The empty cells take the places that an answering station fills with one value
                // per name in listed, which puts the note in the last column. Their number must
                // follow kListedSettings.
                row << QString() << QString() << QString() << QString() << QString() << note;
                text += QStringLiteral("  ") + note;
            } else if (stationAnswered(reply)) {
                ++found;
                object.insert(QStringLiteral("conflict"), false);
                QString note;
                for (const std::string_view name : listed) {
                    const device::Item& item = device::item(name);
                    const QString key = nameOf(item);
                    // Starts as the first reply, so the ID is shown without asking for it twice.
                    RtuTransport::Result value = reply;
                    if (name != "id") exchange(frameOf(readRow(item), address), {}, value, true);
                    if (value.status == RtuTransport::Status::Reply) {
                        const ShownValue shown = showValue(item, firstRegister(value.frame));
                        object.insert(key, shown.json);
                        // The table takes the text up to the first space, so a value shown as "12
                        // x" becomes 12.
                        row << shown.text.section(' ', 0, 0);
                        text += QStringLiteral("  %1 %2").arg(key, shown.text);
                    } else {
                        // A value that could not be read keeps its key and its cell, so the
                        // columns after it do not shift.
                        object.insert(key, QJsonValue::Null);
                        row << QString();
                        text += QStringLiteral("  %1 -").arg(key);
                    }
                }
                if (badFrames > 0) {
                    note = QStringLiteral("%1 bad frame(s) before the answer").arg(badFrames);
                    object.insert(QStringLiteral("note"), note);
                    text += QStringLiteral("  (") + note + ')';
                }
                // Added even when empty, to give every row the same number of cells.
                row << note;
            } else {
                continue;
            }
            csv << row.join(',');
            if (options_.json) {
                printJson(object);
            } else {
                out_ << text << '\n';
                out_.flush();
            }
        }
        // The server runs the line at its own rate: one round says all that the others would.
        if (rates.size() > 1 && lineIsNetwork()) {
            err_ << kProgramName
                 << QStringLiteral(
                        "inventory: %1 is a network port; its server sets the rate, so "
                        "it was asked once\n")
                        .arg(portName());
            err_.flush();
            break;
        }
    }
    // An inventory that found nobody failed: a table from an earlier run stays as it was.
    if (!options_.csvPath.isEmpty() && found > 0) {
        QSaveFile file(options_.csvPath);
        const QByteArray bytes = (csv.join('\n') + '\n').toUtf8();
        // QSaveFile replaces the target only in commit(), so a failed or short write leaves the
        // old table whole.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return fail(ExitCode::PortFailed,
                        QStringLiteral("--csv %1: %2").arg(options_.csvPath, file.errorString()));
    }
    if (found == 0)
        return fail(ExitCode::NoReply,
                    QStringLiteral("inventory: no station from %1 to %2 answered")
                        .arg(options_.busFrom)
                        .arg(options_.busTo));
    return ExitCode::Success;
}

// Asks all stations in turn, then waits for the rest of the interval. --count counts these rounds
// and not the lines: a count of 2 with three stations gives six. A count of 0 asks nobody and goes
// straight to finishWatch.
int CtlRunner::watchEachStation(WatchRecorder& recorder, bool recordsOnStdout) {
    namespace TemperaturePoll = device::TemperaturePoll;
    using Step = TemperaturePoll::Step;
    bool anyReply = false;
    const SteadyClock clock;
    for (int polls = 0; !options_.count || polls < *options_.count;) {
        const std::int64_t startedMs = clock.nowMs();
        for (const std::uint8_t station : options_.stations) {
            device::TemperatureSample sample;
            sample.time = QDateTime::currentDateTime();
            const QString time = device::SampleCsv::timeText(sample.time);
            QJsonObject object{{QStringLiteral("time"), time},
                               {QStringLiteral("station"), int(station)}};
            QStringList shown;
            // The trend's poll cycle: both channels in one request, then the module temperature.
            for (const Step step : {Step::Channels, Step::Module}) {
                RtuTransport::Result result;
                exchange(TemperaturePoll::requestFrame(station, step), {}, result, true);
                // A stop in the middle of a station drops its half-filled sample; no record is
                // written for it.
                if (result.status == RtuTransport::Status::Stopped)
                    return finishWatch(recorder, anyReply);
                if (result.status == RtuTransport::Status::LineLost)
                    return fail(ExitCode::PortFailed,
                                QStringLiteral("watch: the line %1 was lost: %2")
                                    .arg(portName(), QString::fromStdString(result.lostReason)));
                std::optional<TemperaturePoll::Reply> reply;
                // Silence and a frame that does not decode both leave the reply empty, and the
                // steps below are still told of it.
                if (result.status != RtuTransport::Status::NoReply)
                    reply = TemperaturePoll::decode(result.frame, step);
                TemperaturePoll::apply(sample, step, reply);
                // The call stands left of the || because it also fills object and shown; on the
                // right it would be skipped after the first reply.
                anyReply = showPollStep(step, reply, object, shown) || anyReply;
            }
            // json and influx records name their station, so one stream holds them all.
            const QByteArray record =
                options_.format
                    ? WatchRecords::record(*options_.format, sample, station, portName())
                    : QByteArray();
            if (recordsOnStdout) {
                // The header goes out once, ahead of the first record. The format must be set
                // whenever recordsOnStdout is true, as it is dereferenced here.
                if (polls == 0 && station == options_.stations.front())
                    out_ << QString::fromUtf8(WatchRecords::streamHeader(*options_.format));
                out_ << QString::fromUtf8(record);
                out_.flush();
            } else if (options_.json) {
                printJson(object);
            } else {
                out_ << time << QStringLiteral("  station %1  ").arg(station)
                     << shown.join(QStringLiteral("  ")) << '\n';
                out_.flush();
            }
            if (recorder.isRecording()) {
                if (const auto error = recorder.write(record))
                    return fail(ExitCode::PortFailed,
                                QStringLiteral("%1 %2: %3")
                                    .arg(options_.outputOption, options_.outputPath, *error));
            }
        }
        ++polls;
        // Tested before the wait, so the last round ends without sitting out another interval.
        if (StopSignal::requested() || (options_.count && polls >= *options_.count)) break;
        // With an interval of 1000 ms, a round of 300 ms leaves 700 to wait. One of 1200 ms gives
        // -200, which becomes 0: the next round starts at once, and the lost time is not made up.
        const std::int64_t leftMs = options_.intervalMs - (clock.nowMs() - startedMs);
        if (StopSignal::waitFor(int(std::max<std::int64_t>(leftMs, 0)))) break;
    }
    return finishWatch(recorder, anyReply);
}

}  // namespace ctl
