/*
 * Moves a module to another station number, one awaited request at a time, and keeps how far it
 * got in a ReaddressResult. The order is fixed: settle which module is meant and ask whether the
 * new station is taken, read the ID, write the station, restart, reopen the line, then read the ID
 * at the new station. A step that fails closes the result through one helper and returns at once,
 * so fields of later steps stay unset. The result can then be turned into a JSON record for the
 * log.
 */
#include "Readdress.h"

#include <algorithm>

#include "CommissionLog.h"
#include "ModuleRead.h"
#include "ModuleRestart.h"
#include "RequestTable.h"
#include "Requests.h"
#include "RtuFrame.h"

namespace procedure {

namespace {

using Kind = Answer::Kind;

}  // namespace

bool someoneAnswers(const Answer& answer) {
    constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
    constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
    if (answer.is(Kind::Reply) || answer.is(Kind::BadFrame)) return true;
    // Codes 0x0A and 0x0B come from a gateway that reached nobody, so they count as silence, while
    // 0x02 would count as a station. NoReply, LineLost and Stopped give false too, so false alone
    // does not prove that the line works.
    return answer.is(Kind::Exception) && answer.exceptionCode != kGatewayPathUnavailable &&
           answer.exceptionCode != kGatewayTargetFailed;
}

QString ReaddressResult::verdictWord() const {
    namespace Log = device::CommissionLog;
    return verdict == Verdict::Ok        ? Log::kOk
           : verdict == Verdict::Partial ? Log::kPartial
                                         : Log::kFailed;
}

// A move from 5 to 9 that stops at the restart gives station 5, before {station 5}, written
// {station 9}, an empty read_back and the partial verdict.
QJsonObject ReaddressResult::record(const QString& time, const QString& port) const {
    QJsonObject record{{QStringLiteral("time"), time},
                       {QStringLiteral("action"), QStringLiteral("readdress")},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("station"), int(station)}};
    if (id) {
        record.insert(QStringLiteral("id"), int(*id));
        record.insert(QStringLiteral("before"),
                      QJsonObject{{QStringLiteral("station"), int(station)}});
    }
    if (written)
        record.insert(QStringLiteral("written"),
                      QJsonObject{{QStringLiteral("station"), int(target)}});
    // Stays an empty object when no ID came back, so the key is in each record.
    QJsonObject readBack;
    if (idThere)
        readBack = QJsonObject{{QStringLiteral("station"), int(target)},
                               {QStringLiteral("id"), int(*idThere)}};
    record.insert(QStringLiteral("read_back"), readBack);
    record.insert(QStringLiteral("verdict"), verdictWord());
    return record;
}

// The coroutine frame holds `link` by reference, so the Link must outlive the Task; the other
// arguments are copied into the frame.
Task<ReaddressResult> readdress(Link& link, std::optional<std::uint8_t> station,
                                std::uint8_t target, int from, int to) {
    ReaddressResult result;
    result.target = target;
    // Derives the verdict from `written` as it stands at the call, so `written` must be set before
    // a later stop is reported: a failed restart is then Partial, not Failed.
    const auto finish = [&](ReaddressResult::Stop stop) {
        result.stop = stop;
        result.verdict = stop == ReaddressResult::Stop::None ? ReaddressResult::Verdict::Ok
                         : result.written                    ? ReaddressResult::Verdict::Partial
                                                             : ReaddressResult::Verdict::Failed;
    };
    // Anything at the new station, even a frame spoilt by two senders, is another module.
    if (!station) {
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and never pass a
        // `to` of 255. Both ends are asked; with `from` above `to` nobody is, and the search ends
        // as NobodyAnswered.
        for (int asked = from; asked <= to; ++asked) {
            const Answer answer = co_await link.ask(readRequest("id", std::uint8_t(asked)));
            if (answer.ends()) {
                result.failure = Failure::of(answer);
                finish(ReaddressResult::Stop::SearchLost);
                co_return result;
            }
            if (someoneAnswers(answer)) result.answering.push_back(asked);
        }
        const auto& found = result.answering;
        if (found.empty()) {
            finish(ReaddressResult::Stop::NobodyAnswered);
            co_return result;
        }
        // Tested before the count, so with stations 5 and 9 found and 9 as the target the stop is
        // TargetTaken, not SeveralAnswer.
        if (std::find(found.begin(), found.end(), int(target)) != found.end()) {
            finish(ReaddressResult::Stop::TargetTaken);
            co_return result;
        }
        if (found.size() > 1) {
            finish(ReaddressResult::Stop::SeveralAnswer);
            co_return result;
        }
        result.station = std::uint8_t(found.front());
    } else {
        result.station = *station;
        // A module told to move to the station it already has stops here too, since it answers the
        // question itself.
        const Answer there = co_await link.ask(readRequest("id", target));
        if (someoneAnswers(there)) {
            finish(ReaddressResult::Stop::TargetTaken);
            co_return result;
        }
    }

    // Read before the write because the last step compares against this ID; without it, another
    // module at the new station could not be told from the moved one.
    const Answer idAnswer = co_await link.ask(readRequest("id", result.station));
    result.id = registerValue(idAnswer);
    if (!result.id) {
        result.failure = readFailure(idAnswer);
        finish(ReaddressResult::Stop::IdRead);
        co_return result;
    }
    const Bytes write =
        device::itemWriteFrame(device::item("station"), result.station, target).value_or(Bytes{});
    const Answer echo = co_await link.ask(write);
    if (!echo.is(Kind::Reply) || !codec::RtuFrame::answersWrite(write, echo.frame)) {
        if (!echo.is(Kind::Reply)) result.failure = Failure::of(echo);
        finish(ReaddressResult::Stop::Write);
        co_return result;
    }
    result.written = true;
    // Addressed to the old station even though the new one is written: the procedure counts on the
    // module keeping its old number until it restarts.
    const Bytes restart =
        device::requestFrame(*device::findRow("restart", device::Operation::Command),
                             result.station)
            .value_or(Bytes{});
    const Answer restarted = co_await link.ask(restart);
    if (!restarted.is(Kind::Reply)) {
        result.failure = Failure::of(restarted);
        finish(ReaddressResult::Stop::Restart);
        co_return result;
    }
    // A fresh line: the earlier question to the new station went unanswered, and an answer now
    // is the moved module's, not a late one to that question.
    if (!co_await link.reopen({})) {
        finish(ReaddressResult::Stop::Relink);
        co_return result;
    }
    // Declared outside the loop so that the failure below comes from the last try. The loop asks
    // again only while there is no ID, no answer and no end of the line, at most kRelinkTries
    // times.
    Answer there;
    for (int attempt = 0; attempt < device::kRelinkTries; ++attempt) {
        there = co_await link.ask(readRequest("id", target));
        result.idThere = registerValue(there);
        if (result.idThere || there.answered() || there.ends()) break;
    }
    if (!result.idThere) {
        result.failure = readFailure(there);
        finish(ReaddressResult::Stop::There);
        co_return result;
    }
    // `written` is true by now, so ID 1234 before and 1234 there gives Ok, while 1234 and 77 gives
    // Partial.
    finish(*result.idThere == *result.id ? ReaddressResult::Stop::None
                                         : ReaddressResult::Stop::IdDiffers);
    co_return result;
}

}  // namespace procedure
