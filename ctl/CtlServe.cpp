// tm48ctl serve: the command's hook into tm48ctl-serve, which owns everything it does. tm48ctl
// has checked the command line; the process becomes tm48ctl-serve with the same config.

#include <QCoreApplication>

#include "CtlRunner.h"
#include "ExitCode.h"
#include "ServeHandOver.h"

namespace ctl {

int CtlRunner::runServe() {
#ifdef TM48_HAVE_SERVE
    const ServeHandOver handOver(QCoreApplication::applicationDirPath());
    const QString program = handOver.find();
    if (program.isEmpty())
        return fail(ExitCode::PortFailed,
                    QStringLiteral("serve: %1 is missing (looked for %2); reinstall tm48tool")
                        .arg(QString::fromLatin1(ServeHandOver::kExecutableName),
                             handOver.candidates().join(QStringLiteral(" and "))));
    out_.flush();
    err_.flush();
    const QString why = ServeHandOver::exec(program, options_.configPath);
    return fail(ExitCode::PortFailed,
                QStringLiteral("serve: cannot start %1: %2").arg(program, why));
#else
    return fail(ExitCode::Usage, QStringLiteral("serve is not in this build: Linux only for now"));
#endif
}

}  // namespace ctl
