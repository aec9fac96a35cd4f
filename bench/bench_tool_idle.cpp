// The tool at rest: main window shown, COM1 open on a pty to the virtual module, no traffic.
// Prints the process's CPU time over the given seconds of wall time.
#include <QApplication>
#include <cstdio>

#include "IdleMeter.h"
#include "ToolOnModule.h"

namespace {
constexpr int kDefaultSeconds = 10;
constexpr int kSettleMs = 500;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ToolRig rig;
    if (!bench::openToolOnModule(rig)) return 1;
    bench::printIdleCpu(kSettleMs, bench::secondsArgument(kDefaultSeconds));
    return 0;
}
