#pragma once

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>

#include "CtlProcess.h"

// One run of `tm48ctl serve` on a config file of the test's, with what it says on standard
// error; killed with the object.
class ServeRun {
public:
    static constexpr int kWaitMs = 10000;

    // Its status on the broker: serve is named after its host unless [serve] name says
    // otherwise.
    // Built with AddressSanitizer and UndefinedBehaviorSanitizer: their runtime needs
    // descriptors of its own (the vptr check probes memory through a pipe), so at the
    // descriptor limit it fails inside its own checks, not in serve.
#ifdef __SANITIZE_ADDRESS__
    static constexpr bool kSanitized = true;
#else
    static constexpr bool kSanitized = false;
#endif

    static QString statusTopic() {
        return QStringLiteral("tm48/%1/status").arg(QSysInfo::machineHostName());
    }

    ~ServeRun() {
        kill();
    }

    QString configPath() const {
        return dir_.filePath(QStringLiteral("serve.ini"));
    }
    bool writeConfig(const QString& text) {
        return writeFile(QStringLiteral("serve.ini"), text);
    }
    // A file beside the config.
    bool writeFile(const QString& name, const QString& text) {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.toUtf8()) == text.toUtf8().size();
    }

    void setEnvironmentValue(const QString& name, const QString& value) {
        ctl_.setEnvironmentValue(name, value);
    }

    // Starts serve with at most `files` descriptors, as `prlimit --nofile` would.
    void limitOpenFiles(rlim_t files) {
        process_.setChildProcessModifier([files] {
            const rlimit limit{files, files};
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }

    void start() {
        err_.clear();
        ctl_.start(process_, {"serve", "--config", configPath()});
    }
    // Reads standard error until it holds `text`; false when serve ended or time ran out.
    bool waitForErr(const QString& text, int timeoutMs = kWaitMs) {
        QElapsedTimer waited;
        waited.start();
        while (!err_.contains(text.toUtf8())) {
            if (waited.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
            err_ += process_.readAllStandardError();
        }
        return true;
    }
    void signal(int number) {
        ::kill(pid_t(process_.processId()), number);
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    QProcess& process() {
        return process_;
    }
    const QByteArray& err() {
        err_ += process_.readAllStandardError();
        return err_;
    }

private:
    CtlProcess ctl_;
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray err_;
};
