#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

// A procedure on the module is a coroutine that returns a Task: plain sequential code that
// co_awaits each answer from its Link and, for a step that is a procedure of its own, the other
// procedure's Task. A Task starts only when it is awaited or started, and owns its frame: a
// Task dropped while it waits ends the procedure there.
namespace procedure {

template <typename T>
class Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::coroutine_handle<> continuation;

        Task get_return_object() {
            return Task{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Hands back to whoever awaited this procedure; the outermost one simply stops here, and
        // its driver sees done().
        struct Finished {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(
                std::coroutine_handle<promise_type> self) noexcept {
                const auto next = self.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Finished final_suspend() noexcept { return {}; }
        template <typename V>
        void return_value(V&& v) {
            value.emplace(std::forward<V>(v));
        }
        // Procedures report failures in their results; anything thrown is a programming fault.
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // ---- run by a driver
    // Runs until the procedure first waits for its link, or to its end.
    void start() { handle_.resume(); }
    bool done() const { return handle_ && handle_.done(); }
    // After done().
    T& result() { return *handle_.promise().value; }

    // ---- awaited by another procedure
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        handle_.promise().continuation = caller;
        return handle_;
    }
    T await_resume() { return std::move(*handle_.promise().value); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace procedure
