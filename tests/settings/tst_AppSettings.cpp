// The saved settings as files on disk: what each form of a value reads back as, what is
// written and where, and which ports the [Ports] section leaves.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "AppSettings.h"

namespace {

// Puts settings files on disk and compares what AppSettings makes of them, and calls its setters
// and compares the exact bytes they leave. Before each test and each data row, init() points the
// user's settings path at a temporary directory and empties the store, so every case starts with
// nothing saved. The read tests pass a row's bytes through writeStore() and then call the getter
// under test. The write tests open the file themselves or read back, often through a fresh
// AppSettings, so that the value must have come from the store.
const QString kApp = QStringLiteral("tm48settings");
// Valid rate positions are therefore 0 to 11: a saved 11 is kept, while a saved 12 reads as 0.
constexpr int kRateEntries = 12;  // the window's rate list

// Writes the lines into the store's file as they would stand in a hand-edited file.
void writeStore(const AppSettings& settings, const QByteArray& text) {
    // The path comes from the store itself, so it follows the redirection made in init().
    const QString path = settings.store()->fileName();
    // QFile creates a file but not its folders, and the organisation's folder may not exist yet at
    // this point.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // Truncating makes the text the whole file; nothing from an earlier write in the same test
    // remains.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A failed check here returns only from this helper: the failure is recorded, but the calling
    // test carries on. The callers have already built their AppSettings and read through that same
    // object, so the getters must notice a file changed behind them.
    QCOMPARE(file.write(text), qint64(text.size()));
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The temporary directory is shared by all of them and lives as long as this object.
class tst_AppSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // QSettings::setPath() affects only objects created afterwards, so it has to come before
        // any AppSettings is built; otherwise the tests would touch the real user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        // Drops keys left by the previous test or row. The "no file" rows write nothing themselves
        // and depend on this.
        AppSettings(kApp).store()->clear();
    }

    void storeLivesUnderOrganisationAndApplication() {
        // On Unix the native format puts a file at path/organisation/application.conf, which the
        // other tests rely on only through fileName().
        QCOMPARE(AppSettings(kApp).store()->fileName(),
                 dir_.path() + QStringLiteral("/TM48/tm48settings.conf"));
    }

    void programIsNamedAfterItsExecutable() {
        const AppSettings settings = AppSettings::forThisExecutable();
        // The expected name is the test binary's own, so building this test under another
        // executable name makes it fail.
        QCOMPARE(settings.application(), QStringLiteral("tst_settings"));
        // The application-wide names are checked after the call, because a plain QSettings built
        // without names would take its location from them.
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("TM48"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_settings"));
    }

    void savedPositionsRead_data() {
        QTest::addColumn<QByteArray>("config");  // the [Config] section's lines
        QTest::addColumn<int>("count");          // entries in the port list
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("rate");
        // An empty config tells the test body to write no file at all.
        QTest::newRow("no file") << QByteArray() << 3 << 0 << 0;
        QTest::newRow("as written") << QByteArray("ComPort=2\nBaudrate=5\n") << 3 << 2 << 5;
        QTest::newRow("last entries") << QByteArray("ComPort=2\nBaudrate=11\n") << 3 << 2 << 11;
        // Positions count from 0, so with 3 ports the last is 2 and a saved 3 is already outside.
        // It falls back to 0 and is not clamped to 2.
        QTest::newRow("one past the end") << QByteArray("ComPort=3\nBaudrate=12\n") << 3 << 0 << 0;
        // With no ports at all the result is still 0, so the caller can't tell an empty list from
        // the first entry by this value.
        QTest::newRow("no port list") << QByteArray("ComPort=0\nBaudrate=4\n") << 0 << 0 << 4;
        QTest::newRow("negative") << QByteArray("ComPort=-1\nBaudrate=-5\n") << 3 << 0 << 0;
        // The whole value must be a number: the leading 9600 of "9600x" is not picked out.
        QTest::newRow("text") << QByteArray("ComPort=COM2\nBaudrate=9600x\n") << 3 << 0 << 0;
        QTest::newRow("empty") << QByteArray("ComPort=\nBaudrate=\n") << 3 << 0 << 0;
        // Only plain decimal integers count. 0x1 is not taken as 1, nor 5.0 as 5.
        QTest::newRow("hex and fraction")
            << QByteArray("ComPort=0x1\nBaudrate=5.0\n") << 3 << 0 << 0;
        // Baudrate holds a place in the list, so 9600 is read as a position far beyond 11 and
        // gives 0, while the valid port beside it is kept.
        QTest::newRow("a rate as a rate")
            << QByteArray("ComPort=1\nBaudrate=9600\n") << 3 << 1 << 0;
        // The quotes matter: QSettings strips blanks around an unquoted value, so only quoted ones
        // reach the getter and show that it trims.
        QTest::newRow("spaces around")
            << QByteArray("ComPort=\" 1 \"\nBaudrate=\" 7\"\n") << 3 << 1 << 7;
        QTest::newRow("one key missing") << QByteArray("Baudrate=6\n") << 3 << 0 << 6;
    }
    void savedPositionsRead() {
        QFETCH(QByteArray, config);
        QFETCH(int, count);
        QFETCH(int, port);
        QFETCH(int, rate);
        const AppSettings settings(kApp);
        // The section header is added here, so rows hold only keys. Skipping the write for an
        // empty row keeps the case of a missing file distinct from an empty section.
        if (!config.isEmpty()) writeStore(settings, "[Config]\n" + config);
        // The list's length is passed in at reading time, so a position saved with a longer list
        // is checked against the list as it is now.
        QCOMPARE(settings.portPosition(count), port);
        QCOMPARE(settings.ratePosition(kRateEntries), rate);
    }

    // "打开" keeps both positions as decimal text, and the next start reads them back.
    void savedPositionsAreDecimalText() {
        AppSettings settings(kApp);
        settings.savePositions(1, 10);
        QCOMPARE(settings.portPosition(2), 1);
        QCOMPARE(settings.ratePosition(kRateEntries), 10);
        QFile file(settings.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is read while settings is still alive, so the save must reach the disk without
        // waiting for the destructor. Keys stand in alphabetical order, not in the order of the
        // arguments.
        QCOMPARE(file.readAll(), QByteArray("[Config]\nBaudrate=10\nComPort=1\n"));
        // Saved without a name, the port leaves no ComPortName key, and the missing key reads as
        // an empty string.
        QCOMPARE(settings.savedPortName(), QString());
    }

    // Beside the position, the port's name under a key of its own; the position keeps its form.
    void savedPortNameBesideThePosition() {
        AppSettings settings(kApp);
        // The name and the position are stored independently: COM3 goes with position 1 here, and
        // neither is checked against the other.
        settings.savePositions(1, 5, QStringLiteral("COM3"));
        QCOMPARE(settings.portPosition(2), 1);
        QCOMPARE(settings.savedPortName(), QStringLiteral("COM3"));
        QFile file(settings.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Config]\nBaudrate=5\nComPort=1\nComPortName=COM3\n"));
    }

    void monitorTimestampsRead_data() {
        QTest::addColumn<QByteArray>("monitor");  // the [Monitor] section's lines
        QTest::addColumn<bool>("on");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("on as written") << QByteArray("Timestamps=true\n") << true;
        QTest::newRow("off as written") << QByteArray("Timestamps=false\n") << false;
        // Quoted so that the blanks survive QSettings' own parsing and reach the comparison with
        // "true".
        QTest::newRow("any case, spaces") << QByteArray("Timestamps=\" TRUE \"\n") << true;
        QTest::newRow("other text") << QByteArray("Timestamps=yes please\n") << false;
        // Only the word counts. A 1, which QVariant would convert to true, leaves the timestamps
        // off.
        QTest::newRow("a number") << QByteArray("Timestamps=1\n") << false;
        QTest::newRow("empty") << QByteArray("Timestamps=\n") << false;
    }
    void monitorTimestampsRead() {
        QFETCH(QByteArray, monitor);
        QFETCH(bool, on);
        const AppSettings settings(kApp);
        if (!monitor.isEmpty()) writeStore(settings, "[Monitor]\n" + monitor);
        QCOMPARE(settings.monitorTimestamps(), on);
    }

    void monitorTimestampsAreWrittenAsText() {
        AppSettings settings(kApp);
        settings.setMonitorTimestamps(true);
        QVERIFY(settings.monitorTimestamps());
        QFile file(settings.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Monitor]\nTimestamps=true\n"));
        // Switching off after on shows that the second write replaces the first one and that the
        // getter does not hold on to the old value.
        settings.setMonitorTimestamps(false);
        QVERIFY(!settings.monitorTimestamps());
    }

    // The commissioning log: the saved file, else one file in the user's data folder that the
    // window and tm48ctl share whatever their names.
    void commissioningLogPath() {
        AppSettings settings(kApp);
        const QString fallback = AppSettings::defaultCommissioningLog();
        QVERIFY2(fallback.endsWith("/TM48/commissioning.jsonl"), qPrintable(fallback));
        // Two programs with different settings names must arrive at the same log, so the
        // application's name may not appear in the path.
        QVERIFY(!fallback.contains(kApp));
        QCOMPARE(settings.commissioningLog(), fallback);
        // A value of blanks only counts as not set, so the fallback applies instead of a file
        // named with spaces.
        writeStore(settings, "[Commissioning]\nLog=\"  \"\n");
        QCOMPARE(settings.commissioningLog(), fallback);
        settings.setCommissioningLog("/srv/line3/commissioning.jsonl");
        // A second AppSettings has no memory of the setter call, so this path can only come from
        // the store.
        QCOMPARE(AppSettings(kApp).commissioningLog(),
                 QStringLiteral("/srv/line3/commissioning.jsonl"));
    }

    // [Folders]: each kind of file keeps the folder its last file was chosen in, on its own;
    // before that, and once that folder is gone, dialogs start in Documents.
    void fileFoldersByKind() {
        using Kind = AppSettings::FileKind;
        const QString documents = AppSettings::documentsFolder();
        QVERIFY(!documents.isEmpty());
        const QList<Kind> kinds{Kind::Profile, Kind::MonitorLog, Kind::Inventory};
        for (const Kind kind : kinds) QCOMPARE(AppSettings(kApp).fileFolder(kind), documents);
        // A directory apart from dir_, so removing the chosen folder below leaves the settings
        // file alone.
        QTemporaryDir chosen;
        // A folder name outside ASCII, and below a file name with a space, check that paths
        // survive the trip through the file unchanged.
        const QString folder = QDir(chosen.path()).filePath(QStringLiteral("配置"));
        // The folder must really exist, because fileFolder() returns Documents for one that does
        // not.
        QVERIFY(QDir().mkpath(folder));
        // The setter takes the path of the chosen file and keeps its folder part. The file itself
        // is never created, so only the folder's existence matters.
        AppSettings(kApp).setFileFolder(Kind::Profile, folder + QStringLiteral("/模块 1.json"));
        AppSettings(kApp).setFileFolder(Kind::MonitorLog, QString());  // cancelled: no change
        QCOMPARE(AppSettings(kApp).fileFolder(Kind::Profile), folder);
        // Also shows that choosing a profile did not move the folder of another kind.
        QCOMPARE(AppSettings(kApp).fileFolder(Kind::MonitorLog), documents);
        QCOMPARE(AppSettings(kApp).fileFolder(Kind::Inventory), documents);
        QVERIFY(QDir(folder).removeRecursively());
        // Nothing was saved between the two reads: the fallback is decided at each read from what
        // is on disk.
        QCOMPARE(AppSettings(kApp).fileFolder(Kind::Profile), documents);
    }

    // [Line]: RS-485 only on "true"; a delay only as whole ms within 0..1000, else off.
    void lineSettingsRead_data() {
        QTest::addColumn<QByteArray>("line");  // the [Line] section's lines
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<int>("rs485DelayMs");
        QTest::addColumn<int>("turnaroundMs");
        QTest::newRow("no file") << QByteArray() << false << 0 << 0;
        QTest::newRow("as written")
            << QByteArray("RS485=true\nRS485DelayMs=2\nTurnaroundMs=15\n") << true << 2 << 15;
        QTest::newRow("off as written") << QByteArray("RS485=false\n") << false << 0 << 0;
        // The missing RS485DelayMs stays 0 while its neighbours are read, so each key falls back
        // by itself.
        QTest::newRow("any case, spaces")
            << QByteArray("RS485=\" True \"\nTurnaroundMs=\" 7 \"\n") << true << 0 << 7;
        QTest::newRow("RS485 as a number") << QByteArray("RS485=1\n") << false << 0 << 0;
        // Both ends of the range are accepted: 0 and 1000 come back as they are.
        QTest::newRow("limits") << QByteArray("RS485DelayMs=0\nTurnaroundMs=1000\n") << false << 0
                                << 1000;
        // One past the limit turns the delay off. 1001 becomes 0, not the nearest allowed 1000.
        QTest::newRow("above the limit")
            << QByteArray("RS485DelayMs=1001\nTurnaroundMs=99999\n") << false << 0 << 0;
        QTest::newRow("negative") << QByteArray("RS485DelayMs=-5\nTurnaroundMs=-1\n") << false << 0
                                  << 0;
        QTest::newRow("not whole ms")
            << QByteArray("RS485DelayMs=2.5\nTurnaroundMs=10ms\n") << false << 0 << 0;
        // Were hex accepted, this would read as 16.
        QTest::newRow("hex") << QByteArray("TurnaroundMs=0x10\n") << false << 0 << 0;
        QTest::newRow("empty") << QByteArray("RS485=\nRS485DelayMs=\nTurnaroundMs=\n") << false << 0
                               << 0;
    }
    void lineSettingsRead() {
        QFETCH(QByteArray, line);
        QFETCH(bool, rs485);
        QFETCH(int, rs485DelayMs);
        QFETCH(int, turnaroundMs);
        const AppSettings settings(kApp);
        // As with the other sections, an empty row leaves no file, so line() is also tried on a
        // missing one.
        if (!line.isEmpty()) writeStore(settings, "[Line]\n" + line);
        const AppSettings::Line read = settings.line();
        QCOMPARE(read.rs485, rs485);
        QCOMPARE(read.rs485DelayMs, rs485DelayMs);
        QCOMPARE(read.turnaroundMs, turnaroundMs);
    }

    // The trend window's keys: what the tool writes reads back; anything else is the default.
    void trendSettingsRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("span");
        QTest::addColumn<QString>("shown");  // '1' shown, '0' hidden, CH1 CH2 module
        QTest::addColumn<QString>("folder");
        QTest::newRow("nothing saved") << QByteArray() << 1000 << 1 << "111"
                                       << "";
        // The interval equals the lower limit the test passes, 500, so that limit is allowed.
        // ShowCh2 is absent and stays shown, which gives "010"; the blank after FALSE and its
        // capitals do not matter.
        QTest::newRow("as written") << QByteArray(
                                           "[Trend]\nIntervalMs=500\nSpan=3\n"
                                           "ShowCh1=false\nShowModule=FALSE \n"
                                           "Folder=/data/runs\n")
                                    << 500 << 3 << "010"
                                    << "/data/runs";
        QTest::newRow("interval too short")
            << QByteArray("[Trend]\nIntervalMs=100\n") << 1000 << 1 << "111"
            << "";
        // The upper limit passed is 3600 * 1000 = 3600000, so this value is one millisecond too
        // long and gives the default of 1000.
        QTest::newRow("interval too long")
            << QByteArray("[Trend]\nIntervalMs=3600001\n") << 1000 << 1 << "111"
            << "";
        QTest::newRow("interval not a number")
            << QByteArray("[Trend]\nIntervalMs=0.5s\n") << 1000 << 1 << "111"
            << "";
        // With 5 spans the positions are 0 to 4. The fallback here is 1, unlike the saved list
        // positions, which fall back to 0.
        QTest::newRow("span past the list") << QByteArray("[Trend]\nSpan=5\n") << 1000 << 1 << "111"
                                            << "";
        QTest::newRow("span negative") << QByteArray("[Trend]\nSpan=-1\n") << 1000 << 1 << "111"
                                       << "";
        // Curves are shown unless the text is "false", the reverse of the switches that need
        // "true" to be on.
        QTest::newRow("show not false") << QByteArray("[Trend]\nShowCh2=no\n") << 1000 << 1 << "111"
                                        << "";
    }
    void trendSettingsRead() {
        QFETCH(QByteArray, file);
        QFETCH(int, intervalMs);
        QFETCH(int, span);
        QFETCH(QString, shown);
        QFETCH(QString, folder);
        const AppSettings settings(kApp);
        // Rows of this test carry their own section header, and "nothing saved" writes an empty
        // file instead of leaving none.
        writeStore(settings, file);
        constexpr int kSpans = 5;
        const AppSettings::Trend trend = settings.trend(500, 3600 * 1000, kSpans);
        QCOMPARE(trend.intervalMs, intervalMs);
        QCOMPARE(trend.spanPosition, span);
        // Turned into text so that a mismatch prints all three flags at once, for example "010"
        // against "111".
        QString shownText;
        for (bool on : trend.shown) shownText += on ? '1' : '0';
        QCOMPARE(shownText, shown);
        QCOMPARE(trend.folder, folder);
        QVERIFY(trend.geometry.isEmpty());
    }

    // The fixed value range: two numbers, low below high, within a register's reach; else the
    // default 0 .. 50 and the automatic axis.
    void trendFixedRangeRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("nothing saved") << QByteArray() << false << 0.0 << 50.0;
        QTest::newRow("as written")
            << QByteArray("[Trend]\nFixedRange=true\nFixedLow=-12.5\nFixedHigh=80\n") << true
            << -12.5 << 80.0;
        // The limits are read even while the switch is off, so a user's range survives going back
        // to the automatic axis.
        QTest::newRow("off keeps the range")
            << QByteArray("[Trend]\nFixedRange=false\nFixedLow=10\nFixedHigh=20\n") << false << 10.0
            << 20.0;
        QTest::newRow("on but not true")
            << QByteArray("[Trend]\nFixedRange=yes\n") << false << 0.0 << 50.0;
        // A bad pair is replaced as a whole, 30 and 20 becoming 0 and 50. The switch is read
        // separately and stays true.
        QTest::newRow("low above high")
            << QByteArray("[Trend]\nFixedRange=true\nFixedLow=30\nFixedHigh=20\n") << true << 0.0
            << 50.0;
        // QSettings splits an unquoted comma into a list, so the quotes are needed to get "1,5" to
        // the getter as one text. It is not read as 1.5, and the valid high of 20 is dropped with
        // it.
        QTest::newRow("a comma")
            << QByteArray("[Trend]\nFixedRange=true\nFixedLow=\"1,5\"\nFixedHigh=20\n") << true
            << 0.0 << 50.0;
        QTest::newRow("beyond a register")
            << QByteArray("[Trend]\nFixedRange=true\nFixedLow=0\nFixedHigh=1e6\n") << true << 0.0
            << 50.0;
        // Qt parses "nan" as a number, and every ordering comparison with it is false, so a check
        // that only rejects low >= high would let it in.
        QTest::newRow("not a number")
            << QByteArray("[Trend]\nFixedRange=true\nFixedLow=nan\nFixedHigh=20\n") << true << 0.0
            << 50.0;
    }
    void trendFixedRangeRead() {
        QFETCH(QByteArray, file);
        const AppSettings settings(kApp);
        writeStore(settings, file);
        const AppSettings::Trend trend = settings.trend(500, 3600 * 1000, 5);
        // QTEST compares with the current row's column of that name, so these columns need no
        // QFETCH.
        QTEST(trend.fixedRange, "fixed");
        QTEST(trend.fixedLow, "low");
        QTEST(trend.fixedHigh, "high");
    }

    // Limits: a number within a register's reach is one, anything else none.
    void trendLimitsRead() {
        const AppSettings settings(kApp);
        // Index 0 is CH1, 1 is CH2 and 2 the module. Each limit stands alone: an empty, missing,
        // too large or unreadable one is none, while the good ones beside it are kept.
        writeStore(settings,
                   "[Trend]\nLowCh1=-5\nHighCh1=\nHighCh2=30.5\nLowModule=1e6\n"
                   "HighModule=abc\nBeep=TRUE\n");
        const AppSettings::Trend trend = settings.trend(500, 3600 * 1000, 5);
        QCOMPARE(trend.lowLimits[0], std::optional<double>(-5.0));
        QCOMPARE(trend.highLimits[0], std::nullopt);
        QCOMPARE(trend.lowLimits[1], std::nullopt);
        QCOMPARE(trend.highLimits[1], std::optional<double>(30.5));
        QCOMPARE(trend.lowLimits[2], std::nullopt);
        QCOMPARE(trend.highLimits[2], std::nullopt);
        QVERIFY(trend.beepOnLimit);
        // Emptying the file and reading through the same object shows that no earlier limit
        // lingers.
        writeStore(settings, QByteArray());
        const AppSettings::Trend none = settings.trend(500, 3600 * 1000, 5);
        QVERIFY(!none.beepOnLimit && !none.lowLimits[0] && !none.highLimits[2]);
    }

    void trendSettingsRoundTrip() {
        AppSettings settings(kApp);
        AppSettings::Trend trend;
        trend.intervalMs = 2500;
        trend.spanPosition = 4;
        trend.shown = {true, false, true};
        trend.folder = QStringLiteral("/tmp/记录");
        // The length is given because the bytes are not text: two control bytes, eight letters and
        // 0xFF make 11, and the literal's closing zero is the twelfth. All must survive the
        // settings file.
        trend.geometry = QByteArray("\x01\x02geometry\xFF", 12);
        trend.fixedRange = true;
        trend.fixedLow = -20.5;
        trend.fixedHigh = 120;
        trend.lowLimits[1] = -3.5;
        trend.highLimits[2] = 60;
        trend.beepOnLimit = true;
        settings.setTrend(trend);
        // The values must lie within the limits passed here, or the defaults would come back: 2500
        // is between 500 and 3600000, and 4 is the last of 5 spans.
        const AppSettings::Trend back = AppSettings(kApp).trend(500, 3600 * 1000, 5);
        QCOMPARE(back.intervalMs, 2500);
        QCOMPARE(back.spanPosition, 4);
        QCOMPARE(back.shown, trend.shown);
        QCOMPARE(back.folder, trend.folder);
        QCOMPARE(back.geometry, trend.geometry);
        QVERIFY(back.fixedRange);
        QCOMPARE(back.fixedLow, -20.5);
        QCOMPARE(back.fixedHigh, 120.0);
        // Comparing the whole arrays also covers the limits left unset, which must come back as
        // none and not as 0.
        QCOMPARE(back.lowLimits, trend.lowLimits);
        QCOMPARE(back.highLimits, trend.highLimits);
        QVERIFY(back.beepOnLimit);
        // A hidden curve is written out in words. Leaving the key out would make it shown again at
        // the next read.
        QCOMPARE(settings.store()->value(QStringLiteral("Trend/ShowCh2")).toString(),
                 QStringLiteral("false"));
    }

    void portMappings_data() {
        QTest::addColumn<QByteArray>("ports");  // the [Ports] section's lines
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        const QByteArray adapter = "COM3=/dev/serial/by-id/adapter\n";
        QTest::newRow("no section: default table") << QByteArray() << 1 << "/dev/ttyUSB0";
        // The default table ends at COM96, so the next port has no device, reported as an empty
        // string.
        QTest::newRow("no default past 96") << QByteArray() << 97 << "";
        QTest::newRow("mapped over the default") << adapter << 3 << "/dev/serial/by-id/adapter";
        QTest::newRow("others keep the default") << adapter << 13 << "/dev/ttyS0";
        QTest::newRow("Defaults=false: mapped") << adapter + "Defaults=false\n"
                                                << 3 << "/dev/serial/by-id/adapter";
        // Defaults=false removes only the built-in table. The COM3 line of the same section still
        // works, as the row before shows.
        QTest::newRow("Defaults=false: unmapped gone") << adapter + "Defaults=false\n" << 1 << "";
        QTest::newRow("Defaults=FALSE") << QByteArray("Defaults=FALSE\n") << 1 << "";
        QTest::newRow("Defaults spaced") << QByteArray("Defaults=\" false \"\n") << 1 << "";
        // Only the word "false" turns the table off; 0 does not.
        QTest::newRow("Defaults=0 keeps the table")
            << QByteArray("Defaults=0\n") << 1 << "/dev/ttyUSB0";
        QTest::newRow("Defaults=true") << QByteArray("Defaults=true\n") << 2 << "/dev/ttyUSB1";
        QTest::newRow("lower-case key") << QByteArray("com5=/dev/pts/7\n") << 5 << "/dev/pts/7";
        QTest::newRow("device trimmed")
            << QByteArray("COM6=\" /dev/pts/8 \"\n") << 6 << "/dev/pts/8";
        // An empty value is no mapping to nothing: COM2 keeps /dev/ttyUSB1.
        QTest::newRow("empty device keeps the default")
            << QByteArray("COM2=\n") << 2 << "/dev/ttyUSB1";
        // Explicit mappings may go beyond the default table's 96, but not without bound: 200 in
        // the next row gets no device.
        QTest::newRow("port 100 may be mapped")
            << QByteArray("COM100=/dev/pts/9\n") << 100 << "/dev/pts/9";
        QTest::newRow("past the last port")
            << QByteArray("COM200=/dev/null\nDefaults=false\n") << 200 << "";
        QTest::newRow("port 0") << QByteArray("COM0=/dev/null\n") << 0 << "";
        // Keys that name no port are passed over without spoiling the section: Defaults=false
        // beside them still applies.
        QTest::newRow("not a port key")
            << QByteArray("junk=x\nCOMx=/dev/null\nDefaults=false\n") << 1 << "";
    }
    void portMappings() {
        QFETCH(QByteArray, ports);
        QFETCH(int, port);
        QFETCH(QString, device);
        const AppSettings settings(kApp);
        if (!ports.isEmpty()) writeStore(settings, "[Ports]\n" + ports);
        QCOMPARE(settings.portTable().device(port), device);
    }

    // A test line or a fixed adapter: one mapped port, the default table off, as a user would
    // write it by hand.
    void mapOnlyPortWritesThePortsSection() {
        AppSettings settings(kApp);
        settings.mapOnlyPort(4, QStringLiteral("/dev/pts/3"));
        const PortTable table = settings.portTable();
        QCOMPARE(table.device(4), QStringLiteral("/dev/pts/3"));
        // COM1 would be /dev/ttyUSB0 by default, so an empty device shows that the table is really
        // off.
        QCOMPARE(table.device(1), QString());
        QFile file(settings.store()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Ports]\nCOM4=/dev/pts/3\nDefaults=false\n"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_AppSettings.moc"
