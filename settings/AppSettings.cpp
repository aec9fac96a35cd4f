/*
 * Reads and writes the tool's settings as text in a per-user QSettings store chosen by
 * organisation and application name. The object holds only that application name: readers and
 * writers open a store of their own through store(), so there is no cached value to keep in step
 * and no call order among them. Numbers are checked when they are read, not when they are written,
 * so a hand-edited or outdated entry falls back to a default instead of reaching the caller.
 * Writers end with sync(), which hands the change to the backing store before they return.
 */
#include "AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

#include "RegisterMap.h"

namespace {

// The part before the slash is the QSettings group, so this is ComPort in section [Config].
// Changing any of these texts orphans what users have already saved, which then reads as missing.
const QString kComPortKey = QStringLiteral("Config/ComPort");
const QString kBaudrateKey = QStringLiteral("Config/Baudrate");
const QString kComPortNameKey = QStringLiteral("Config/ComPortName");
const QString kTimestampsKey = QStringLiteral("Monitor/Timestamps");
const QString kCommissioningLogKey = QStringLiteral("Commissioning/Log");
const QString kLineRs485Key = QStringLiteral("Line/RS485");
const QString kLineRs485DelayKey = QStringLiteral("Line/RS485DelayMs");
const QString kLineTurnaroundKey = QStringLiteral("Line/TurnaroundMs");
const QString kTrendIntervalKey = QStringLiteral("Trend/IntervalMs");
const QString kTrendSpanKey = QStringLiteral("Trend/Span");
const QString kTrendFolderKey = QStringLiteral("Trend/Folder");
const QString kTrendGeometryKey = QStringLiteral("Trend/Geometry");
// Indexed in step with Trend::shown: CH1, CH2, module. The low and high limit keys below follow
// the same order, so reordering one array would hand a channel another's setting.
const std::array<QString, 3> kTrendShownKeys{QStringLiteral("Trend/ShowCh1"),
                                             QStringLiteral("Trend/ShowCh2"),
                                             QStringLiteral("Trend/ShowModule")};
const QString kTrendFixedRangeKey = QStringLiteral("Trend/FixedRange");
const QString kTrendFixedLowKey = QStringLiteral("Trend/FixedLow");
const QString kTrendFixedHighKey = QStringLiteral("Trend/FixedHigh");
const std::array<QString, 3> kTrendLowKeys{QStringLiteral("Trend/LowCh1"),
                                           QStringLiteral("Trend/LowCh2"),
                                           QStringLiteral("Trend/LowModule")};
const std::array<QString, 3> kTrendHighKeys{QStringLiteral("Trend/HighCh1"),
                                            QStringLiteral("Trend/HighCh2"),
                                            QStringLiteral("Trend/HighModule")};
const QString kTrendBeepKey = QStringLiteral("Trend/Beep");
// Folders are kept per kind, so choosing a profile doesn't move where the monitor log dialog
// starts. A new FileKind needs its own case here.
QString fileFolderKey(AppSettings::FileKind kind) {
    switch (kind) {
        case AppSettings::FileKind::Profile:
            return QStringLiteral("Folders/Profile");
        case AppSettings::FileKind::MonitorLog:
            return QStringLiteral("Folders/MonitorLog");
        case AppSettings::FileKind::Inventory:
            return QStringLiteral("Folders/Inventory");
    }
    return {};
}

// Switches are stored as these words and compared as text without regard to case, because
// QVariant's own conversion to bool takes nearly any non-empty text as true.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
const QString kPortsSection = QStringLiteral("Ports");
const QString kPortKeyPrefix = QStringLiteral("COM");
const QString kDefaultsKey = QStringLiteral("Defaults");
// Only this text turns the default table off; anything else, or nothing, keeps it.
const QString kDefaultsOff = QStringLiteral("false");
constexpr int kDecimal = 10;

}  // namespace

AppSettings::AppSettings(QString application) : application_(std::move(application)) {}

// Needs a QCoreApplication to exist, since the file path comes from it. Only the last suffix is
// dropped: "tool.v2.exe" gives "tool.v2", so that copy has settings apart from those of
// "tool.exe".
QString AppSettings::executableName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Changes the names of the whole process, not only of the object returned. A program that reads
// another application's settings uses the constructor instead, as windowSettings() does, and keeps
// its own name.
AppSettings AppSettings::forThisExecutable() {
    const QString name = executableName();
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
    QCoreApplication::setApplicationName(name);
    return AppSettings(name);
}

// NativeFormat is the registry on Windows and a configuration file on Linux. QSettings objects for
// the same store share their data within a process, so a value set through one is seen by the next
// one opened.
std::unique_ptr<QSettings> AppSettings::store() const {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kOrganization), application_);
}

// The default "0" covers a missing key. With count 5, "4" gives 4, while "5", "-1" and "abc" give
// 0. An empty list also gives 0, which is then no valid index, so the caller has to check for
// that.
int AppSettings::savedPosition(const QString& key, int count) const {
    bool ok = false;
    const int value =
        store()->value(key, QStringLiteral("0")).toString().trimmed().toInt(&ok, kDecimal);
    if (!ok || value < 0 || value >= count) return 0;
    return value;
}

int AppSettings::portPosition(int count) const {
    return savedPosition(kComPortKey, count);
}

int AppSettings::ratePosition(int count) const {
    return savedPosition(kBaudrateKey, count);
}

// One key is enough, so a store holding just a rate also counts as saved.
bool AppSettings::hasSavedPositions() const {
    const auto settings = store();
    return settings->contains(kComPortKey) || settings->contains(kBaudrateKey);
}

void AppSettings::savePositions(int portPosition, int ratePosition, const QString& portName) {
    const auto settings = store();
    settings->setValue(kComPortKey, QString::number(portPosition));
    settings->setValue(kBaudrateKey, QString::number(ratePosition));
    // A caller without a name leaves the stored one untouched rather than blanking it.
    if (!portName.isEmpty()) settings->setValue(kComPortNameKey, portName);
    settings->sync();
}

QString AppSettings::savedPortName() const {
    return store()->value(kComPortNameKey).toString().trimmed();
}

bool AppSettings::monitorTimestamps() const {
    // QVariant would read any other text as true; only what the tool writes turns stamps on.
    return store()
               ->value(kTimestampsKey, kFalse)
               .toString()
               .trimmed()
               .compare(kTrue, Qt::CaseInsensitive) == 0;
}

void AppSettings::setMonitorTimestamps(bool on) {
    const auto settings = store();
    settings->setValue(kTimestampsKey, on ? kTrue : kFalse);
    settings->sync();
}

// Qt returns an empty path where it can't determine the location; the home folder then stands in.
QString AppSettings::documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// A kind never saved reads as an empty text, which folderOrDocuments() turns into Documents.
QString AppSettings::fileFolder(FileKind kind) const {
    return folderOrDocuments(store()->value(fileFolderKey(kind)).toString());
}

QString AppSettings::folderOrDocuments(const QString& folder) {
    // A kept folder that is gone (a USB stick, a deleted folder) reads as Documents.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : documentsFolder();
}

// An empty name, as a cancelled file dialog returns, keeps the folder from before. Otherwise
// "/data/a/run.csv" stores "/data/a"; a relative name is resolved against the working directory
// first.
void AppSettings::setFileFolder(FileKind kind, const QString& chosenFile) {
    if (chosenFile.isEmpty()) return;
    const auto settings = store();
    settings->setValue(fileFolderKey(kind), QFileInfo(chosenFile).absolutePath());
    settings->sync();
}

QString AppSettings::defaultCommissioningLog() {
    // The generic folder, not the application's: the window and tm48ctl keep one record.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/%1/commissioning.jsonl").arg(QLatin1String(kOrganization));
}

// Blank text counts as unset, so saving an empty path brings back the default.
QString AppSettings::commissioningLog() const {
    const QString saved = store()->value(kCommissioningLogKey).toString().trimmed();
    return saved.isEmpty() ? defaultCommissioningLog() : saved;
}

void AppSettings::setCommissioningLog(const QString& path) {
    const auto settings = store();
    settings->setValue(kCommissioningLogKey, path);
    settings->sync();
}

AppSettings::Line AppSettings::line() const {
    const auto settings = store();
    // Out-of-range delays are dropped, not clamped: "1000" gives 1000, but "1001" gives 0. A
    // missing key is an empty text, which fails toInt and also gives 0.
    const auto delay = [&](const QString& key) {
        bool ok = false;
        const int ms = settings->value(key).toString().trimmed().toInt(&ok, kDecimal);
        return ok && ms >= 0 && ms <= Line::kMaxMs ? ms : 0;
    };
    Line line;
    line.rs485 = settings->value(kLineRs485Key, kFalse)
                     .toString()
                     .trimmed()
                     .compare(kTrue, Qt::CaseInsensitive) == 0;
    line.rs485DelayMs = delay(kLineRs485DelayKey);
    line.turnaroundMs = delay(kLineTurnaroundKey);
    return line;
}

namespace {

// A temperature as the tool writes it: a number with a dot, within a register's reach.
std::optional<double> degreesValue(const QVariant& value) {
    bool ok = false;
    const double degrees = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(degrees) || degrees < device::kLowestRegisterDegrees ||
        degrees > device::kHighestRegisterDegrees)
        return std::nullopt;
    return degrees;
}

QString degreesText(const std::optional<double>& degrees) {
    return degrees ? QString::number(*degrees) : QString();
}

bool isTrue(const QVariant& value) {
    return value.toString().trimmed().compare(kTrue, Qt::CaseInsensitive) == 0;
}

}  // namespace

// Starts from Trend's defaults and replaces a number only when its text passes the check, so one
// bad entry doesn't spoil the others. The bounds come from the caller because the interval range
// and the span list aren't known here.
AppSettings::Trend AppSettings::trend(int minIntervalMs, int maxIntervalMs, int spanCount) const {
    const auto settings = store();
    Trend trend;
    bool ok = false;
    const int interval =
        settings->value(kTrendIntervalKey).toString().trimmed().toInt(&ok, kDecimal);
    if (ok && interval >= minIntervalMs && interval <= maxIntervalMs) trend.intervalMs = interval;
    const int span = settings->value(kTrendSpanKey).toString().trimmed().toInt(&ok, kDecimal);
    if (ok && span >= 0 && span < spanCount) trend.spanPosition = span;
    for (std::size_t i = 0; i < trend.shown.size(); ++i) {
        // Only what the tool writes hides a series; anything else shows it.
        trend.shown[i] = settings->value(kTrendShownKeys[i], kTrue)
                             .toString()
                             .trimmed()
                             .compare(kFalse, Qt::CaseInsensitive) != 0;
    }
    // Returned as saved, even when the folder is gone; unlike fileFolder(), nothing here falls
    // back to Documents.
    trend.folder = settings->value(kTrendFolderKey).toString();
    trend.geometry = settings->value(kTrendGeometryKey).toByteArray();
    trend.fixedRange = settings->value(kTrendFixedRangeKey)
                           .toString()
                           .trimmed()
                           .compare(kTrue, Qt::CaseInsensitive) == 0;
    // Written with a dot whatever the locale, read back the same way.
    bool lowOk = false;
    bool highOk = false;
    const double low = settings->value(kTrendFixedLowKey).toString().trimmed().toDouble(&lowOk);
    const double high = settings->value(kTrendFixedHighKey).toString().trimmed().toDouble(&highOk);
    // The two ends are taken together or not at all, so that a saved end never pairs with a
    // default one. A low of 20 with no high leaves 0..50, and so does 30 with 30. fixedRange is
    // read separately and stays on in that case, with the default ends.
    if (lowOk && highOk && std::isfinite(low) && std::isfinite(high) && low < high &&
        low >= device::kLowestRegisterDegrees && high <= device::kHighestRegisterDegrees) {
        trend.fixedLow = low;
        trend.fixedHigh = high;
    }
    // Each limit is judged alone: a bad one reads as none without dropping its partner, and low
    // isn't compared with high.
    for (std::size_t i = 0; i < trend.lowLimits.size(); ++i) {
        trend.lowLimits[i] = degreesValue(settings->value(kTrendLowKeys[i]));
        trend.highLimits[i] = degreesValue(settings->value(kTrendHighKeys[i]));
    }
    trend.beepOnLimit = isTrue(settings->value(kTrendBeepKey));
    return trend;
}

// Stores the values unchecked; trend() applies the ranges at the next read. All keys are written,
// defaults included, so later changes to the defaults don't reach a user who has saved once.
void AppSettings::setTrend(const Trend& trend) {
    const auto settings = store();
    settings->setValue(kTrendIntervalKey, QString::number(trend.intervalMs));
    settings->setValue(kTrendSpanKey, QString::number(trend.spanPosition));
    for (std::size_t i = 0; i < trend.shown.size(); ++i)
        settings->setValue(kTrendShownKeys[i], trend.shown[i] ? kTrue : kFalse);
    settings->setValue(kTrendFolderKey, trend.folder);
    settings->setValue(kTrendGeometryKey, trend.geometry);
    settings->setValue(kTrendFixedRangeKey, trend.fixedRange ? kTrue : kFalse);
    settings->setValue(kTrendFixedLowKey, QString::number(trend.fixedLow));
    settings->setValue(kTrendFixedHighKey, QString::number(trend.fixedHigh));
    for (std::size_t i = 0; i < trend.lowLimits.size(); ++i) {
        settings->setValue(kTrendLowKeys[i], degreesText(trend.lowLimits[i]));
        settings->setValue(kTrendHighKeys[i], degreesText(trend.highLimits[i]));
    }
    settings->setValue(kTrendBeepKey, trend.beepOnLimit ? kTrue : kFalse);
    settings->sync();
}

PortTable AppSettings::portTable() const {
    const auto settings = store();
    // Inside the group, childKeys() and value() work with bare names such as "COM3" instead of
    // "Ports/COM3".
    settings->beginGroup(kPortsSection);
    const QString defaults = settings->value(kDefaultsKey, QStringLiteral("true")).toString();
    // The table starts with or without the default ports, and the loop then lays the user's
    // entries over it. A skipped entry therefore leaves its port as the table began.
    PortTable table(defaults.trimmed().compare(kDefaultsOff, Qt::CaseInsensitive) != 0);
    for (const QString& key : settings->childKeys()) {
        if (!key.startsWith(kPortKeyPrefix, Qt::CaseInsensitive)) continue;
        bool ok = false;
        // "COM3" leaves "3" and "com07" leaves "07", read as 7. "COM" alone or "COM3x" fails the
        // conversion and is passed over.
        const int port = key.mid(kPortKeyPrefix.size()).toInt(&ok, kDecimal);
        const QString device = settings->value(key).toString().trimmed();
        if (ok && port >= PortTable::kFirstPort && port <= PortTable::kLastPort &&
            !device.isEmpty())
            table.map(port, device);
    }
    settings->endGroup();
    return table;
}

// The port isn't checked here; portTable() ignores one outside its range when reading. Other COMn
// entries already stored stay mapped, as only the default table is switched off.
void AppSettings::mapOnlyPort(int port, const QString& device) {
    const auto settings = store();
    settings->setValue(kPortsSection + '/' + kPortKeyPrefix + QString::number(port), device);
    // The bool reads back as the text "false", which is what portTable() compares with.
    settings->setValue(kPortsSection + '/' + kDefaultsKey, false);
    settings->sync();
}
