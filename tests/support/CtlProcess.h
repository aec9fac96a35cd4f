#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the tm48ctl program with its own settings folder, so that the window's saved port and
// rate and the [Ports] table are the test's.
class CtlProcess {
public:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static constexpr int kRunWaitMs = 60000;

    // The window's settings file inside the test's settings folder.
    QString windowSettingsPath() const { return config_.filePath("TM48/tm48tool.conf"); }

    // The user's data folder of the program, where the commissioning log goes by default.
    QString dataHome() const { return config_.filePath(QStringLiteral("data")); }

    // The program's working directory; empty: the test's.
    void setWorkingDirectory(const QString& path) { workingDirectory_ = path; }
    // A variable of the program's environment beside the test's own.
    void setEnvironmentValue(const QString& name, const QString& value) {
        extra_.insert(name, value);
    }

    void start(QProcess& process, const QStringList& args) const {
        if (!workingDirectory_.isEmpty()) process.setWorkingDirectory(workingDirectory_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        // The commissioning log's default goes to the test's folder, not the user's.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        for (const QString& name : extra_.keys()) env.insert(name, extra_.value(name));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TM48CTL_PATH), args);
    }

    Run run(const QStringList& args) const {
        QProcess process;
        start(process, args);
        Run result;
        if (!process.waitForFinished(kRunWaitMs)) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

private:
    QTemporaryDir config_;
    QString workingDirectory_;
    QProcessEnvironment extra_;
};
