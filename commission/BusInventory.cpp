#include "BusInventory.h"

#include <QStringList>
#include <algorithm>

namespace {
// Replies that are not whole frames from the station asked: two modules at one address answer
// together and garble each other.
const QString kPossibleConflict = QStringLiteral("%1 (地址冲突?)");
}  // namespace

#include "CodeLists.h"
#include "ItemTable.h"

BusInventory::BusInventory(LineArbiter& arbiter, ProfileLoad::Line line, std::uint8_t first,
                           std::uint8_t last, QObject* parent)
    : QObject(parent), arbiter_(arbiter), line_(std::move(line)), first_(first), last_(last) {}

void BusInventory::start() {
    if (current_) return;
    found_.clear();
    next_ = first_;
    askNext();
}

void BusInventory::stop() {
    if (!current_) return;
    current_->cancel();
    current_->deleteLater();
    current_ = nullptr;
    emit finished();
}

void BusInventory::askNext() {
    if (next_ > last_) {
        current_ = nullptr;
        emit finished();
        return;
    }
    ProfileLoad::Line line = line_;
    const auto station = std::uint8_t(next_);
    line.station = [station] { return std::optional<std::uint8_t>(station); };
    current_ = new ProfileLoad(arbiter_, std::move(line), device::ModuleProfile{}, this);
    connect(current_, &ProfileLoad::readDone, this, [this] { stationDone(true, {}); });
    connect(current_, &ProfileLoad::failed, this,
            [this](const QString& why) { stationDone(false, why); });
    current_->start();
}

void BusInventory::stationDone(bool answered, const QString& why) {
    ProfileLoad* load = current_;
    if (!load) return;
    const bool garbled = why == ProfileLoad::kBadAnswer;
    const auto& rows = load->rows();
    const bool someRead = std::any_of(rows.begin(), rows.end(),
                                      [](const ProfileLoad::Row& row) { return bool(row.module); });
    if (answered || garbled || someRead) {
        Found found;
        found.station = std::uint8_t(next_);
        found.id = load->hardwareId();
        found.settings = load->moduleProfile();
        found.problem = garbled ? kPossibleConflict.arg(why) : why;
        found_.push_back(found);
        emit stationFound(int(found_.size()) - 1);
    }
    load->deleteLater();
    emit progress(next_ - first_ + 1, last_ - first_ + 1);
    ++next_;
    askNext();
}

QString BusInventory::csv() const {
    static const char* const kColumns[] = {"sensor", "baud", "stop", "parity"};
    QStringList lines{QStringLiteral("station,id,sensor,baud,stop,parity,problem")};
    for (const Found& found : found_) {
        QStringList fields{QString::number(found.station),
                           found.id ? QString::number(*found.id) : QString()};
        for (const char* name : kColumns) {
            const device::Item& item = device::item(name);
            const auto raw = found.settings.value(item);
            const auto json = raw ? device::ModuleProfile::jsonValue(item, *raw) : std::nullopt;
            fields << (json ? json->toVariant().toString() : QString());
        }
        fields << found.problem;
        lines << fields.join(QLatin1Char(','));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
