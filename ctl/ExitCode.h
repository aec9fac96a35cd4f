#pragma once

// What tm48ctl's exit status tells a script.
namespace ctl::ExitCode {
constexpr int Success = 0;
constexpr int NoReply = 1;     // no reply, or only bad frames, after all retries
constexpr int Usage = 2;       // a bad command line: nothing was sent
constexpr int PortFailed = 3;  // the port cannot be opened
constexpr int Exception = 4;   // the module answered with a Modbus exception
constexpr int Mismatch = 5;    // `set` or `load` read back another value, or `diff` found one
constexpr int Conflict = 6;    // `readdress`: another module answers at the new station
constexpr int Stopped = 130;   // Ctrl+C or SIGTERM before the command was done (not watch)
}  // namespace ctl::ExitCode
