// tm48ctl's watch over a list of stations: one poll of each in turn, one record each.

#include <QDateTime>

#include "CtlRunner.h"
#include "ExitCode.h"
#include "MonotonicClock.h"
#include "SampleCsv.h"
#include "StationPoll.h"
#include "StopSignal.h"
#include "TransportLink.h"
#include "WatchRecorder.h"
#include "WatchRecords.h"

namespace ctl {

// Polls every station of the list once per round and gives each poll its own record. A reached
// count or a stop request ends in finishWatch, which learns whether any station answered in any
// round; a lost line or a failed recorder write ends the watch through fail instead.
int CtlRunner::watchEachStation(WatchRecorder& recorder, bool recordsOnStdout) {
    bool anyReply = false;
    const SteadyClock clock;
    // Without a count this runs until stopped. A round counts as one poll, so a count of 3 over
    // two stations gives six records.
    for (int polls = 0; !options_.count || polls < *options_.count;) {
        const std::int64_t startedMs = clock.nowMs();
        for (const std::uint8_t station : options_.stations) {
            procedure::TransportLink link(transport());
            const procedure::PollOutcome outcome =
                link.run(procedure::pollStation(link, station, QDateTime::currentDateTime()));
            // A poll cut short by a stop leaves no record; the stations before it in this round
            // have already been written.
            if (outcome.stopped) return finishWatch(recorder, anyReply);
            if (outcome.lineLost)
                return fail(ExitCode::PortFailed,
                            QStringLiteral("watch: the line %1 was lost: %2")
                                .arg(portName(), QString::fromStdString(outcome.lostReason)));
            const device::TemperatureSample& sample = outcome.sample;
            const QString time = device::SampleCsv::timeText(sample.time);
            QJsonObject object{{QStringLiteral("time"), time},
                               {QStringLiteral("station"), int(station)}};
            QStringList shown;
            // showPoll must stay on the left of ||: it also fills object and shown, and would be
            // skipped once anyReply is true.
            anyReply = showPoll(outcome, object, shown) || anyReply;
            // json and influx records name their station, so one stream holds them all.
            const QByteArray record =
                options_.format
                    ? WatchRecords::record(*options_.format, sample, station, portName())
                    : QByteArray();
            // The caller sets recordsOnStdout only together with a format, because format is
            // dereferenced here without a check.
            if (recordsOnStdout) {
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
        // Tested before the wait, so the last round does not sit out another interval.
        if (StopSignal::requested() || (options_.count && polls >= *options_.count)) break;
        // The interval runs from start to start: at 1000 ms, a round that took 300 ms waits 700.
        // One that took 1200 ms gives -200, raised to 0, and the next round follows at once.
        const std::int64_t leftMs = options_.intervalMs - (clock.nowMs() - startedMs);
        if (StopSignal::waitFor(int(std::max<std::int64_t>(leftMs, 0)))) break;
    }
    return finishWatch(recorder, anyReply);
}

}  // namespace ctl
