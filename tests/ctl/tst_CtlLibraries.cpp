// What a plain `tm48ctl read ch1` on a serial port loads: the shared objects the dynamic loader
// mapped, as its own debug output (LD_DEBUG=files) names them, dlopen'ed plugins included.
// serve's libraries belong to tm48ctl-serve alone, so that a script reading in a loop never
// pays for them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "CtlProcess.h"
#include "PtyModule.h"
#include "TestRegistry.h"

namespace {

const QString kLoaderLogName = QStringLiteral("loader");

// The objects named in the loader's log, by file name: "libQt6Core.so.6".
QSet<QString> mappedObjects(const QDir& logs) {
    static const QRegularExpression kMapped(QStringLiteral(R"(\bfile=(\S+)\s+\[\d+\];)"));
    QSet<QString> names;
    for (const QString& name : logs.entryList({kLoaderLogName + QStringLiteral(".*")})) {
        QFile log(logs.filePath(name));
        if (!log.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLocal8Bit(log.readAll());
        for (auto matches = kMapped.globalMatch(text); matches.hasNext();)
            names.insert(QFileInfo(matches.next().captured(1)).fileName());
    }
    return names;
}

bool mapsAny(const QSet<QString>& objects, const QString& prefix) {
    return std::any_of(objects.begin(), objects.end(),
                       [&prefix](const QString& name) { return name.startsWith(prefix); });
}

}  // namespace

class tst_CtlLibraries : public QObject {
    Q_OBJECT

    QSet<QString> mapped_;

private slots:
    void initTestCase() {
        PtyModule module;
        QVERIFY2(module.start({"--hold", "--ch1", "25.3"}), qPrintable(module.errorString()));
        QTemporaryDir logs;
        CtlProcess ctl;
        ctl.setEnvironmentValue(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        // The loader's lines go to a file of their own (LOG.pid), not among tm48ctl's.
        ctl.setEnvironmentValue(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(kLoaderLogName));
        const CtlProcess::Run run = ctl.run({"--port", module.appEnd(), "read", "ch1"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("ch1 25.3 °C\n"));
        mapped_ = mappedObjects(QDir(logs.path()));
        QStringList names(mapped_.begin(), mapped_.end());
        names.sort();
        qInfo("tm48ctl read ch1 mapped: %s", qPrintable(names.join(QLatin1Char(' '))));
        // The log was read: what the command needs is in it.
        QVERIFY(mapsAny(mapped_, QStringLiteral("libQt6Core.so")));
        QVERIFY(mapsAny(mapped_, QStringLiteral("libQt6SerialPort.so")));
    }

    void loadsNothingOfServe_data() {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("the broker's client") << "libmosquitto.so";
        QTest::newRow("TLS") << "libssl.so";
        QTest::newRow("TLS's crypto") << "libcrypto.so";
        QTest::newRow("systemd's notify") << "libsystemd.so";
        QTest::newRow("Qt HTTP Server") << "libQt6HttpServer.so";
        QTest::newRow("Qt WebSockets") << "libQt6WebSockets.so";
    }
    void loadsNothingOfServe() {
        QFETCH(QString, prefix);
        QVERIFY2(!mapsAny(mapped_, prefix), qPrintable(prefix));
    }
};

static TestRegistration<tst_CtlLibraries> registration;

#include "tst_CtlLibraries.moc"
