// tm48ctl-serve: `tm48ctl serve` in an executable of its own, so that tm48ctl's other commands
// never load the broker's, TLS and systemd libraries. tm48ctl checks the command line and hands
// over with execv, keeping its pid, so that systemd's unit still runs `tm48ctl serve`.

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include "PortNames.h"
#include "ServeProcess.h"

namespace {

const QString kConfigOption = QStringLiteral("--config");
// tm48ctl's exit status for a bad command line; serve's own statuses are already tm48ctl's.
constexpr int kUsageExit = 2;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The name and version serve reports are tm48ctl's, whose command this is.
    QCoreApplication::setApplicationName(QStringLiteral("tm48ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TM48_VERSION));
    QTextStream err(stderr);

    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args.front() != kConfigOption) {
        err << "tm48ctl-serve: started by tm48ctl as: tm48ctl serve --config FILE\n";
        return kUsageExit;
    }
    // COMn means what it means to the window: its port table, read once at start.
    const PortTable table = windowSettings().portTable();
    const serve::PortResolver resolve = [table](const QString& text) {
        const ResolvedPort port = resolvePort(text, table);
        return serve::ResolvedDevice{port.device, port.error};
    };
    serve::ServeProcess process(args.back(), resolve, err);
    return process.run();
}
