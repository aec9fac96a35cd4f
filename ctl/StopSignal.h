#pragma once

// Ctrl+C and SIGTERM as something a wait can wake on: the handler only writes a byte to a pipe,
// so a long-running command finishes its current step and leaves its files complete.
namespace ctl::StopSignal {

void install();
bool requested();
// Waits up to ms; true when a stop was requested before or during the wait.
bool waitFor(int ms);

}  // namespace ctl::StopSignal
