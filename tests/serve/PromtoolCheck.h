#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Prometheus' own check of an exposition text: its parser and its lint of names, units and
// HELP. Empty when promtool passes it, else what promtool said.
inline QString promtoolProblems(const QByteArray& metrics) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty()) return QStringLiteral("promtool is not installed");
    QProcess process;
    process.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    process.write(metrics);
    process.closeWriteChannel();
    constexpr int kWaitMs = 30000;
    if (!process.waitForFinished(kWaitMs)) return QStringLiteral("promtool did not finish");
    const QString said =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !said.trimmed().isEmpty())
        return QStringLiteral("promtool exit %1: %2").arg(process.exitCode()).arg(said);
    return {};
}
