#include "PortNames.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The window's settings are named after its executable.
const QString kWindowApplication = QStringLiteral("tm48tool");
const QString kComPrefix = QStringLiteral("COM");

QRegularExpressionMatch comMatch(const QString& text) {
    static const QRegularExpression kComPattern(QStringLiteral("^COM(\\d{1,3})$"),
                                                QRegularExpression::CaseInsensitiveOption);
    return kComPattern.match(text.trimmed());
}

// A device path as the user wrote it: relative to the working directory or absolute, never
// looked up under /dev/ behind the user's back. The device opened is the file it leads to, so
// that two names of one device share its lock.
ResolvedPort devicePath(const QString& text) {
#ifdef Q_OS_UNIX
    if (!text.contains(QLatin1Char('/')))
        return {
            text,
            {},
            QStringLiteral("%1: a device is given by its path, e.g. /dev/%1 (or COMn)").arg(text)};
    const QFileInfo file(text);
    const QString canonical = file.canonicalFilePath();
    return {text, canonical.isEmpty() ? file.absoluteFilePath() : canonical, {}};
#else
    return {text, text, {}};
#endif
}

}  // namespace

AppSettings windowSettings() {
    return AppSettings(kWindowApplication);
}

QString comName(int port) {
    return kComPrefix + QString::number(port);
}

bool isComName(const QString& text) {
    return comMatch(text).hasMatch();
}

ResolvedPort resolvePort(const QString& text, const PortTable& table) {
    const auto match = comMatch(text);
    if (!match.hasMatch()) {
        if (text.contains(QLatin1String("://"))) return {text, text, {}};
        return devicePath(text);
    }
    const int port = match.captured(1).toInt();
    const QString name = comName(port);
    const QString device = table.device(port);
    if (device.isEmpty())
        return {name,
                {},
                QStringLiteral("%1: no device behind it (ports COM%2..COM%3, see [Ports])")
                    .arg(name)
                    .arg(PortTable::kFirstPort)
                    .arg(PortTable::kLastPort)};
    return {name, device, {}};
}
