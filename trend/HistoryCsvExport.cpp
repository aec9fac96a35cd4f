#include "HistoryCsvExport.h"

#include <QFile>

#include "SampleCsv.h"

namespace trend {

namespace {

// Rows are gathered into blocks of about this size before each write.
constexpr qsizetype kBlockBytes = 1 << 20;

std::optional<QString> failureOf(const QFile& file) {
    const QString reason = file.errorString();
    return reason.isEmpty() ? QStringLiteral("write failed") : reason;
}

}  // namespace

std::optional<QString> exportHistoryCsv(const TrendStore& store, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failureOf(file);
    QByteArray block = device::SampleCsv::byteOrderMark() + device::SampleCsv::headerLine();
    block.reserve(kBlockBytes + kBlockBytes / 8);
    const auto writeBlock = [&] {
        const bool written = file.write(block) == block.size();
        block.resize(0);  // keeps its room for the next block
        return written;
    };
    for (std::size_t i = 0; i < store.size(); ++i) {
        block += device::SampleCsv::row(store.sample(i));
        if (block.size() >= kBlockBytes && !writeBlock()) return failureOf(file);
    }
    // One sync for the whole file, so that it is on the disk when the window says it is done.
    if (!writeBlock() || !device::SampleCsv::syncToDisk(file)) return failureOf(file);
    file.close();
    return std::nullopt;
}

}  // namespace trend
