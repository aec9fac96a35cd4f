// Starts the window benches as separate processes and compares them with the empty window.
//   bench_launch startup LABEL RUNS TOOL EMPTY TEXT   figures 3 (start-up) and 4 (memory)
//   bench_launch phases LABEL RUNS PHASES              figure 3a (start-up by phase)
//   bench_launch idle SECONDS TOOL_IDLE EMPTY TICK_MS  figure 5 (CPU at rest)
// The spawn time goes to each child in TM48_BENCH_T0_NS; settings go to a fresh folder.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BenchCommon.h"

// POSIX leaves this declaration to the program. spawn() passes it on, which is how values set with
// setenv() reach the children.
extern char** environ;

namespace {

constexpr double kStartupGoal = 1.5;
constexpr double kMemoryGoal = 1.35;
constexpr double kIdleGoalPercent = 0.5;
constexpr double kKbPerMb = 1024.0;

// A running child and the read end of its stdout pipe; -1 in either marks what could not be had.
// finish() takes it over, closing the pipe and reaping the process.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts a program without waiting for it. argv[0] must be a path, as posix_spawn() does not
// search PATH.
Child spawn(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Stamped as late as possible, just before the spawn, so the child's start-up time leaves out
    // the pipe and argument set-up.
    setenv(bench::kStartEnv, std::to_string(bench::monotonicNs()).c_str(), 1);
    Child child;
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end: read() in finish() reports the end only when no writer
    // is left. Doing it here also keeps children spawned later from inheriting it. After a failed
    // spawn it makes that read end at once.
    close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Everything the child wrote, once it has ended; empty when it failed.
std::string finish(const Child& child) {
    // Reads to the end before waiting: a child blocked on a full pipe would never exit, and
    // waitpid() would then never return.
    std::string text;
    char buf[512];
    ssize_t n = 0;
    while (child.out >= 0 && (n = read(child.out, buf, sizeof buf)) > 0) text.append(buf, n);
    if (child.out >= 0) close(child.out);
    int status = 0;
    // The pid test comes first because waitpid() with -1 would wait for any child, perhaps one
    // that another finish() call still needs.
    if (child.pid <= 0 || waitpid(child.pid, &status, 0) != child.pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    return text;
}

// Looks up a number in "name=value" text: "startup_ms" in "startup_ms=123.4 hwm_kb=51200" gives
// 123.4. The first match wins, even inside a longer name, so a name must not be the tail of one
// printed earlier.
std::optional<double> field(const std::string& text, const char* name) {
    const std::string key = std::string(name) + "=";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The medians of a start-up program's report fields over its runs.
struct StartupRuns {
    std::vector<std::string> outputs;
    double median(const char* name) const {
        // A field absent from a run counts as 0 and pulls the median down; callers check
        // beforehand the fields whose absence means failure.
        std::vector<double> values;
        for (const std::string& out : outputs) values.push_back(field(out, name).value_or(0));
        return bench::median(values);
    }
};

double mb(double kb) {
    return kb / kKbPerMb;
}

int startup(const std::string& label, int runs, const std::vector<std::string>& programs) {
    std::vector<StartupRuns> results(programs.size());
    // One discarded run each fills the page cache; then the programs take turns.
    for (int run = -1; run < runs; ++run) {
        // Within a round every program runs once, so a slow spell of the machine falls on all of
        // them rather than on one.
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::string out = finish(spawn({programs[p]}));
            // A failed child gives empty text, which lacks both fields, so this one test catches
            // crashes and incomplete reports alike.
            if (!field(out, "startup_ms") || !field(out, "hwm_kb")) {
                std::printf("3 start-up [%s]: %s failed: '%s'\n", label.c_str(),
                            programs[p].c_str(), out.c_str());
                return 1;
            }
            if (run >= 0) results[p].outputs.push_back(out);
        }
    }
    // The order is that of main()'s list: TOOL, EMPTY, TEXT. The empty window is the divisor in
    // all the ratios.
    const StartupRuns &tool = results[0], &empty = results[1], &text = results[2];
    // With 150 ms for the tool and 100 ms for the empty window the ratio is 1.50, which still
    // meets the goal, as the limit itself is included.
    const double t = tool.median("startup_ms"), e = empty.median("startup_ms"),
                 x = text.median("startup_ms");
    std::printf(
        "3 start-up to first frame [%s]: tool %.1f ms vs empty window %.1f ms (%.2fx; medians "
        "of %d; the probe of 100 ports found %d) | goal <= %.1fx: %s | for reference, the empty "
        "window with one line of Chinese in the tool's face: %.1f ms (%.2fx)\n",
        label.c_str(), t, e, t / e, runs, int(tool.median("ports")), kStartupGoal,
        verdict(t / e <= kStartupGoal), x, x / e);
    const double tm = mb(tool.median("hwm_kb")), em = mb(empty.median("hwm_kb")),
                 xm = mb(text.median("hwm_kb"));
    const auto parts = [](const StartupRuns& r) {
        char text[160];
        std::snprintf(text, sizeof text, "libraries %.1f + fonts %.1f + private %.1f",
                      mb(r.median("lib_kb")), mb(r.median("font_kb")), mb(r.median("private_kb")));
        return std::string(text);
    };
    std::printf(
        "4 peak memory (VmHWM), window shown [%s]: tool %.1f MB vs empty window %.1f MB "
        "(%.2fx) | goal <= %.2fx: %s | resident at first frame, MB: tool %s, empty %s | one "
        "line of Chinese: %.1f MB (%.2fx)\n",
        label.c_str(), tm, em, tm / em, kMemoryGoal, verdict(tm / em <= kMemoryGoal),
        parts(tool).c_str(), parts(empty).c_str(), xm, xm / em);
    return 0;
}

// The medians of every field the phase-timing program prints, in its order.
int phases(const std::string& label, int runs, const std::string& program) {
    StartupRuns results;
    for (int run = -1; run < runs; ++run) {
        const std::string out = finish(spawn({program}));
        if (!field(out, "startup_ms")) {
            std::printf("3a start-up by phase [%s]: %s failed: '%s'\n", label.c_str(),
                        program.c_str(), out.c_str());
            return 1;
        }
        if (run >= 0) results.outputs.push_back(out);
    }
    std::string line;
    // Names and their order come from the first kept run. Splitting at blanks and then at '='
    // turns "load_ms=12.3" into the name "load_ms", printed as "load" with the median of that
    // field over all the runs.
    std::istringstream fields(results.outputs.front());
    for (std::string item; fields >> item;) {
        const std::string name = item.substr(0, item.find('='));
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.1f ms", line.empty() ? "" : ", ",
                      name.substr(0, name.rfind("_ms")).c_str(), results.median(name.c_str()));
        line += part;
    }
    std::printf("3a start-up by phase [%s] (medians of %d): %s\n", label.c_str(), runs,
                line.c_str());
    return 0;
}

int idle(int seconds, const std::string& tool, const std::string& empty, int tickMs) {
    // All at once: each counts its own CPU time, and idling needs no core.
    const std::string s = std::to_string(seconds);
    // All three are spawned before the first finish(), which blocks until its child ends;
    // finishing each in turn would triple the measuring time.
    const Child toolChild = spawn({tool, s});
    const Child emptyChild = spawn({empty, "--idle", s});
    const Child tickChild = spawn({empty, "--idle", s, "--tick", std::to_string(tickMs)});
    const std::string toolOut = finish(toolChild), emptyOut = finish(emptyChild),
                      tickOut = finish(tickChild);
    const auto tCpu = field(toolOut, "idle_cpu_ms"), tWall = field(toolOut, "wall_ms");
    const auto eCpu = field(emptyOut, "idle_cpu_ms"), kCpu = field(tickOut, "idle_cpu_ms");
    if (!tCpu || !tWall || !eCpu || !kCpu) {
        std::printf("5 idle: a run failed (tool: '%s', empty: '%s', timer: '%s')\n",
                    toolOut.c_str(), emptyOut.c_str(), tickOut.c_str());
        return 1;
    }
    // Divides by the wall time the tool itself measured, not the seconds asked for: 25 ms of CPU
    // in 10,000 ms is 0.25 %. Unlike the other goals, this one excludes its limit.
    const double percent = *tCpu / *tWall * 100.0;
    std::printf(
        "5 idle CPU over %.1f s, port open on a pty, no traffic: tool %.1f ms (%.3f %% of a "
        "core) vs empty window %.1f ms | goal < %.1f %%: %s | for reference, the empty window "
        "with a bare %d ms timer: %.1f ms\n",
        *tWall / 1e3, *tCpu, percent, *eCpu, kIdleGoalPercent, verdict(percent < kIdleGoalPercent),
        tickMs, *kCpu);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // These counts include the program's own name, so "startup" with its five operands makes 7.
    constexpr int kStartupArgs = 7;
    constexpr int kIdleArgs = 6;
    constexpr int kPhasesArgs = 5;
    // Nothing the benches do may touch the user's own settings.
    char settingsTemplate[] = "/tmp/tm48bench-XXXXXX";
    // mkdtemp() writes the real name into the array, which the removal at the end relies on. On
    // Unix, Qt looks for user settings under XDG_CONFIG_HOME, and the children inherit it.
    if (const char* dir = mkdtemp(settingsTemplate)) setenv("XDG_CONFIG_HOME", dir, 1);

    const std::string mode = argc > 1 ? argv[1] : "";
    // Stays 2 for a wrong mode or argument count; otherwise the chosen mode's 0 or 1 replaces it.
    int result = 2;
    if (mode == "startup" && argc == kStartupArgs)
        result = startup(argv[2], std::atoi(argv[3]), {argv[4], argv[5], argv[6]});
    else if (mode == "phases" && argc == kPhasesArgs)
        result = phases(argv[2], std::atoi(argv[3]), argv[4]);
    else if (mode == "idle" && argc == kIdleArgs)
        result = idle(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]));
    else
        std::fprintf(stderr,
                     "usage: bench_launch startup LABEL RUNS TOOL EMPTY TEXT\n"
                     "       bench_launch phases LABEL RUNS PHASES\n"
                     "       bench_launch idle SECONDS TOOL_IDLE EMPTY TICK_MS\n");
    // With an error code the removal does not throw on a file system error, so a leftover folder
    // cannot change the bench's result.
    std::error_code ignored;
    std::filesystem::remove_all(settingsTemplate, ignored);
    return result;
}
