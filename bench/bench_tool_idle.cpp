// The tool at rest: main window shown, COM1 open on a pty to the virtual module, no traffic.
// Prints the process's CPU time over the given seconds of wall time.
#include <QApplication>
#include <cstdio>

#include "IdleMeter.h"
#include "ToolRig.h"

namespace {
constexpr int kDefaultSeconds = 10;
constexpr int kSettleMs = 500;
constexpr int kLineRate = 9600;
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int seconds = args.size() > 1 ? args[1].toInt() : kDefaultSeconds;
    ToolRig rig;
    if (!rig.startOpen({QStringLiteral("--hold")}, kLineRate)) {
        std::printf("error=%s\n", rig.errorString().toUtf8().constData());
        return 1;
    }
    bench::printIdleCpu(kSettleMs, seconds);
    return 0;
}
