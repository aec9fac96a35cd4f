/*
 * Runs tm48sim as a child process and learns its TCP port from what it prints. start() stores the
 * mode and options, then restart() launches the child and blocks until the listening line appears.
 * The port read there survives stop(), so entry() and a later restart() use the same one.
 */
#include "NetModule.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "AppSettings.h"

namespace {

#ifdef TM48SIM_PATH
const QString kSimPath = QStringLiteral(TM48SIM_PATH);
#else
const QString kSimPath;
#endif

constexpr int kStartWaitMs = 5000;
constexpr int kStopWaitMs = 3000;
const QString kLogName = QStringLiteral("module.log");
// tm48sim prints this once it listens: "tm48sim: listening on 127.0.0.1:4001 (...)".
const QRegularExpression kListening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));

// Runs in the child between fork and exec, so it makes only plain system calls. The new session
// keeps a terminal's Ctrl+C from reaching the module.
void detachChild() {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

}  // namespace

NetModule::~NetModule() {
    stop();
}

bool NetModule::start(Mode mode, const QStringList& simArgs) {
    stop();
    mode_ = mode;
    simArgs_ = simArgs;
    // Port 0 lets the system choose; restart() replaces it with the number printed, say 4001, and
    // passes that next time.
    port_ = 0;
    return restart();
}

bool NetModule::restart() {
    stop();
    error_.clear();
    if (kSimPath.isEmpty() || !QFileInfo(kSimPath).isExecutable()) {
        error_ = QStringLiteral("tm48sim is not built");
        return false;
    }
    sim_.setProcessChannelMode(QProcess::MergedChannels);
    sim_.setChildProcessModifier(detachChild);
    QStringList args{
        mode_ == Mode::ModbusTcp ? QStringLiteral("--tcp") : QStringLiteral("--rtu-over-tcp"),
        QString::number(port_), QStringLiteral("--log"), dir_.filePath(kLogName)};
    sim_.start(kSimPath, args + simArgs_);
    QByteArray output;
    const QDeadlineTimer deadline(kStartWaitMs);
    QRegularExpressionMatch match;
    while (!(match = kListening.match(QString::fromLatin1(output))).hasMatch()) {
        if (sim_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            error_ = QStringLiteral("tm48sim did not start: ") + QString::fromLocal8Bit(output) +
                     QString::fromLocal8Bit(sim_.readAll());
            stop();
            return false;
        }
        // The deadline covers the whole start, not each read: after 1200 ms of the 5000, this
        // waits at most 3800 ms.
        sim_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        output += sim_.readAll();
    }
    port_ = quint16(match.captured(1).toUInt());
    return true;
}

// Can block for two waits of 3000 ms, one after SIGTERM and one after SIGKILL.
void NetModule::stop() {
    if (sim_.state() == QProcess::NotRunning) return;
    sim_.terminate();
    if (!sim_.waitForFinished(kStopWaitMs)) {
        sim_.kill();
        sim_.waitForFinished(kStopWaitMs);
    }
}

QString NetModule::entry() const {
    const QString scheme =
        mode_ == Mode::ModbusTcp ? QStringLiteral("modbus-tcp") : QStringLiteral("tcp");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port_);
}

// Call after a successful start(): until then entry() carries port 0.
void NetModule::mapPort(AppSettings& settings, int comNumber) const {
    settings.mapOnlyPort(comNumber, entry());
}

QString NetModule::moduleLog() const {
    QFile log(dir_.filePath(kLogName));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(log.readAll());
}
