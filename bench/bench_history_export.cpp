// "导出历史为CSV…" on a full history: a week at 1 s (604,800 samples) written in blocks with
// one sync at the end, against the recording's way of writing, a sync for every row, timed on
// fewer rows and scaled to the week. The files go to a temporary folder on the disk the
// system gives for it. Prints the time of each (and the CPU time of the export, which a busy
// machine does not inflate) and their ratio; then the time "打开CSV…" takes to read the
// week's file back.
#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchCommon.h"
#include "CsvTrendReader.h"
#include "HistoryCsvExport.h"
#include "SampleCsv.h"
#include "TrendStore.h"

namespace {

constexpr int kWeek = 604'800;
constexpr int kRowByRow = 2'000;
constexpr qint64 kStepMs = 1000;

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    trend::TrendStore store;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - kWeek * kStepMs;
    for (int i = 0; i < kWeek; ++i)
        store.append(start + i * kStepMs,
                     {std::int16_t(250 + i % 300),
                      std::int16_t(i % 6000 ? 301 : trend::TrendStore::kGap), 220});

    // The recording's way, as the export wrote before: each row synced to the disk.
    device::CsvRecorder recorder;
    std::int64_t begin = bench::monotonicNs();
    if (recorder.open(dir.filePath("rows.csv"), device::CsvRecorder::Mode::Replace)) return 1;
    for (std::size_t i = 0; i < kRowByRow; ++i)
        if (recorder.write(store.sample(i))) return 1;
    recorder.close();
    const double rowByRowS = double(bench::monotonicNs() - begin) / 1e9;
    const double weekRowByRowS = rowByRowS * kWeek / kRowByRow;

    begin = bench::monotonicNs();
    const double cpuBefore = bench::cpuSeconds();
    if (trend::exportHistoryCsv(store, dir.filePath("week.csv"))) return 1;
    const double blockS = double(bench::monotonicNs() - begin) / 1e9;
    const double blockCpuS = bench::cpuSeconds() - cpuBefore;

    std::printf(
        "history export: %d samples in blocks with one sync %.2f s (%.2f s of CPU); a sync a "
        "row %.3f ms a row, %.1f s for the week (%d rows timed); %.0fx faster\n",
        kWeek, blockS, blockCpuS, rowByRowS * 1e3 / kRowByRow, weekRowByRowS, kRowByRow,
        weekRowByRowS / blockS);

    begin = bench::monotonicNs();
    const double readCpuBefore = bench::cpuSeconds();
    const trend::RecordedRun run = trend::readRecordingFile(dir.filePath("week.csv"));
    const double readS = double(bench::monotonicNs() - begin) / 1e9;
    if (!run.ok() || run.store.size() != store.size()) return 1;
    std::printf("history read back: %zu rows in %.2f s (%.2f s of CPU), %.2f us a row\n",
                run.store.size(), readS, bench::cpuSeconds() - readCpuBefore,
                readS * 1e6 / double(run.store.size()));
    std::fflush(stdout);
    return 0;
}
