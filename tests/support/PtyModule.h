#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AppSettings;

// A virtual TM48 on a socat pty pair, for tests that talk to a module over a real line.
// The module (tm48sim) serves one end; the tool opens the other, appEnd(). Everything started
// here is stopped by stop() and by the destructor, also when a test fails half-way; should
// the test process die, the children get SIGTERM from the kernel.
class PtyModule {
public:
    PtyModule();
    ~PtyModule();
    PtyModule(const PtyModule&) = delete;
    PtyModule& operator=(const PtyModule&) = delete;

    // Creates the pty pair and starts tm48sim on it with `simArgs` (besides --device, --peer
    // and --log, which the harness sets). True once the module listens; errorString() if not.
    bool start(const QStringList& simArgs = {});
    void stop();

    // The path the tool opens, and the module's own end.
    QString appEnd() const;
    QString moduleEnd() const;

    // Every request the module received so far, one hex frame a line (see tm48sim's README).
    QString moduleLog() const;
    // Polls the log until it holds `text`, at most `timeoutMs`.
    bool waitForLog(const QString& text, int timeoutMs = kDefaultWaitMs) const;

    // Leads COMn of the settings to appEnd() and leaves only mapped ports.
    void mapPort(AppSettings& settings, int comNumber) const;

    // Unplugging: killSocat() makes both ends vanish (the module stops with them);
    // restartSocat() creates a fresh pair at the same paths and starts the module again.
    void killSocat();
    bool restartSocat();

    // Power-cycles the module on the current pair, with other options if given.
    bool restartModule(const QStringList& simArgs);
    bool restartModule() { return restartModule(simArgs_); }

    bool isModuleRunning() const { return sim_.state() != QProcess::NotRunning; }
    QString errorString() const { return error_; }

    static constexpr int kDefaultWaitMs = 5000;

private:
    bool startSocat();
    bool startSim();
    void stopSim();
    void stopProcess(QProcess& process);

    QTemporaryDir dir_;
    QProcess socat_;
    QProcess sim_;
    QStringList simArgs_;
    QString error_;
};
