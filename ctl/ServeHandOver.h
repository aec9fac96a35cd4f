#pragma once

#include <QString>
#include <QStringList>

namespace ctl {

// `tm48ctl serve` runs in tm48ctl-serve, so that tm48ctl itself never loads the broker's, TLS
// and systemd libraries. This finds that executable and replaces the process with it: the pid,
// the environment and the descriptors stay, so a systemd unit that starts `tm48ctl serve` sees
// the same main process, signals and notify socket.
class ServeHandOver {
public:
    static constexpr const char* kExecutableName = "tm48ctl-serve";

    // `applicationDir`: where tm48ctl's own executable is.
    explicit ServeHandOver(QString applicationDir);

    // Where tm48ctl-serve is looked for, in order: beside tm48ctl (a build folder), then the
    // package's folder for programs that are not run by hand.
    QStringList candidates() const;
    // The first candidate that is an executable file; empty when there is none.
    QString find() const;
    // Becomes `program --config configPath`. Returns only when that failed, with the reason.
    static QString exec(const QString& program, const QString& configPath);

private:
    QString applicationDir_;
};

}  // namespace ctl
