// tm48ctl's commissioning commands: save, diff and load a profile and readdress a module; and
// read over a list of stations.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <map>

#include "CommissionLog.h"
#include "CtlRunner.h"
#include "ExitCode.h"
#include "Global.h"
#include "ModuleProfile.h"
#include "ModuleRestart.h"
#include "MonotonicClock.h"
#include "PortChoice.h"
#include "Requests.h"
#include "RtuFrame.h"
#include "SampleCsv.h"
#include "StationPoll.h"
#include "StopSignal.h"
#include "TemperaturePoll.h"
#include "TransportLink.h"
#include "WatchRecorder.h"
#include "WatchRecords.h"

namespace ctl {

struct CtlRunner::ModuleState {
    std::map<const device::Item*, std::uint16_t> values;  // the settable items
    std::uint16_t id = 0;
};

namespace {

using device::ModuleProfile;
namespace Verdict = device::CommissionLog;

const QString kProgramName = QStringLiteral("tm48ctl: ");
using device::kRelinkTries;

QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

std::uint16_t firstRegister(const Bytes& reply) {
    const auto values = codec::RtuFrame::registerValues(reply);
    return values && !values->empty() ? values->front() : 0;
}

const device::RequestRow& readRow(const device::Item& item) {
    return *device::findRow(item.name, device::Operation::Read);
}

QString shownText(const device::Item& item, std::uint16_t raw) {
    return showValue(item, raw).text;
}

QString now() {
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate);
}

// The line settings a module answers at after its restart: a copy of `options` with the rate,
// parity, stop bits and station of the values it keeps.
CtlOptions settingsAfterRestart(const CtlOptions& options,
                                const std::map<const device::Item*, std::uint16_t>& kept) {
    CtlOptions next = options;
    for (const auto& [item, raw] : kept) {
        const auto position = device::positionOfCode(item->list, raw);
        if (item == &device::item("station")) {
            next.station = std::uint8_t(raw);
        } else if (item == &device::item("baud")) {
            next.baud = rateOfCode(raw);
        } else if (item == &device::item("parity") && position) {
            static const QSerialPort::Parity kParities[] = {
                QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
            next.parity = kParities[*position];
        } else if (item == &device::item("stop") && position) {
            next.stopBits =
                device::stopBitsSentFor(raw) == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop;
        }
    }
    return next;
}

}  // namespace

QString CtlRunner::logPath() const {
    return options_.logPath.isEmpty() ? windowSettings().commissioningLog() : options_.logPath;
}

bool CtlRunner::appendToLog(const QJsonObject& record) {
    const QString path = logPath();
    if (const auto error = device::CommissionLog::append(path, record)) {
        err_ << kProgramName
             << QStringLiteral("the commissioning log: %1; this record is lost: %2\n")
                    .arg(*error,
                         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        err_.flush();
        return false;
    }
    return true;
}

std::optional<int> CtlRunner::checkLog() {
    if (const auto error = device::CommissionLog::checkWritable(logPath()))
        return fail(ExitCode::PortFailed,
                    QStringLiteral("the commissioning log: %1; nothing was written").arg(*error));
    return std::nullopt;
}

std::optional<int> CtlRunner::readSettings(std::uint8_t station, ModuleState& state, bool quiet) {
    for (const device::Item* item : ModuleProfile::settableItems()) {
        RtuTransport::Result result;
        if (const auto code =
                exchange(frameOf(readRow(*item), station), nameOf(*item), result, quiet))
            return code;
        state.values[item] = firstRegister(result.frame);
    }
    RtuTransport::Result result;
    if (const auto code = exchange(frameOf(readRow(device::item("id")), station),
                                   QStringLiteral("id"), result, quiet))
        return code;
    state.id = firstRegister(result.frame);
    return std::nullopt;
}

int CtlRunner::runSave() {
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    ModuleState state;
    if (const auto code = readSettings(options_.station, state)) return *code;
    ModuleProfile profile;
    for (const device::Item* item : ModuleProfile::settableItems()) {
        const std::uint16_t raw = state.values[item];
        printItem(nameOf(*item), showValue(*item, raw));
        if (!ModuleProfile::jsonValue(*item, raw)) {
            err_ << kProgramName
                 << QStringLiteral("save: %1 is %2, which a profile cannot hold; left out\n")
                        .arg(nameOf(*item), shownText(*item, raw));
            continue;
        }
        profile.setValue(*item, raw);
    }
    printItem(QStringLiteral("id"), showValue(device::item("id"), state.id));
    profile.identity.hardwareId = state.id;
    profile.identity.time = now();
    profile.identity.port = portName();
    QSaveFile file(options_.profilePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(profile.toJson()) < 0 || !file.commit())
        return fail(ExitCode::PortFailed,
                    QStringLiteral("save: %1: %2").arg(options_.profilePath, file.errorString()));
    if (options_.json) {
        result_.insert(QStringLiteral("file"), options_.profilePath);
        printJson(result_);
    } else {
        out_ << "saved " << options_.profilePath << '\n';
        out_.flush();
    }
    return ExitCode::Success;
}

int CtlRunner::runDiff() {
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    const ModuleProfile& profile = *options_.profile;
    const bool several = options_.stations.size() > 1;
    int exitCode = ExitCode::Success;
    bool anyDiffers = false;
    for (const std::uint8_t station : options_.stations) {
        if (StopSignal::requested())
            return fail(ExitCode::Stopped, QStringLiteral("diff: stopped"));
        result_ = QJsonObject{{QStringLiteral("station"), int(station)}};
        ModuleState state;
        if (const auto code = readSettings(station, state)) {
            if (!several) return *code;
            if (exitCode == ExitCode::Success) exitCode = *code;
            continue;
        }
        QJsonObject items;
        QStringList differing;
        for (const device::Item* item : ModuleProfile::settableItems()) {
            const auto wanted = profile.value(*item);
            if (!wanted) continue;
            const std::uint16_t found = state.values[item];
            const bool same = found == *wanted;
            const QString name = nameOf(*item);
            items.insert(name, QJsonObject{{QStringLiteral("module"), showValue(*item, found).json},
                                           {QStringLiteral("file"), showValue(*item, *wanted).json},
                                           {QStringLiteral("same"), same}});
            if (!same)
                differing << QStringLiteral("%1 %2 -> %3")
                                 .arg(name, shownText(*item, found), shownText(*item, *wanted));
            if (!several && !options_.json)
                out_ << QStringLiteral("%1  %2  %3  %4\n")
                            .arg(name, -8)
                            .arg(shownText(*item, found), -12)
                            .arg(shownText(*item, *wanted), -12)
                            .arg(same ? QStringLiteral("same") : QStringLiteral("differs"));
        }
        anyDiffers = anyDiffers || !differing.isEmpty();
        if (options_.json) {
            result_.insert(QStringLiteral("id"), state.id);
            result_.insert(QStringLiteral("same"), differing.isEmpty());
            result_.insert(QStringLiteral("items"), items);
            printJson(result_);
        } else if (several) {
            out_ << QStringLiteral("station %1  %2\n")
                        .arg(station)
                        .arg(differing.isEmpty() ? QStringLiteral("same")
                                                 : QStringLiteral("differs: ") +
                                                       differing.join(QStringLiteral(", ")));
        }
        out_.flush();
    }
    if (exitCode != ExitCode::Success) return exitCode;
    return anyDiffers ? ExitCode::Mismatch : ExitCode::Success;
}

int CtlRunner::runLoad() {
    if (!options_.dryRun)
        if (const auto code = checkLog()) return *code;
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    int exitCode = ExitCode::Success;
    for (const std::uint8_t station : options_.stations) {
        if (StopSignal::requested())
            return fail(ExitCode::Stopped, QStringLiteral("load: stopped"));
        result_ = QJsonObject{{QStringLiteral("station"), int(station)}};
        QJsonObject record;
        int code = loadStation(station, record);
        // A change without its record is no success.
        if (!record.isEmpty() && !appendToLog(record) && code == ExitCode::Success)
            code = ExitCode::PortFailed;
        if (exitCode == ExitCode::Success) exitCode = code;
        // A station whose line changed took the line with it; the next one needs the old.
        if (relinked_ && station != options_.stations.back())
            if (const auto reopened = reopenLine(options_)) return *reopened;
    }
    return exitCode;
}

int CtlRunner::loadStation(std::uint8_t station, QJsonObject& record) {
    const ModuleProfile& profile = *options_.profile;
    ModuleState before;
    const auto started = now();
    const auto logFailure = [&](int code, const QString& verdict) {
        record.insert(QStringLiteral("verdict"), verdict);
        return code;
    };
    record = QJsonObject{{QStringLiteral("time"), started},
                         {QStringLiteral("action"), QStringLiteral("load")},
                         {QStringLiteral("file"), options_.profilePath},
                         {QStringLiteral("port"), portName()},
                         {QStringLiteral("station"), int(station)}};
    if (const auto code = readSettings(station, before)) {
        if (options_.dryRun) {
            record = {};
            return *code;
        }
        record.insert(QStringLiteral("error"), QStringLiteral("the module did not answer"));
        return logFailure(*code, Verdict::kFailed);
    }
    QJsonObject found;
    for (const auto& [item, raw] : before.values)
        found.insert(nameOf(*item), showValue(*item, raw).json);
    // The record names the station the module holds, as read: the one asked is only how the
    // request got there (a gateway's ?unit= may send it elsewhere).
    record.insert(QStringLiteral("station"), int(before.values[&device::item("station")]));
    record.insert(QStringLiteral("id"), before.id);
    record.insert(QStringLiteral("before"), found);

    // What differs, in the order of the writes; the items that move the link among them.
    std::vector<const device::Item*> changes;
    std::map<const device::Item*, std::uint16_t> lineAfter;
    QStringList plan;
    QStringList linePlan;
    for (const device::Item* item : ModuleProfile::settableItems()) {
        const auto wanted = profile.value(*item);
        if (item->lineSetting) lineAfter[item] = wanted.value_or(before.values[item]);
        if (!wanted || *wanted == before.values[item]) continue;
        changes.push_back(item);
        const QString change = QStringLiteral("%1 %2 -> %3")
                                   .arg(nameOf(*item), shownText(*item, before.values[item]),
                                        shownText(*item, *wanted));
        plan << change;
        if (item->lineSetting) linePlan << change;
    }
    const bool several = options_.stations.size() > 1;
    const auto say = [&](const QString& line) {
        if (options_.json || several) return;
        out_ << line << '\n';
        out_.flush();
    };
    const CtlOptions after = settingsAfterRestart(options_, lineAfter);
    const QString afterText =
        QStringLiteral("station %1 at %2 bit/s").arg(after.station).arg(after.baud.value_or(0));
    QString restartNote;
    if (!linePlan.isEmpty())
        restartNote = QStringLiteral("then restart the module and reach it as ") + afterText;
    if (options_.dryRun) {
        record = {};
        for (const QString& change : plan) say(QStringLiteral("would write ") + change);
        if (!restartNote.isEmpty()) say(QStringLiteral("would ") + restartNote);
        if (plan.isEmpty()) say(QStringLiteral("nothing to write: the module matches the file"));
        result_.insert(QStringLiteral("dry_run"), true);
        result_.insert(QStringLiteral("changes"), QJsonArray::fromStringList(plan));
        if (options_.json) printJson(result_);
        if (several && !options_.json)
            out_ << QStringLiteral("station %1  would write: %2\n")
                        .arg(station)
                        .arg(plan.isEmpty() ? QStringLiteral("nothing") : plan.join(", "));
        return ExitCode::Success;
    }
    // Behind a network port the server runs the line: a module moved to another rate or frame
    // would no longer hear it, and nothing here could reach the module again.
    QStringList framing;
    for (const device::Item* item : changes)
        if (item->lineSetting && item != &device::item("station")) framing << nameOf(*item);
    if (!framing.isEmpty() && lineIsNetwork()) {
        record = {};
        return fail(ExitCode::Usage,
                    QStringLiteral("load: %1 changes %2 of station %3, but %4 is a network port "
                                   "whose server runs the line at its own settings; change them "
                                   "on a serial port. Nothing was written")
                        .arg(options_.profilePath, framing.join(", "))
                        .arg(station)
                        .arg(portName()));
    }
    // A rate the module takes but no PC port can be set to (43000, 56000) would lose it.
    if (after.baud && !Global::hasRate(*after.baud) && !lineIsNetwork()) {
        record = {};
        return fail(ExitCode::Usage,
                    QStringLiteral("load: %1 sets station %2 to %3 bit/s, a rate no PC port can "
                                   "be set to, so the module could not be reached again. "
                                   "Nothing was written")
                        .arg(options_.profilePath)
                        .arg(station)
                        .arg(*after.baud));
    }
    if (!linePlan.isEmpty() && !options_.yes) {
        record = {};
        return fail(
            ExitCode::Usage,
            QStringLiteral("load: %1 changes %2 of station %3; tm48ctl would write them, %4. "
                           "Add --yes to do that; nothing was written")
                .arg(options_.profilePath, linePlan.join(", "))
                .arg(station)
                .arg(restartNote));
    }

    QJsonObject written;
    QJsonObject readBack;
    QStringList notWritten;
    for (const device::Item* item : changes) notWritten << nameOf(*item);
    const auto finish = [&](int code, const QString& error) {
        record.insert(QStringLiteral("written"), written);
        record.insert(QStringLiteral("read_back"), readBack);
        record.insert(QStringLiteral("not_written"), QJsonArray::fromStringList(notWritten));
        if (!error.isEmpty()) record.insert(QStringLiteral("error"), error);
        const QString verdict = code == ExitCode::Success ? Verdict::kOk
                                : written.isEmpty()       ? Verdict::kFailed
                                                          : Verdict::kPartial;
        record.insert(QStringLiteral("verdict"), verdict);
        result_.insert(QStringLiteral("written"), written);
        result_.insert(QStringLiteral("read_back"), readBack);
        result_.insert(QStringLiteral("verdict"), verdict);
        if (code == ExitCode::Success) {
            if (options_.json) printJson(result_);
            if (several && !options_.json)
                out_ << QStringLiteral("station %1  ok  %2\n")
                            .arg(station)
                            .arg(plan.isEmpty() ? QStringLiteral("matched the file")
                                                : QStringLiteral("wrote ") + plan.join(", "));
            out_.flush();
        }
        return code;
    };
    if (changes.empty()) say(QStringLiteral("nothing to write: the module matches the file"));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const device::Item* item = changes[i];
        const QString name = nameOf(*item);
        const std::uint16_t wanted = *profile.value(*item);
        const QString what = QStringLiteral("load ") + name;
        const auto request = device::itemWriteFrame(*item, station, wanted);
        if (!request) return finish(fail(ExitCode::Usage, what + ": no request for this"), what);
        RtuTransport::Result result;
        if (const auto code = exchange(*request, what, result)) {
            const QString why = result.status == RtuTransport::Status::Exception
                                    ? QStringLiteral("%1: exception %2")
                                          .arg(what)
                                          .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                                    : what + QStringLiteral(": no answer");
            return finish(*code, why);
        }
        if (!codec::RtuFrame::answersWrite(*request, result.frame))
            return finish(fail(ExitCode::Mismatch, what + QStringLiteral(": the echo differs")),
                          what + QStringLiteral(": the echo differs"));
        written.insert(name, showValue(*item, wanted).json);
        notWritten.removeOne(name);
        RtuTransport::Result back;
        if (const auto code = exchange(frameOf(readRow(*item), station),
                                       what + QStringLiteral(" read-back"), back))
            return finish(*code, what + QStringLiteral(": no read-back"));
        const std::uint16_t got = firstRegister(back.frame);
        readBack.insert(name, showValue(*item, got).json);
        if (got != wanted) {
            const QString why = QStringLiteral("%1: read back %2, wrote %3")
                                    .arg(what, shownText(*item, got), shownText(*item, wanted));
            return finish(fail(ExitCode::Mismatch, why), why);
        }
        say(QStringLiteral("wrote ") + plan[qsizetype(i)]);
    }
    if (linePlan.isEmpty()) return finish(ExitCode::Success, {});

    // The line's settings take effect at the restart, whose echo comes at the old ones; then the
    // module is asked for them at the new ones.
    RtuTransport::Result restart;
    if (const auto code = exchange(frameOf(rowOf("restart", device::Operation::Command), station),
                                   QStringLiteral("load restart"), restart))
        return finish(*code, QStringLiteral("load: the restart was not answered"));
    say(QStringLiteral("restarted; now asking ") + afterText);
    if (const auto code = reopenLine(after))
        return finish(*code, QStringLiteral("load: the port did not open at ") + afterText);
    for (const auto& [item, expected] : lineAfter) {
        const QString name = nameOf(*item);
        RtuTransport::Result back;
        std::optional<int> code;
        for (int attempt = 0; attempt < kRelinkTries; ++attempt) {
            code = exchange(frameOf(readRow(*item), after.station), name, back,
                            attempt + 1 < kRelinkTries);
            if (!code || *code != ExitCode::NoReply) break;
        }
        if (code) return finish(*code, QStringLiteral("load: no answer as ") + afterText);
        const std::uint16_t got = firstRegister(back.frame);
        readBack.insert(name, showValue(*item, got).json);
        if (got != expected) {
            const QString why = QStringLiteral("load %1: read back %2 after the restart, wanted %3")
                                    .arg(name, shownText(*item, got), shownText(*item, expected));
            return finish(fail(ExitCode::Mismatch, why), why);
        }
    }
    record.insert(QStringLiteral("new_station"), after.station);
    say(QStringLiteral("verified as ") + afterText);
    return finish(ExitCode::Success, {});
}

int CtlRunner::runReaddress() {
    if (const auto code = checkLog()) return *code;
    if (const auto code = openLine(options_.timeoutMs, LineUse::EveryStation)) return *code;
    const auto target = std::uint8_t(options_.newStation);
    const Bytes idAtTarget = frameOf(rowOf("id", device::Operation::Read), target);
    // Anything at the new station, even a frame spoilt by two senders, is another module.
    const auto someoneAt = [](const RtuTransport::Result& reply) {
        return stationAnswered(reply) || reply.droppedBadFrame;
    };
    std::uint8_t old = options_.station;
    if (!options_.stationGiven) {
        std::vector<int> answering;
        for (int station = options_.busFrom; station <= options_.busTo; ++station) {
            if (StopSignal::requested())
                return fail(ExitCode::Stopped, QStringLiteral("readdress: stopped"));
            RtuTransport::Result reply;
            exchange(frameOf(rowOf("id", device::Operation::Read), std::uint8_t(station)), {},
                     reply, true);
            if (reply.status == RtuTransport::Status::LineLost)
                return fail(ExitCode::PortFailed,
                            QStringLiteral("readdress: the line %1 was lost").arg(portName()));
            if (someoneAt(reply)) answering.push_back(station);
        }
        if (answering.empty())
            return fail(ExitCode::NoReply,
                        QStringLiteral("readdress: no module answered from %1 to %2")
                            .arg(options_.busFrom)
                            .arg(options_.busTo));
        QStringList list;
        for (const int station : answering) list << QString::number(station);
        if (std::find(answering.begin(), answering.end(), target) != answering.end())
            return fail(ExitCode::Conflict,
                        QStringLiteral("readdress: station %1 answers already; nothing was written")
                            .arg(target),
                        {QStringLiteral("conflict"), {}});
        if (answering.size() > 1)
            return fail(
                ExitCode::Conflict,
                QStringLiteral("readdress: stations %1 answer; connect one module at a time "
                               "or give it with -a; nothing was written")
                    .arg(list.join(", ")),
                {QStringLiteral("conflict"), {}});
        old = std::uint8_t(answering.front());
    } else {
        RtuTransport::Result reply;
        exchange(idAtTarget, {}, reply, true);
        if (someoneAt(reply))
            return fail(ExitCode::Conflict,
                        QStringLiteral("readdress: station %1 answers already; nothing was written")
                            .arg(target),
                        {QStringLiteral("conflict"), {}});
    }
    result_ = QJsonObject{{QStringLiteral("station"), int(old)}};
    QJsonObject record{{QStringLiteral("time"), now()},
                       {QStringLiteral("action"), QStringLiteral("readdress")},
                       {QStringLiteral("port"), portName()},
                       {QStringLiteral("station"), int(old)}};
    const auto finish = [&](int code, const QString& verdict, const QJsonObject& readBack) {
        record.insert(QStringLiteral("read_back"), readBack);
        record.insert(QStringLiteral("verdict"), verdict);
        if (!appendToLog(record) && code == ExitCode::Success) return int(ExitCode::PortFailed);
        return code;
    };
    RtuTransport::Result idReply;
    if (const auto code = exchange(frameOf(rowOf("id", device::Operation::Read), old),
                                   QStringLiteral("id"), idReply))
        return finish(*code, Verdict::kFailed, {});
    const std::uint16_t id = firstRegister(idReply.frame);
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("before"), QJsonObject{{QStringLiteral("station"), int(old)}});
    const device::Item& stationItem = device::item("station");
    const Bytes request = *device::itemWriteFrame(stationItem, old, target);
    RtuTransport::Result echo;
    if (const auto code = exchange(request, QStringLiteral("readdress"), echo))
        return finish(*code, Verdict::kFailed, {});
    record.insert(QStringLiteral("written"), QJsonObject{{QStringLiteral("station"), target}});
    RtuTransport::Result restart;
    if (const auto code = exchange(frameOf(rowOf("restart", device::Operation::Command), old),
                                   QStringLiteral("readdress restart"), restart))
        return finish(*code, Verdict::kPartial, {});
    // A fresh link: the earlier question to the new station went unanswered, and an answer now
    // is the moved module's, not a late one to that question.
    if (const auto code = reopenLine(options_, true)) return finish(*code, Verdict::kPartial, {});
    RtuTransport::Result there;
    std::optional<int> code;
    for (int attempt = 0; attempt < kRelinkTries; ++attempt) {
        code = exchange(idAtTarget, QStringLiteral("readdress: id at the new station"), there,
                        attempt + 1 < kRelinkTries);
        if (!code || *code != ExitCode::NoReply) break;
    }
    if (code) return finish(*code, Verdict::kPartial, {});
    const std::uint16_t idThere = firstRegister(there.frame);
    const QJsonObject readBack{{QStringLiteral("station"), target},
                               {QStringLiteral("id"), idThere}};
    if (idThere != id)
        return finish(fail(ExitCode::Mismatch,
                           QStringLiteral("readdress: station %1 answers with ID %2, not %3")
                               .arg(target)
                               .arg(idThere)
                               .arg(id)),
                      Verdict::kPartial, readBack);
    if (options_.json) {
        result_.insert(QStringLiteral("new_station"), target);
        result_.insert(QStringLiteral("id"), id);
        printJson(result_);
    } else {
        out_ << QStringLiteral("station %1 -> %2  id %3  verified\n").arg(old).arg(target).arg(id);
        out_.flush();
    }
    return finish(ExitCode::Success, Verdict::kOk, readBack);
}

int CtlRunner::watchEachStation(WatchRecorder& recorder, bool recordsOnStdout) {
    bool anyReply = false;
    const SteadyClock clock;
    for (int polls = 0; !options_.count || polls < *options_.count;) {
        const std::int64_t startedMs = clock.nowMs();
        for (const std::uint8_t station : options_.stations) {
            procedure::TransportLink link(transport());
            const procedure::PollOutcome outcome =
                link.run(procedure::pollStation(link, station, QDateTime::currentDateTime()));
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
            anyReply = showPoll(outcome, object, shown) || anyReply;
            // json and influx records name their station, so one stream holds them all.
            const QByteArray record =
                options_.format
                    ? WatchRecords::record(*options_.format, sample, station, portName())
                    : QByteArray();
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
        if (StopSignal::requested() || (options_.count && polls >= *options_.count)) break;
        const std::int64_t leftMs = options_.intervalMs - (clock.nowMs() - startedMs);
        if (StopSignal::waitFor(int(std::max<std::int64_t>(leftMs, 0)))) break;
    }
    return finishWatch(recorder, anyReply);
}

}  // namespace ctl
