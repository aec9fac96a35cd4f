// tm48ctl serve: the command's hook into serve/, which owns everything it does.

#include "CtlRunner.h"
#include "ExitCode.h"
#include "PortChoice.h"

#ifdef TM48_HAVE_SERVE
#include "ServeProcess.h"
#endif

namespace ctl {

int CtlRunner::runServe() {
#ifdef TM48_HAVE_SERVE
    // COMn means what it means to the window: its port table, read once at start.
    const PortTable table = windowSettings().portTable();
    const serve::PortResolver resolve = [table](const QString& text) {
        const ResolvedPort port = resolvePort(text, table);
        return serve::ResolvedDevice{port.device, port.error};
    };
    serve::ServeProcess process(options_.configPath, resolve, err_);
    switch (process.run()) {
        case serve::ServeProcess::Stopped:
            return ExitCode::Success;
        case serve::ServeProcess::ConfigFaulty:
            return ExitCode::Usage;
        default:
            return ExitCode::PortFailed;
    }
#else
    return fail(ExitCode::Usage, QStringLiteral("serve is not in this build: Linux only for now"));
#endif
}

}  // namespace ctl
