/*
 * Walks a range of stations at each rate in turn and collects what the modules found there hold.
 * startRound settles the rate, askNext runs one ProfileLoad for a station, and stationDone files
 * its result and asks for the next, until the rates are used up and end reports finished. At a new
 * rate the walk halts with waitingRate_ set until the owner calls lineOpenAt or lineNotOpened.
 * setRates has to come before start, since it is ignored while running.
 */
#include "BusInventory.h"

#include <QStringList>
#include <algorithm>

#include "Global.h"
#include "ItemTable.h"

namespace {
// Replies that are not whole frames from the station asked, read after read: two modules at
// one address answer together and garble each other.
const QString kPossibleConflict = QStringLiteral("连续 %1 次%2 (地址冲突?)");
}  // namespace

BusInventory::BusInventory(LineArbiter& arbiter, ProfileLoad::Line line, std::uint8_t first,
                           std::uint8_t last, QObject* parent)
    : QObject(parent), arbiter_(arbiter), line_(std::move(line)), first_(first), last_(last) {}

std::vector<std::int32_t> BusInventory::portRates() {
    return device::InventoryRules::reachableRates(Global::hasRate);
}

void BusInventory::setRates(std::vector<std::int32_t> rates, std::int32_t portRate) {
    if (running_) return;
    // An empty list still leaves one round, at the port's present rate, so rates_[round_] has an
    // entry to read.
    rates_ = rates.empty() ? std::vector<std::int32_t>{portRate} : std::move(rates);
    homeRate_ = portRate;
    portRate_ = portRate;
}

void BusInventory::start() {
    if (running_) return;
    found_.clear();
    running_ = true;
    round_ = 0;
    done_ = 0;
    startRound();
}

void BusInventory::stop() {
    if (!running_) return;
    end(true);
}

void BusInventory::lineOpenAt(std::int32_t rate) {
    portRate_ = rate;
    // A notice for another rate only updates portRate_; the round goes on waiting for its own.
    if (!running_ || !waitingRate_ || rate != rates_[round_]) return;
    waitingRate_ = false;
    askNext();
}

void BusInventory::lineNotOpened() {
    portRate_ = 0;
    if (!running_ || !waitingRate_) return;
    waitingRate_ = false;
    // Counts the skipped stations as done: with 10 stations and 2 rates, a failed first round
    // moves progress to 10 of 20.
    done_ += stationCount();
    emit progress(done_, total());
    ++round_;
    startRound();
}

void BusInventory::lineLost() {
    // The close that opening the port at the rate asked for brings with it.
    if (!running_ || waitingRate_) return;
    portRate_ = 0;
    end(false);
}

void BusInventory::startRound() {
    if (round_ >= rates_.size()) {
        end(true);
        return;
    }
    next_ = first_;
    garbled_ = 0;
    const std::int32_t rate = rates_[round_];
    if (rate != 0 && rate != portRate_) {
        // Set before the signal, so that an owner who answers from inside it with lineOpenAt is
        // heard.
        waitingRate_ = true;
        emit rateWanted(rate);
        return;
    }
    askNext();
}

void BusInventory::askNext() {
    // next_ is an int, so it can pass a last_ of 255, where a byte would wrap to 0 and never end.
    if (next_ > last_) {
        current_ = nullptr;
        ++round_;
        startRound();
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
    current_ = nullptr;
    // Deferred, because this runs inside a signal of the load, whose rows are still read below.
    load->deleteLater();
    const bool garbled = why == ProfileLoad::kBadAnswer;
    if (garbled && ++garbled_ < kConflictTries) {
        // One garbled reply may be noise on the line: ask the station again from the start.
        askNext();
        return;
    }
    const auto& rows = load->rows();
    // A load that failed partway still shows that a module is there, so it is listed with the
    // reason in problem.
    const bool someRead = std::any_of(rows.begin(), rows.end(),
                                      [](const ProfileLoad::Row& row) { return bool(row.module); });
    if (answered || garbled || someRead) {
        Found found;
        found.rate = rates_[round_] != 0 ? rates_[round_] : portRate_;
        found.station = std::uint8_t(next_);
        found.id = load->hardwareId();
        found.settings = load->moduleProfile();
        found.problem = garbled ? kPossibleConflict.arg(kConflictTries).arg(why) : why;
        found_.push_back(found);
        emit stationFound(int(found_.size()) - 1);
    }
    emit progress(++done_, total());
    ++next_;
    garbled_ = 0;
    askNext();
}

void BusInventory::dropCurrent() {
    if (!current_) return;
    current_->cancel();
    current_->deleteLater();
    current_ = nullptr;
}

void BusInventory::end(bool restoreRate) {
    dropCurrent();
    // Cleared before the signal, so that a lineOpenAt it leads to records the rate and asks
    // nothing more.
    running_ = false;
    waitingRate_ = false;
    if (restoreRate && homeRate_ != 0 && portRate_ != homeRate_) emit rateWanted(homeRate_);
    emit finished();
}

QString BusInventory::csv() const {
    QStringList lines{device::InventoryRules::csvColumns().join(QLatin1Char(','))};
    for (const Found& found : found_) {
        // Unknown values become empty fields, which keeps the columns in step with the header.
        QStringList fields{found.rate != 0 ? QString::number(found.rate) : QString(),
                           QString::number(found.station),
                           found.id ? QString::number(*found.id) : QString()};
        for (const std::string_view name : device::InventoryRules::kListedSettings) {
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
