#include "PtyModule.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "AppSettings.h"

namespace {

#ifdef TM48SIM_PATH
const QString kSimPath = QStringLiteral(TM48SIM_PATH);
#else
const QString kSimPath;
#endif

const QString kModuleLink = QStringLiteral("module");
const QString kAppLink = QStringLiteral("app");
const QString kLogName = QStringLiteral("module.log");

// socat prints this once both ptys and their links exist.
const QByteArray kSocatReady = "starting data transfer loop";
// tm48sim prints this once it serves its end.
const QByteArray kSimReady = "tm48sim: listening on";

constexpr int kStartWaitMs = 5000;
constexpr int kStopWaitMs = 3000;
constexpr int kLogPollMs = 10;

// Runs in the child before exec: its own process group, so that stopping it reaches
// everything it started, and a SIGTERM from the kernel should the test process die first.
void detachChild() {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

void signalGroup(const QProcess& process, int signal) {
    const pid_t pid = static_cast<pid_t>(process.processId());
    if (pid <= 0) return;
    // Right after fork the child may not have its own group yet.
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

// Reads the process's output until it holds `marker`; false when it ends or time runs out.
bool waitForOutput(QProcess& process, const QByteArray& marker, QByteArray& output) {
    const QDeadlineTimer deadline(kStartWaitMs);
    while (!output.contains(marker)) {
        if (process.state() == QProcess::NotRunning) return false;
        const int left = static_cast<int>(deadline.remainingTime());
        if (left <= 0) return false;
        process.waitForReadyRead(left);
        output += process.readAll();
    }
    return true;
}

}  // namespace

PtyModule::PtyModule() {
    for (QProcess* process : {&socat_, &sim_}) {
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setChildProcessModifier(detachChild);
    }
}

PtyModule::~PtyModule() {
    stop();
}

QString PtyModule::appEnd() const {
    return dir_.filePath(kAppLink);
}

QString PtyModule::moduleEnd() const {
    return dir_.filePath(kModuleLink);
}

bool PtyModule::start(const QStringList& simArgs) {
    stop();
    error_.clear();
    simArgs_ = simArgs;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return false;
    }
    return startSocat() && startSim();
}

void PtyModule::stop() {
    stopSim();
    killSocat();
}

bool PtyModule::startSocat() {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        error_ = QStringLiteral("socat is not installed");
        return false;
    }
    const QString pty = QStringLiteral("pty,raw,echo=0,link=%1");
    socat_.start(socat, {QStringLiteral("-d"), QStringLiteral("-d"), pty.arg(moduleEnd()),
                         pty.arg(appEnd())});
    QByteArray output;
    if (!waitForOutput(socat_, kSocatReady, output) || !QFileInfo::exists(moduleEnd()) ||
        !QFileInfo::exists(appEnd())) {
        error_ =
            QStringLiteral("socat did not make the pty pair: ") + QString::fromLocal8Bit(output);
        killSocat();
        return false;
    }
    return true;
}

bool PtyModule::startSim() {
    if (kSimPath.isEmpty() || !QFileInfo(kSimPath).isExecutable()) {
        error_ = QStringLiteral("tm48sim is not built");
        return false;
    }
    QStringList args{QStringLiteral("--device"), moduleEnd(),
                     QStringLiteral("--peer"),   appEnd(),
                     QStringLiteral("--log"),    dir_.filePath(kLogName)};
    args += simArgs_;
    sim_.start(kSimPath, args);
    QByteArray output;
    if (!waitForOutput(sim_, kSimReady, output)) {
        sim_.waitForFinished(kStopWaitMs);
        output += sim_.readAll();
        error_ = QStringLiteral("tm48sim did not start: ") + QString::fromLocal8Bit(output);
        stopSim();
        return false;
    }
    return true;
}

void PtyModule::stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    signalGroup(process, SIGTERM);
    if (!process.waitForFinished(kStopWaitMs)) {
        signalGroup(process, SIGKILL);
        process.waitForFinished(kStopWaitMs);
    }
}

void PtyModule::stopSim() {
    stopProcess(sim_);
}

void PtyModule::killSocat() {
    stopProcess(socat_);
    // socat removes its links when it ends; a killed one leaves them dangling.
    for (const QString& link : {appEnd(), moduleEnd()}) {
        if (QFileInfo(link).isSymLink()) QFile::remove(link);
    }
    // The module's end is gone with socat: the module stops.
    stopSim();
}

bool PtyModule::restartSocat() {
    killSocat();
    error_.clear();
    return startSocat() && startSim();
}

bool PtyModule::restartModule(const QStringList& simArgs) {
    stopSim();
    error_.clear();
    simArgs_ = simArgs;
    return startSim();
}

QString PtyModule::moduleLog() const {
    QFile log(dir_.filePath(kLogName));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(log.readAll());
}

bool PtyModule::waitForLog(const QString& text, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (!moduleLog().contains(text)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(kLogPollMs);
    }
    return true;
}

void PtyModule::mapPort(AppSettings& settings, int comNumber) const {
    settings.mapOnlyPort(comNumber, appEnd());
}
