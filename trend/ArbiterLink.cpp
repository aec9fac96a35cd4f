/*
 * Runs a coroutine procedure step by step on a line shared through the arbiter. A step (exchange,
 * pause or relink) stores its handle and the place for its result, then sets waiting_; the
 * arbiter, the timer or the owner later fills in the result and resumes it. Returning true from a
 * step means the result is already there and the procedure goes on without suspending. waiting_
 * follows the procedure and inFlight_ the request on the line; the two part when a step is
 * stopped.
 */
#include "ArbiterLink.h"

#include <utility>

#include "LineArbiter.h"
#include "MsTimer.h"
#include "QtMsTimer.h"

using procedure::Answer;

ArbiterLink::ArbiterLink(LineArbiter& arbiter, MsTimer* pauseTimer, Line line, QObject* parent)
    : QObject(parent), arbiter_(arbiter), pauseTimer_(pauseTimer), line_(std::move(line)) {
    if (!line_.replyWaitMs) line_.replyWaitMs = [] { return LineArbiter::kPollReplyWaitMs; };
    if (!pauseTimer_) pauseTimer_ = new QtMsTimer(this);
    pauseTimer_->setEnabled(false);
    connect(pauseTimer_, &MsTimer::tick, this, &ArbiterLink::pauseOver);
    // The signal names the poller whose turn it is, so other links ignore it. The turn is also
    // passed over when the step that wanted it has been stopped meanwhile.
    connect(&arbiter_, &LineArbiter::lineFree, this, [this](const QObject* poller) {
        if (poller == this && waiting_ == Waiting::Line) sendNow();
    });
    connect(&arbiter_, &LineArbiter::pollReply, this, &ArbiterLink::replyTaken);
    connect(&arbiter_, &LineArbiter::pollReplyMissing, this, &ArbiterLink::replyMissing);
}

ArbiterLink::~ArbiterLink() {
    // The procedure's frame goes with its Task; nothing may resume it afterwards.
    waiting_ = Waiting::Nothing;
    // finish_ shares ownership of the task with running_, so both must go before the task is
    // freed.
    finish_ = nullptr;
    running_.reset();
}

void ArbiterLink::resume(const std::function<void()>& step) {
    step();
    if (!finish_) return;
    // `done` may start the next procedure on this link: what ended is kept until it returns.
    auto finish = finish_;
    auto ended = running_;
    if (!finish()) return;
    // A different running_ means that `done` called run(): the new procedure and its finish_ must
    // stay.
    if (running_ == ended) {
        running_.reset();
        finish_ = nullptr;
    }
}

bool ArbiterLink::exchange(const Bytes& request, Answer& answer, std::coroutine_handle<> waiting) {
    if (stopped_) {
        answer = Answer{};
        answer.kind = Answer::Kind::Stopped;
        return true;
    }
    handle_ = waiting;
    // Only the pointer is kept, so `answer` must live until the step ends.
    answer_ = &answer;
    request_ = request;
    waiting_ = Waiting::Line;
    if (trySend()) return false;
    // Refused at once: the procedure goes on without suspending.
    waiting_ = Waiting::Nothing;
    handle_ = {};
    answer = portNotOpen();
    return true;
}

Answer ArbiterLink::portNotOpen() {
    Answer lost;
    lost.kind = Answer::Kind::LineLost;
    lost.lostReason = kPortNotOpen;
    return lost;
}

bool ArbiterLink::trySend() {
    // waiting_ stays at Line here, which is what lets the lineFree handler send the stored request
    // later.
    if (!arbiter_.pollMaySend(this)) return true;  // lineFree follows
    if (!line_.send(request_)) return false;
    waiting_ = Waiting::Reply;
    inFlight_ = true;
    arbiter_.pollSent(line_.replyWaitMs());
    emit frameSent(request_);
    return true;
}

void ArbiterLink::sendNow() {
    if (!trySend()) answerWith(portNotOpen());
}

bool ArbiterLink::completesReply(const Bytes& received) const {
    return inFlight_ && !staleInFlight_ && Answer::of(request_, received).answered();
}

void ArbiterLink::replyTaken(const Bytes& reply) {
    if (!inFlight_) return;
    // Cleared before the procedure is resumed, since it may send its next request from within
    // answerWith() and set the flag again.
    inFlight_ = false;
    emit frameReceived(reply);
    const Answer answer = Answer::of(request_, reply);
    emit answerTaken(answer.kind);
    // A stopped step's answer is dropped; a request of the next procedure that waits meanwhile
    // gets the line from the arbiter.
    if (std::exchange(staleInFlight_, false)) return;
    answerWith(answer);
}

void ArbiterLink::replyMissing() {
    if (!inFlight_) return;
    inFlight_ = false;
    // Something came, but not a whole reply within the wait: a garbled answer, not silence.
    Answer missing;
    if (line_.bytesWaiting && line_.bytesWaiting()) missing.kind = Answer::Kind::BadFrame;
    emit answerTaken(missing.kind);
    if (std::exchange(staleInFlight_, false)) return;
    answerWith(missing);
}

void ArbiterLink::answerWith(Answer answer) {
    if (waiting_ != Waiting::Line && waiting_ != Waiting::Reply) return;
    // State and handle are cleared before resuming, because the procedure may run into its next
    // step and set both anew before resume() returns.
    waiting_ = Waiting::Nothing;
    *answer_ = std::move(answer);
    const auto handle = std::exchange(handle_, {});
    resume([handle] { handle.resume(); });
}

bool ArbiterLink::pause(int ms, bool& stopped, std::coroutine_handle<> waiting) {
    if (stopped_) {
        stopped = true;
        return true;
    }
    handle_ = waiting;
    flag_ = &stopped;
    waiting_ = Waiting::Pause;
    pauseTimer_->setInterval(ms);
    pauseTimer_->setEnabled(false);
    pauseTimer_->setEnabled(true);
    return false;
}

void ArbiterLink::pauseOver() {
    pauseTimer_->setEnabled(false);
    if (waiting_ != Waiting::Pause) return;
    waiting_ = Waiting::Nothing;
    *flag_ = false;
    const auto handle = std::exchange(handle_, {});
    resume([handle] { handle.resume(); });
}

bool ArbiterLink::relink(const procedure::LineSettings& settings, bool& opened,
                         std::coroutine_handle<> waiting) {
    handle_ = waiting;
    flag_ = &opened;
    waiting_ = Waiting::Relink;
    // Tells relinked() that it is called from inside the emit: the procedure has not suspended
    // yet, so its handle must not be resumed.
    inRelink_ = true;
    emit relinkWanted(settings);
    inRelink_ = false;
    if (waiting_ == Waiting::Relink) return false;
    // Answered from the slot: the procedure goes on without suspending.
    handle_ = {};
    return true;
}

void ArbiterLink::relinked(bool open) {
    if (waiting_ != Waiting::Relink) return;
    waiting_ = Waiting::Nothing;
    *flag_ = open;
    if (inRelink_) return;
    const auto handle = std::exchange(handle_, {});
    resume([handle] { handle.resume(); });
}

void ArbiterLink::stop() {
    // Set before the step is resumed, so a further exchange or pause returns Stopped at once;
    // run() clears it for the next procedure.
    if (running_) stopped_ = true;
    const Waiting was = std::exchange(waiting_, Waiting::Nothing);
    if (was == Waiting::Nothing || was == Waiting::Relink) {
        waiting_ = was;  // a reopen under way ends by itself
        return;
    }
    // inFlight_ stays true: the reply or its timeout is still to come, and this flag keeps it from
    // reaching a later step.
    if (was == Waiting::Reply) staleInFlight_ = true;
    if (was == Waiting::Pause) {
        pauseTimer_->setEnabled(false);
        *flag_ = true;
    } else {
        answer_->kind = Answer::Kind::Stopped;
    }
    const auto handle = std::exchange(handle_, {});
    resume([handle] { handle.resume(); });
}

void ArbiterLink::lineLost(const std::string& reason) {
    // With both flags cleared, a reply or timeout reported late is ignored. A pause or a relink
    // under way is left to end in its own way.
    inFlight_ = false;
    staleInFlight_ = false;
    if (waiting_ != Waiting::Line && waiting_ != Waiting::Reply) return;
    Answer lost;
    lost.kind = Answer::Kind::LineLost;
    lost.lostReason = reason;
    answerWith(std::move(lost));
}
