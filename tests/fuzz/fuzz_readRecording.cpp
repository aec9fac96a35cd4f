// Reading a recording back from any bytes: it never fails; it either takes the whole file or
// refuses it with a line and nothing read; and what it takes, written again in the recording's
// format, reads back the same, sample for sample, note for note.
#include <QByteArray>
#include <QDateTime>

#include "CsvTrendReader.h"
#include "FuzzCheck.h"
#include "SampleCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const trend::RecordedRun run = trend::readRecording(content);
    if (!run.ok()) {
        FUZZ_CHECK(run.badLine >= 1 && run.store.empty() && run.notes.empty());
        return 0;
    }
    FUZZ_CHECK(run.badLine == 0 && !run.store.empty());
    for (std::size_t n = 0; n < run.notes.size(); ++n) {
        FUZZ_CHECK(run.notes[n].first < run.store.size() && !run.notes[n].second.isEmpty());
        if (n > 0) FUZZ_CHECK(run.notes[n - 1].first < run.notes[n].first);
    }

    QByteArray again = device::SampleCsv::byteOrderMark() + device::SampleCsv::headerLine();
    for (std::size_t i = 0; i < run.store.size(); ++i) {
        device::TemperatureSample sample = run.store.sample(i);
        sample.note = run.noteOf(i);
        again += device::SampleCsv::row(sample);
    }
    const trend::RecordedRun back = trend::readRecording(again);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back.store.times() == run.store.times());
    for (const trend::Series s : {trend::Series::Ch1, trend::Series::Ch2, trend::Series::Module})
        FUZZ_CHECK(back.store.tenths(s) == run.store.tenths(s));
    FUZZ_CHECK(back.notes == run.notes);
    return 0;
}
