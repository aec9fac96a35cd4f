// A settings store that cannot be read: the window opens with its defaults, and "打开" then
// stores good values where the store can be written, and does no harm where it cannot.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "AppSettings.h"
#include "FakeWindow.h"
#include "TestRegistry.h"

namespace {

const AppSettings kSettings(QString::fromLatin1(FakeWindow::kApp));
const std::set<int> kPorts = {1, 3, 4};

// What "打开" after a pick of COM3 at 9600 stores: the positions of both entries.
constexpr int kPickedPort = 1;
constexpr int kPickedRate = 5;

}  // namespace

class tst_BadSettings : public QObject {
    Q_OBJECT

private slots:
    void unreadableStoreOpensWithDefaults_data() {
        QTest::addColumn<QByteArray>("content");  // empty: the file's place is a folder
        QTest::addColumn<bool>("writable");
        QTest::newRow("a folder where the file belongs") << QByteArray() << false;
        static const char garbage[] =
            "\x00\xff\xfe[Config\x00]\nComPort=\x01\x02\nBaudrate=\xfe\xff\n\x00\x00";
        QTest::newRow("binary garbage") << QByteArray(garbage, sizeof garbage - 1) << true;
        QTest::newRow("text that is no settings file")
            << QByteArray("ComPort 2\nBaudrate: 5\n[[[Config]]]]\n=\n==3\n") << true;
    }
    void unreadableStoreOpensWithDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(bool, writable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        const QString file = kSettings.store()->fileName();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        if (content.isEmpty()) {
            QVERIFY(QDir().mkdir(file));
        } else {
            QFile broken(file);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            QCOMPARE(broken.write(content), qint64(content.size()));
        }

        {
            FakeWindow w(kPorts);
            QCOMPARE(w.shown("ComboPort"), QStringLiteral("COM1"));
            QCOMPARE(w.shown("Combt"), QStringLiteral("300"));
            QCOMPARE(w.shown("StopBit"), QStringLiteral("1"));
            QCOMPARE(w.shown("Parity"), QStringLiteral("None"));
            QVERIFY(w.boxes.shown.isEmpty());

            w.list("ComboPort")->setCurrentIndex(kPickedPort);
            w.list("Combt")->setCurrentIndex(kPickedRate);
            w.click("cmdOpenPort");
            QVERIFY(w.window->comm()->PortOpen());
            QVERIFY(w.serial.isOpen(3));
        }

        // The next start finds what "打开" stored, or the defaults again where nothing could be
        // stored.
        FakeWindow next(kPorts);
        QCOMPARE(next.shown("ComboPort"),
                 writable ? QStringLiteral("COM3") : QStringLiteral("COM1"));
        QCOMPARE(next.shown("Combt"), writable ? QStringLiteral("9600") : QStringLiteral("300"));
        QVERIFY(next.boxes.shown.isEmpty());
        const auto stored = kSettings.store();
        qInfo("store after \"打开\": status %d, ComPort=%s, Baudrate=%s", int(stored->status()),
              qPrintable(stored->value(QStringLiteral("Config/ComPort")).toString()),
              qPrintable(stored->value(QStringLiteral("Config/Baudrate")).toString()));
    }
};
static TestRegistration<tst_BadSettings> badSettings;

#include "tst_BadSettings.moc"
