// tm48ctl serve hands over to tm48ctl-serve: in the same process, found beside tm48ctl or in the
// package's folder, and said in one line when it is in neither.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr int kWaitMs = 10000;
const QString kServeName = QStringLiteral("tm48ctl-serve");

// Copies `from` to `to`, making its folders, as the file's owner may run it.
bool copyProgram(const QString& from, const QString& to) {
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to);
}

}  // namespace

class tst_ServeHandOver : public QObject {
    Q_OBJECT
private slots:
    // The process systemd started is tm48ctl-serve once serve runs: the same pid, so MAINPID,
    // signals and descriptor limits reach serve itself.
    void becomesServeInTheSameProcess() {
        PtyModule module;
        QVERIFY2(module.start({"--hold"}), qPrintable(module.errorString()));
        ServeRun serve;
        QVERIFY(serve.writeConfig(
            QStringLiteral(
                "[metrics]\nlisten = 127.0.0.1:0\n\n[line.bench]\nport = %1\nstations = 1\n")
                .arg(module.appEnd())));
        serve.start();
        const qint64 pid = serve.process().processId();
        QVERIFY2(serve.waitForErr(QStringLiteral("metrics on http://")), serve.err().constData());
        QCOMPARE(serve.process().processId(), pid);
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        QCOMPARE(QFileInfo(exe).fileName(), kServeName);
    }

    // tm48ctl where a package or a build folder puts it, with tm48ctl-serve where it is looked
    // for or nowhere; a config without lines, which tm48ctl-serve refuses with exit 2.
    void findsServe_data() {
        QTest::addColumn<QString>("ctlAt");
        QTest::addColumn<QString>("serveAt");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errStart");
        QTest::newRow("beside tm48ctl, as built")
            << "build/tm48ctl"
            << "build/tm48ctl-serve" << 2 << "<3>tm48ctl serve: ";
        QTest::newRow("in the package's folder")
            << "usr/bin/tm48ctl"
            << "usr/lib/tm48tool/tm48ctl-serve" << 2 << "<3>tm48ctl serve: ";
        QTest::newRow("missing") << "usr/bin/tm48ctl"
                                 << "" << 3 << "tm48ctl: serve: tm48ctl-serve is missing";
    }
    void findsServe() {
        QFETCH(QString, ctlAt);
        QFETCH(QString, serveAt);
        QFETCH(int, exitCode);
        QFETCH(QString, errStart);
        QTemporaryDir root;
        QVERIFY(copyProgram(QStringLiteral(TM48CTL_PATH), root.filePath(ctlAt)));
        if (!serveAt.isEmpty())
            QVERIFY(copyProgram(QStringLiteral(TM48CTL_SERVE_PATH), root.filePath(serveAt)));
        const QString config = root.filePath(QStringLiteral("serve.ini"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[metrics]\nlisten = 127.0.0.1:0\n");
        file.close();

        QProcess ctl;
        ctl.start(root.filePath(ctlAt), {"serve", "--config", config});
        QVERIFY(ctl.waitForFinished(kWaitMs));
        const QString err = QString::fromUtf8(ctl.readAllStandardError());
        QCOMPARE(ctl.exitCode(), exitCode);
        QVERIFY2(err.startsWith(errStart), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    }
};

static TestRegistration<tst_ServeHandOver> registration;

#include "tst_ServeHandOver.moc"
