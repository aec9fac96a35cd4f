/*
 * Reads a module's settable items and hardware ID, compares them with a profile and, on write,
 * sends the items that differ and reads each back. Control runs in a loop: next picks the item and
 * builds request_, sendNow sends it when the arbiter allows, and an answer, its absence or a
 * failed send ends in handle, which goes on to next or ends the run. phase_, step_ and index_ say
 * where the run stands. When line settings were written, the module is restarted, the owner
 * reopens the port and calls relinked, and the written items are read once more.
 */
#include "ProfileLoad.h"

#include <QJsonArray>
#include <algorithm>

#include "CodeLists.h"
#include "CommissionLog.h"
#include "Crc16.h"
#include "Global.h"
#include "LineArbiter.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"

namespace {

namespace Frame = codec::RtuFrame;
namespace Verdict = device::CommissionLog;
const QString& kBadAnswer = ProfileLoad::kBadAnswer;

const QString kNoStation = QStringLiteral("地址无效");
const QString kPortClosed = QStringLiteral("端口未打开");
const QString kNoAnswer = QStringLiteral("模块无应答");
const QString kException = QStringLiteral("模块拒绝 (异常码 %1)");
const QString kEchoDiffers = QStringLiteral("应答与写入不符");
const QString kReadBackDiffers = QStringLiteral("读回值与写入值不符");
const QString kNoRequest = QStringLiteral("无法构成请求");
const QString kUnreachableRate =
    QStringLiteral("波特率 %1 是 PC 端串口无法设置的速率, 模块改用后将无法联系; 未写入");
const QString kServerRunsLine = QStringLiteral(
    "端口通往网络服务器, 串行线由服务器按其设置运行; 模块改用新的 %1 后将无法联系, "
    "请在串口上更改; 未写入");
const QString kRestartFailed = QStringLiteral("重启命令: %1");
const QString kNoPortThere = QStringLiteral("端口无法以新的通讯参数打开");
const QString kNotThere = QStringLiteral("重启后以新设置读回: %1");

QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

QJsonValue jsonOf(const device::Item& item, std::uint16_t raw) {
    return device::ModuleProfile::jsonValue(item, raw).value_or(QJsonValue(int(raw)));
}

// Five bytes, the length of an exception reply, is the least that can hold the function and code
// read later.
bool wholeFrame(const Bytes& reply, std::uint8_t station) {
    return reply.size() >= Frame::kExceptionReplyLength && reply[Frame::kStationPos] == station &&
           codec::VerifyCRC(reply, int(reply.size()));
}

}  // namespace

ProfileLoad::ProfileLoad(LineArbiter& arbiter, Line line, device::ModuleProfile profile,
                         QObject* parent)
    : QObject(parent), arbiter_(arbiter), line_(std::move(line)), profile_(std::move(profile)) {
    for (const device::Item* item : device::ModuleProfile::settableItems()) {
        Row row;
        row.item = item;
        row.file = profile_.value(*item);
        rows_.push_back(row);
    }
    connect(&arbiter_, &LineArbiter::lineFree, this, [this](const QObject* poller) {
        if (poller == this && waitingLine_) sendNow();
    });
    // These slots learn nothing of who polled, so awaiting_ decides whether an answer belongs to
    // this load.
    connect(&arbiter_, &LineArbiter::pollReply, this, &ProfileLoad::replyTaken);
    connect(&arbiter_, &LineArbiter::pollReplyMissing, this, &ProfileLoad::replyMissing);
}

void ProfileLoad::start() {
    if (phase_ != Phase::Idle) return;
    station_ = line_.station();
    if (!station_) {
        phase_ = Phase::Done;
        emit failed(kNoStation);
        return;
    }
    phase_ = Phase::Reading;
    step_ = Step::Read;
    index_ = 0;
    next();
}

void ProfileLoad::write() {
    // phase_ reaches Compared once, at the end of reading, so a second call does nothing.
    if (phase_ != Phase::Compared) return;
    phase_ = Phase::Writing;
    for (Row& row : rows_)
        if (row.action == Action::Write) row.outcome = Outcome::NotTried;
    // Fixed before the first write, because next decides by it whether a restart must follow. A
    // refusal below comes before anything is sent to change the module.
    relink_ = relinkTarget();
    if (const QString refusal = writeRefusal(); !refusal.isEmpty()) {
        finishWriting(refusal);
        return;
    }
    index_ = 0;
    step_ = Step::Write;
    next();
}

QString ProfileLoad::writeRefusal() const {
    const auto target = relinkTarget();
    if (!target) return {};
    // The module would take the rate (43000, 56000), but no PC port could follow it there.
    const auto position = device::positionOfCode(device::CodeList::Baud, target->baud);
    if (!position || !Global::hasRate(device::rateOfPosition(*position))) {
        const std::string_view rate =
            position ? device::nameOfPosition(device::CodeList::Baud, *position) : "?";
        return kUnreachableRate.arg(QLatin1String(rate.data(), qsizetype(rate.size())));
    }
    // Behind a network server only the station may move: the server keeps the line's frame.
    QStringList framing;
    for (const Row* row : lineChanges())
        if (row->item != &device::item("station")) framing << nameOf(*row->item);
    if (!framing.isEmpty() && line_.serverRunsLine())
        return kServerRunsLine.arg(framing.join(QLatin1Char('/')));
    return {};
}

void ProfileLoad::relinked(bool open) {
    if (!relinking_) return;
    relinking_ = false;
    if (phase_ != Phase::Writing) return;
    if (!open) {
        finishWriting(kNoPortThere);
        return;
    }
    step_ = Step::ReadThere;
    index_ = 0;
    tries_ = 0;
    next();
}

void ProfileLoad::cancel() {
    // With the phase at Done, next, sendNow and handle return at once, so neither failed nor
    // finished follows.
    if (phase_ == Phase::Reading || phase_ == Phase::Writing) phase_ = Phase::Done;
    waitingLine_ = false;
    // A request in flight still gets its answer or its wait from the arbiter; it is dropped.
}

void ProfileLoad::lineLost() {
    // While relinking, the port closes because the owner reopens it at the new settings.
    if (relinking_ || (!awaiting_ && !waitingLine_)) return;
    awaiting_ = false;
    waitingLine_ = false;
    error_ = kPortClosed;
    handle(std::nullopt);
}

std::vector<const ProfileLoad::Row*> ProfileLoad::lineChanges() const {
    std::vector<const Row*> changes;
    for (const Row& row : rows_)
        if (row.action == Action::Write && row.item->lineSetting) changes.push_back(&row);
    return changes;
}

std::optional<ProfileLoad::Relink> ProfileLoad::relinkTarget() const {
    if (lineChanges().empty() || !station_) return std::nullopt;
    // What the module keeps of an item: the file's value where it is written, else its own.
    const auto kept = [this](const char* name) {
        const Row* row = rowOf(name);
        if (!row) return std::uint16_t(0);
        // Write is set only on rows with a file value, so *row->file holds one; a setting neither
        // written nor read counts as 0.
        return row->action == Action::Write ? *row->file : row->module.value_or(0);
    };
    Relink relink;
    // The station asked stays unless it is written: a module answers station 0 as well.
    const Row* station = rowOf("station");
    relink.station =
        station && station->action == Action::Write ? std::uint8_t(*station->file) : *station_;
    relink.baud = kept("baud");
    relink.stop = kept("stop");
    relink.parity = kept("parity");
    return relink;
}

device::ModuleProfile ProfileLoad::moduleProfile() const {
    device::ModuleProfile profile;
    // module is filled while reading and left alone by writing, so this is the state before the
    // load, even after a write.
    for (const Row& row : rows_)
        if (row.module) profile.setValue(*row.item, *row.module);
    profile.identity.hardwareId = id_;
    return profile;
}

bool ProfileLoad::anythingToWrite() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row& row) { return row.action == Action::Write; });
}

std::uint8_t ProfileLoad::askedStation() const {
    // The module keeps its old station until the restart, so the writes, the read-backs and the
    // restart itself go to the station first asked.
    return step_ == Step::ReadThere ? relink_->station : *station_;
}

Bytes ProfileLoad::currentRequest() const {
    const std::uint8_t station = askedStation();
    if (step_ == Step::Restart)
        return device::requestFrame(*device::findRow("restart", device::Operation::Command),
                                    station)
            .value_or(Bytes{});
    const device::Item& item = index_ < rows_.size() ? *rows_[index_].item : device::item("id");
    if (step_ == Step::Write)
        return device::itemWriteFrame(item, station, *rows_[index_].file).value_or(Bytes{});
    return device::requestFrame(*device::findRow(item.name, device::Operation::Read), station)
        .value_or(Bytes{});
}

void ProfileLoad::next() {
    if (phase_ == Phase::Reading) {
        // With 20 rows, indexes 0 to 19 read the rows, 20 reads the hardware ID and 21 ends the
        // reading.
        if (index_ > rows_.size()) {
            // A failed read ends the load, so each row has a module value by now: file 5 against
            // module 3 becomes Write, 5 against 5 Same.
            for (Row& row : rows_)
                row.action = !row.file                 ? Action::NotInFile
                             : *row.file == row.module ? Action::Same
                                                       : Action::Write;
            phase_ = Phase::Compared;
            emit readDone();
            return;
        }
    } else if (phase_ == Phase::Writing) {
        // The writes, then at the new settings the items that took.
        if (step_ == Step::Write)
            while (index_ < rows_.size() && rows_[index_].action != Action::Write) ++index_;
        if (step_ == Step::ReadThere)
            while (index_ < rows_.size() && !rows_[index_].echoed) ++index_;
        // After the last write a changed line setting still needs the restart; without one the run
        // is over. A read-back goes straight through, as its index_ is still on a row.
        if (index_ >= rows_.size() && step_ == Step::Write && relink_) {
            step_ = Step::Restart;
        } else if (index_ >= rows_.size() && step_ != Step::Restart) {
            verifiedThere_ = step_ == Step::ReadThere;
            finishWriting({});
            return;
        }
    } else {
        return;
    }
    request_ = currentRequest();
    if (request_.empty()) {
        error_ = kNoRequest;
        handle(std::nullopt);
        return;
    }
    sendNow();
}

void ProfileLoad::sendNow() {
    waitingLine_ = false;
    if (phase_ != Phase::Reading && phase_ != Phase::Writing) return;
    if (!arbiter_.pollMaySend(this)) {
        // request_ is kept, and lineFree for this load calls sendNow again.
        waitingLine_ = true;
        return;
    }
    if (!line_.send(request_)) {
        error_ = kPortClosed;
        handle(std::nullopt);
        return;
    }
    // Set before the arbiter is told, so that the answer it reports finds the load waiting; until
    // then a reply is taken as another's.
    awaiting_ = true;
    arbiter_.pollSent();
    line_.sent(request_);
}

void ProfileLoad::replyTaken(const Bytes& reply) {
    if (!awaiting_) return;
    awaiting_ = false;
    line_.received(reply);
    error_.clear();
    handle(reply);
}

void ProfileLoad::replyMissing() {
    if (!awaiting_) return;
    awaiting_ = false;
    error_ = kNoAnswer;
    handle(std::nullopt);
}

// nullopt means there are no bytes to judge, and the caller has already put the reason in error_.
// Otherwise the reply is judged here, and one that gives neither a value nor an echo leaves its
// reason in error_.
void ProfileLoad::handle(const std::optional<Bytes>& received) {
    if (phase_ != Phase::Reading && phase_ != Phase::Writing) return;
    // An adapter that echoes what is sent puts the request before the module's answer.
    std::optional<Bytes> reply = received;
    // A 7-byte read reply behind its 8-byte request arrives as 15 bytes, and the first 8 are cut
    // off.
    if (reply && Frame::startsWithEcho(request_, *reply))
        reply->erase(reply->begin(), reply->begin() + std::ptrdiff_t(request_.size()));
    // What the reply says: a register's value, a write's echo, or why neither.
    std::optional<std::uint16_t> value;
    bool echoed = false;
    if (reply && wholeFrame(*reply, askedStation())) {
        const std::uint8_t function = (*reply)[Frame::kFunctionPos];
        if (Frame::isException(function)) {
            error_ = kException.arg((*reply)[Frame::kExceptionCodePos], 2, 16, QLatin1Char('0'));
        } else if (step_ == Step::Write || step_ == Step::Restart) {
            echoed = Frame::answersWrite(request_, *reply);
            if (!echoed) error_ = kEchoDiffers;
        } else if (const auto values = Frame::registerValues(*reply);
                   function == Frame::kReadHolding && values && values->size() == 1) {
            // Each read asks for one item and takes just one register: bytes 01 2C give 300.
            value = values->front();
        } else {
            error_ = kBadAnswer;
        }
    } else if (reply) {
        error_ = kBadAnswer;
    }

    if (phase_ == Phase::Reading) {
        if (!value) {
            phase_ = Phase::Done;
            emit failed(error_.isEmpty() ? kNoAnswer : error_);
            return;
        }
        if (index_ < rows_.size()) {
            rows_[index_].module = value;
            emit rowChanged(int(index_));
        } else {
            id_ = value;
        }
        ++index_;
        next();
        return;
    }
    handleWriting(value, echoed);
}

// Moves the write steps on: Write, then ReadBack of the same row, then Write for the next one;
// after the last, Restart and ReadThere where line settings changed. A final failure goes to
// finishWriting and leaves the rows not reached as they are.
void ProfileLoad::handleWriting(const std::optional<std::uint16_t>& value, bool echoed) {
    const QString why = error_.isEmpty() ? kNoAnswer : error_;
    // Handled before rows_[index_] is touched, because index_ is past the end in this step.
    if (step_ == Step::Restart) {
        if (!echoed) {
            finishWriting(kRestartFailed.arg(why));
            return;
        }
        // The echo came at the old settings; from now on the module listens at the new ones.
        restarted_ = true;
        // Set before the signal, since the owner may close the port and call relinked from within
        // it; lineLost and relinked both go by this flag.
        relinking_ = true;
        emit relinkNeeded(*relink_);
        return;
    }
    Row& row = rows_[index_];
    if (step_ == Step::Write) {
        if (!echoed) {
            // One failed write stops the run; the rows to be written after it stay NotTried.
            row.outcome = Outcome::Failed;
            row.error = why;
            emit rowChanged(int(index_));
            finishWriting(row.error);
            return;
        }
        // From here the row counts as changed in the verdict and the record. index_ stays, so the
        // read-back asks for the same item.
        row.echoed = true;
        step_ = Step::ReadBack;
        next();
        return;
    }
    if (step_ == Step::ReadThere) {
        // Silence or noise while the module comes up: ask again. A refusal or a lost port is
        // an answer.
        if (!value && (why == kNoAnswer || why == kBadAnswer) && ++tries_ < kRelinkTries) {
            // Sends the same request_ again. tries_ counts the failures of this item: if
            // kRelinkTries were 3, the first two would ask again and the third would fall through
            // to the failure below.
            sendNow();
            return;
        }
        tries_ = 0;
        if (!value || *value != *row.file) {
            // Without a value the row keeps the read-back made at the old settings.
            if (value) row.readBack = value;
            // Replaces the Written from the first read-back, since the item is not confirmed at
            // the new settings.
            row.outcome = Outcome::Failed;
            row.error = kNotThere.arg(!value ? why : kReadBackDiffers);
            emit rowChanged(int(index_));
            finishWriting(row.error);
            return;
        }
        row.readBack = value;
        row.verifiedThere = true;
        emit rowChanged(int(index_));
        ++index_;
        next();
        return;
    }
    // The read-back: the write took only when the module keeps what was written.
    row.readBack = value;
    // Set ahead of the checks so that next looks for another row to write.
    step_ = Step::Write;
    if (!value || *value != *row.file) {
        row.outcome = Outcome::Failed;
        row.error = !value ? why : kReadBackDiffers;
        emit rowChanged(int(index_));
        finishWriting(row.error);
        return;
    }
    row.outcome = Outcome::Written;
    emit rowChanged(int(index_));
    ++index_;
    next();
}

void ProfileLoad::finishWriting(const QString& error) {
    phase_ = Phase::Done;
    error_ = error;
    // A write the module echoed changed it, whatever its read-back said.
    const bool anyTouched =
        std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.echoed; });
    // Two items to write, the second refused: kPartial. The first refused: kFailed, as nothing was
    // echoed.
    verdict_ = error.isEmpty() ? Verdict::kOk : anyTouched ? Verdict::kPartial : Verdict::kFailed;
    emit finished(verdict_);
}

// The station register tells the module's own address even when it was asked at station 0; until
// that is read, the asked one stands in.
std::optional<std::uint8_t> ProfileLoad::ownStation() const {
    const Row* station = rowOf("station");
    if (station && station->module) return std::uint8_t(*station->module);
    return station_;
}

// Matches by address, so it relies on device::item giving the same objects as settableItems; null
// when no row has the item.
const ProfileLoad::Row* ProfileLoad::rowOf(const char* name) const {
    const device::Item* item = &device::item(name);
    const auto row = std::find_if(rows_.begin(), rows_.end(),
                                  [item](const Row& candidate) { return candidate.item == item; });
    return row == rows_.end() ? nullptr : &*row;
}

// Sorts each row by what is known of it: an echoed one goes to written even if its read-back
// differed, while a planned write without an echo goes to not_written. before holds the values
// read ahead of the writes.
QJsonObject ProfileLoad::record(const QString& time, const QString& file,
                                const QString& port) const {
    QJsonObject before;
    QJsonObject written;
    QJsonObject readBack;
    QJsonArray notWritten;
    for (const Row& row : rows_) {
        const QString name = nameOf(*row.item);
        if (row.module) before.insert(name, jsonOf(*row.item, *row.module));
        if (row.readBack) readBack.insert(name, jsonOf(*row.item, *row.readBack));
        if (row.echoed)
            written.insert(name, jsonOf(*row.item, *row.file));
        else if (row.action == Action::Write)
            notWritten.append(name);
    }
    QJsonObject record{{QStringLiteral("time"), time},
                       {QStringLiteral("action"), QStringLiteral("load")},
                       {QStringLiteral("file"), file},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("station"), ownStation() ? int(*ownStation()) : -1},
                       {QStringLiteral("before"), before},
                       {QStringLiteral("written"), written},
                       {QStringLiteral("read_back"), readBack},
                       {QStringLiteral("not_written"), notWritten},
                       {QStringLiteral("verdict"), verdict_}};
    if (id_) record.insert(QStringLiteral("id"), int(*id_));
    // Reached at station 0, the module keeps its own station unless the load wrote another.
    if (verifiedThere_ && relink_) {
        const Row* station = rowOf("station");
        const bool moved = station && station->echoed;
        // Asked at station 0 with 7 in the station register and only baud written,
        // relink_->station is 0 but 7 is recorded.
        record.insert(QStringLiteral("new_station"),
                      moved ? int(*station->file) : int(ownStation().value_or(relink_->station)));
    }
    if (phase_ == Phase::Done && !error_.isEmpty()) record.insert(QStringLiteral("error"), error_);
    return record;
}
