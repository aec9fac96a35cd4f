// tm48ctl: the TM48 module from the command line, for scripts and production lines.

#include <QCoreApplication>
#include <QTextStream>

#include "ConsoleDevice.h"
#include "CtlOptions.h"
#include "CtlRunner.h"
#include "ExitCode.h"

// Parses the arguments, answers help, version and usage errors on the spot, and leaves everything
// else to CtlRunner, whose result becomes the exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tm48ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TM48_VERSION));
    const auto outDevice = ConsoleDevice::forStream(stdout);
    const auto errDevice = ConsoleDevice::forStream(stderr);
    // The streams are declared after their devices, so they are destroyed first and flush their
    // buffered text while the devices still exist. Swapping the order would break the last output.
    QTextStream out(outDevice.get());
    QTextStream err(errDevice.get());

    // mid(1) drops the program's own name.
    const ctl::ParseOutcome parsed = ctl::parseArguments(app.arguments().mid(1));
    switch (parsed.kind) {
        case ctl::ParseOutcome::Kind::Help:
            out << ctl::commandHelpText(parsed.options.command);
            return ctl::ExitCode::Success;
        case ctl::ParseOutcome::Kind::Version:
            out << "tm48ctl " << TM48_VERSION << '\n';
            return ctl::ExitCode::Success;
        // Goes to the error stream, so a script reading standard output gets no message mixed into
        // its data.
        case ctl::ParseOutcome::Kind::Error:
            err << "tm48ctl: " << parsed.error << "\n(tm48ctl --help lists the options)\n";
            return ctl::ExitCode::Usage;
        case ctl::ParseOutcome::Kind::Run:
            break;
    }
    ctl::CtlRunner runner(parsed.options, out, err);
    return runner.run();
}
