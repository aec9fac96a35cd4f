// tm48ctl against each fault of a hostile line: how long the whole process takes to exit and
// its peak resident memory, as the kernel counts them for the child (wait4).
// Usage: bench_hostile_line TM48CTL
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>
#include <vector>

#include "LinePeer.h"

namespace {

// One row of the table: the peer's preset, and the tm48ctl arguments that follow the "-p" entry
// main() puts in front.
struct Case {
    const char* name;
    const char* preset;
    std::size_t floodBytes;  // 0: the preset's
    std::vector<const char*> args;
};

struct Outcome {
    // Stays distinct from real exit codes, which are 0 to 255; also reported when a signal ended
    // the child.
    int exitCode = -1;
    double ms = 0;
    long peakKiB = 0;
};

Outcome runQuietly(const char* program, const std::vector<std::string>& args) {
    // The pointers borrow from `program` and `args`, which outlive the call. All of the list is
    // built before fork(), leaving the child little to do but redirect and exec.
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);  // else the child flushes our buffered lines a second time
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The redirected descriptors survive execv(), so the tool's own output stays out of the
        // table. execv() returns only on failure, and then the child leaves with 127.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Outcome outcome;
    // Read after wait4() has returned, so the figure covers fork, exec, the tool's run and its
    // exit.
    outcome.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB, hence the single division by 1024 to MiB when printing.
    outcome.peakKiB = usage.ru_maxrss;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hostile_line TM48CTL\n");
        return 2;
    }
    const std::vector<Case> cases{
        {"a good line (reference)", "module", 0, {"read", "ch1"}},
        {"answers 0.7 s late, -t 500 -r 1",
         "late",
         0,
         {"-t", "500", "-r", "1", "read", "ch1", "ch2"}},
        {"4 MB of noise, no answer", "flood", 4u << 20, {"read", "ch1"}},
        {"50 MB of noise, no answer", "flood", 50u << 20, {"read", "ch1"}},
        {"FF FF before the answer", "noise before", 0, {"read", "ch1"}},
        {"false start claiming 255 bytes", "false start before", 0, {"read", "ch1"}},
        {"echo, no module", "echo only", 0, {"read", "ch1"}},
        {"echo and module, --echo", "echo", 0, {"--echo", "read", "ch1", "ch2"}},
        {"dripped a byte every 15 ms", "drip", 0, {"read", "ch1"}},
        {"reset at the request, -t 10000 -r 3",
         "reset",
         0,
         {"-t", "10000", "-r", "3", "read", "ch1"}},
        {"closed at the request, -t 10000 -r 3",
         "close",
         0,
         {"-t", "10000", "-r", "3", "read", "ch1"}},
        {"another station's frame", "other station", 0, {"read", "ch1"}},
        {"gateway 0B, bus 1..20", "gateway 0B", 0, {"bus", "--to", "20"}},
        {"gateway, foreign transaction id", "gateway foreign id", 0, {"read", "ch1"}},
    };
    std::printf("tm48ctl on a hostile line (127.0.0.1), whole process:\n");
    for (const Case& c : cases) {
        LinePeer::Faults faults = LinePeer::preset(QString::fromLatin1(c.preset));
        // A row's own size replaces the preset's: 4u << 20 is 4,194,304 bytes, which lets two rows
        // share the "flood" preset.
        if (c.floodBytes) faults.floodBytes = c.floodBytes;
        // A new peer for each row, gone at the end of the pass, so no connection or fault state
        // carries over to the next.
        LinePeer peer;
        if (!peer.start(faults)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
            return 1;
        }
        std::vector<std::string> args{"-p", peer.entry().toStdString()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome outcome = runQuietly(argv[1], args);
        // A non-zero exit is a result to print here, not a failure of the bench, and the remaining
        // rows still run.
        std::printf("  %-40s exit %d after %7.0f ms, peak %6.1f MiB\n", c.name, outcome.exitCode,
                    outcome.ms, double(outcome.peakKiB) / 1024.0);
    }
    return 0;
}
