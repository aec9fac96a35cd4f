#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "Link.h"
#include "Task.h"

class LineArbiter;
class MsTimer;

// The window's driver of a procedure: it runs on the GUI thread and resumes the procedure when
// the line arbiter hands over the answer, so the procedure's text is the same as tm48ctl's
// and no lock is needed. Each request waits for its turn on the line as a poll does. One
// procedure at a time runs on a link; a window part that runs procedures of its own (the trend,
// a load, an inventory) has a link of its own and so its own turn.
class ArbiterLink : public QObject, public procedure::Link {
    Q_OBJECT
public:
    struct Line {
        Line() = default;
        explicit Line(std::function<bool(const Bytes&)> sender) : send(std::move(sender)) {}
        // Writes a frame; false when the port is not open.
        std::function<bool(const Bytes&)> send;
        // The line's rate in bit/s, 0 when not known.
        std::function<std::int32_t()> rate = [] { return 0; };
        // True when the port leads to a network server that runs the serial line itself.
        std::function<bool()> serverRunsLine = [] { return false; };
        // How long each request waits for its reply; none: the arbiter's poll wait.
        std::function<int()> replyWaitMs;
        // True when bytes came that make no whole reply; none: nothing is told of them.
        std::function<bool()> bytesWaiting;
    };
    // Said of a request the port refused to take.
    static constexpr const char* kPortNotOpen = "port not open";

    // `pauseTimer`, off until a procedure pauses, times its pauses; none: a timer of its own.
    ArbiterLink(LineArbiter& arbiter, MsTimer* pauseTimer, Line line, QObject* parent = nullptr);
    ~ArbiterLink() override;

    // Runs `task` from the event loop; `done` gets its result when it ends, also when it ends at
    // once. A procedure still running is dropped first.
    template <typename T>
    void run(procedure::Task<T> task, std::function<void(T&)> done) {
        auto owned = std::make_shared<procedure::Task<T>>(std::move(task));
        running_ = owned;
        stopped_ = false;
        finish_ = [owned, done = std::move(done)]() -> bool {
            if (!owned->done()) return false;
            done(owned->result());
            return true;
        };
        resume([owned] { owned->start(); });
    }
    bool isRunning() const { return bool(running_); }

    // The step waiting gets Stopped, and so does every later request or pause of the procedure
    // (a reopen it then asks for still goes ahead). A request in flight still gets its reply or
    // its wait from the arbiter, so the line stays in order; the answer is dropped.
    void stop();
    // The port closed or a scan took the line: the step waiting gets LineLost, and no answer to
    // the request in flight will come. The close of a reopen asked for by relink is no loss.
    void lineLost(const std::string& reason);
    // The owner's answer to relinkWanted(), at once from its slot or later.
    void relinked(bool open);
    // True when `received` is the whole answer to the request in flight, by its length and CRC:
    // it can be taken now instead of after the line falls silent.
    bool completesReply(const Bytes& received) const;
    LineArbiter& arbiter() const { return arbiter_; }

    bool exchange(const Bytes& request, procedure::Answer& answer,
                  std::coroutine_handle<> waiting) override;
    bool pause(int ms, bool& stopped, std::coroutine_handle<> waiting) override;
    bool relink(const procedure::LineSettings& settings, bool& opened,
                std::coroutine_handle<> waiting) override;
    bool serverRunsLine() const override { return line_.serverRunsLine(); }
    std::int32_t rate() const override { return line_.rate(); }

signals:
    void frameSent(const Bytes& frame);
    void frameReceived(const Bytes& reply);
    // What the line gave each request, also one whose step was stopped.
    void answerTaken(procedure::Answer::Kind kind);
    // The procedure wants the port at other settings: the owner reopens it and calls relinked().
    void relinkWanted(const procedure::LineSettings& settings);

private:
    enum class Waiting { Nothing, Line, Reply, Pause, Relink };
    // Sends when the arbiter lets us, else waits for lineFree; false when the port refused.
    bool trySend();
    void sendNow();
    static procedure::Answer portNotOpen();
    void replyTaken(const Bytes& reply);
    void replyMissing();
    void pauseOver();
    // Hands `answer` to the waiting step and runs the procedure on to its next wait.
    void answerWith(procedure::Answer answer);
    void resume(const std::function<void()>& step);

    LineArbiter& arbiter_;
    QPointer<MsTimer> pauseTimer_;
    Line line_;
    std::shared_ptr<void> running_;
    std::function<bool()> finish_;
    Waiting waiting_ = Waiting::Nothing;
    std::coroutine_handle<> handle_;
    procedure::Answer* answer_ = nullptr;
    bool* flag_ = nullptr;  // the pause's stopped or the relink's opened
    Bytes request_;
    bool inFlight_ = false;       // our request is on the line
    bool staleInFlight_ = false;  // ... but its step was stopped: its answer is dropped
    bool stopped_ = false;        // the running procedure was stopped
    bool inRelink_ = false;       // relinkWanted is being emitted
};
