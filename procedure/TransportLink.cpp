/*
 * Runs a procedure's requests, pauses and line changes over a blocking transport. Each wait is
 * over when the call returns, so exchange, pause and relink fill their out parameter, return true
 * and leave the coroutine handle unused. Whatever reaches beyond the transport goes through the
 * Hooks.
 */
#include "TransportLink.h"

#include <chrono>
#include <thread>

#include "RtuTransport.h"

namespace procedure {

namespace {

Answer answerOf(RtuTransport::Result&& result) {
    Answer answer;
    switch (result.status) {
        case RtuTransport::Status::Reply:
            answer.kind = Answer::Kind::Reply;
            break;
        case RtuTransport::Status::Exception:
            answer.kind = Answer::Kind::Exception;
            answer.exceptionCode = result.exceptionCode;
            break;
        case RtuTransport::Status::NoReply:
            // A silence in which a bad frame was dropped becomes BadFrame, so callers can tell a
            // garbled line from a quiet one.
            answer.kind = result.droppedBadFrame ? Answer::Kind::BadFrame : Answer::Kind::NoReply;
            break;
        case RtuTransport::Status::LineLost:
            answer.kind = Answer::Kind::LineLost;
            answer.lostReason = std::move(result.lostReason);
            break;
        case RtuTransport::Status::Stopped:
            answer.kind = Answer::Kind::Stopped;
            break;
    }
    answer.frame = std::move(result.frame);
    return answer;
}

}  // namespace

TransportLink::TransportLink(RtuTransport& transport, Hooks hooks)
    : transport_(&transport), hooks_(std::move(hooks)) {
    // The only hook given a default, so pause calls it unchecked; the other two are tested before
    // use.
    if (!hooks_.sleep)
        hooks_.sleep = [](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return true;
        };
}

bool TransportLink::exchange(const Bytes& request, Answer& answer, std::coroutine_handle<>) {
    if (hooks_.stopped && hooks_.stopped()) {
        answer = Answer{};
        answer.kind = Answer::Kind::Stopped;
        return true;
    }
    answer = answerOf(transport_->transact(request));
    return true;
}

bool TransportLink::pause(int ms, bool& stopped, std::coroutine_handle<>) {
    stopped = !hooks_.sleep(ms);
    return true;
}

bool TransportLink::relink(const LineSettings& settings, bool& opened, std::coroutine_handle<>) {
    RtuTransport* moved = hooks_.relink ? hooks_.relink(settings) : nullptr;
    opened = moved != nullptr;
    if (moved) {
        // Reached only when the line opened: after a failure the link keeps its former transport
        // and rate.
        transport_ = moved;
        if (settings.rate) hooks_.rate = *settings.rate;
    }
    return true;
}

}  // namespace procedure
