#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "Hex.h"
#include "Link.h"
#include "Task.h"

// A link that plays a script: each request gets the next answer of the list (no reply once the
// list runs out), and every request is kept. `suspending` makes it an event driver's double: a
// step waits until deliver() hands over its answer, so a procedure runs across suspensions.
class ScriptedLink final : public procedure::Link {
public:
    using Answer = procedure::Answer;
    using Kind = Answer::Kind;

    std::deque<Answer> answers;
    // When set, answers each request instead of the list: a line of modules.
    std::function<Answer(const Bytes& request)> respond;
    std::vector<Bytes> requests;
    std::vector<procedure::LineSettings> relinks;
    std::function<bool(const procedure::LineSettings&)> opensAt = [](const auto&) { return true; };
    std::vector<int> pauses;
    bool suspending = false;
    std::int32_t lineRate = 9600;
    bool networkServer = false;

    static Answer reply(const Bytes& frame) { return Answer(Kind::Reply, frame); }
    static Answer exception(std::uint8_t code) { return Answer(Kind::Exception, {}, code); }
    static Answer of(Kind kind) { return Answer(kind); }

    // Plays `answer` to a request whose reply is `frame`: the exception reply is built from it.
    bool exchange(const Bytes& request, Answer& answer, std::coroutine_handle<> waiting) override {
        requests.push_back(request);
        Answer next;
        if (respond) {
            next = respond(request);
        } else if (!answers.empty()) {
            next = std::move(answers.front());
            answers.pop_front();
        }
        if (!suspending) {
            answer = std::move(next);
            return true;
        }
        pending_ = [&answer, next = std::move(next)] { answer = next; };
        waiting_ = waiting;
        return false;
    }
    bool pause(int ms, bool& stopped, std::coroutine_handle<> waiting) override {
        pauses.push_back(ms);
        stopped = false;
        if (!suspending) return true;
        pending_ = [] {};
        waiting_ = waiting;
        return false;
    }
    bool relink(const procedure::LineSettings& settings, bool& opened,
                std::coroutine_handle<> waiting) override {
        relinks.push_back(settings);
        opened = opensAt(settings);
        if (opened && settings.rate) lineRate = *settings.rate;
        if (!suspending) return true;
        pending_ = [] {};
        waiting_ = waiting;
        return false;
    }
    bool serverRunsLine() const override { return networkServer; }
    std::int32_t rate() const override { return lineRate; }

    // Suspending: hands the waiting step its answer; false when no step waits.
    bool deliver() {
        if (!waiting_) return false;
        pending_();
        std::exchange(waiting_, {}).resume();
        return true;
    }

    // Runs a procedure to its end, delivering every answer in turn when suspending.
    template <typename T>
    T run(procedure::Task<T> task) {
        task.start();
        while (!task.done() && deliver()) {
        }
        return std::move(task.result());
    }

private:
    std::function<void()> pending_;
    std::coroutine_handle<> waiting_;
};
