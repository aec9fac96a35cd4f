// The serve command's config file: the station lists, and a fault of each key named by its
// section and key.
#include <QTemporaryDir>
#include <QTest>

#include "ServeConfig.h"
#include "StationList.h"
#include "TestRegistry.h"

using serve::ServeConfig;

class tst_ServeConfig : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    int files_ = 0;

    // A config of its own, or the file `name` beside them.
    QString write(const QByteArray& text, const QString& name = {}) {
        const QString path =
            dir_.filePath(name.isEmpty() ? QStringLiteral("serve%1.ini").arg(++files_) : name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text);
        return path;
    }

private slots:
    void stationList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("stations");  // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("one") << "7" << QList<int>{7} << "";
        QTest::newRow("list and range") << "1,2,5-9" << QList<int>{1, 2, 5, 6, 7, 8, 9} << "";
        QTest::newRow("order kept") << "9, 3 ,4-5" << QList<int>{9, 3, 4, 5} << "";
        QTest::newRow("whole bus") << "247" << QList<int>{247} << "";
        QTest::newRow("one-range") << "4-4" << QList<int>{4} << "";
        QTest::newRow("broadcast") << "0,1" << QList<int>{} << "'0' is not a station";
        QTest::newRow("beyond") << "248" << QList<int>{} << "'248' is not a station";
        QTest::newRow("backwards") << "9-5" << QList<int>{} << "'9-5' runs backwards";
        QTest::newRow("twice") << "1,2,1-3" << QList<int>{} << "station 1 is listed twice";
        QTest::newRow("word") << "1,x" << QList<int>{} << "'x' is not";
        QTest::newRow("open range") << "5-" << QList<int>{} << "'5-' is not";
        QTest::newRow("empty piece") << "1,,2" << QList<int>{} << "'' is not";
        QTest::newRow("nothing") << " " << QList<int>{} << "no stations given";
    }
    void stationList() {
        QFETCH(QString, text);
        QFETCH(QList<int>, stations);
        QFETCH(QString, error);
        const auto parsed = device::StationList::parse(text);
        QList<int> got;
        for (const auto station : parsed.stations) got << station;
        QCOMPARE(got, stations);
        if (error.isEmpty())
            QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        else
            QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
    }

    // The example of the documentation, comments and all, as scripts and packagers rely on it.
    void exampleShapeIsRead() {
        const QString path = write(
            "[metrics]\n"
            "listen = 127.0.0.1:9848\n"
            "\n"
            "[line.bench]            ; \"bench\" is the line's name in topics and labels\n"
            "port = /dev/ttyUSB0     ; any form --port takes, including tcp:// and modbus-tcp://\n"
            "baud = 19200\n"
            "parity = even\n"
            "stop = 2\n"
            "stations = 1,2,5-9\n"
            "interval = 0.5          ; seconds\n"
            "\n"
            "[line.gateway]\n"
            "port = modbus-tcp://192.0.2.7:502\n"
            "stations = 3\n"
            "timeout = 250\n");
        const ServeConfig::Loaded loaded = ServeConfig::load(path);
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        const ServeConfig& config = *loaded.config;
        QVERIFY(!config.mqtt);
        QVERIFY(config.metrics);
        QCOMPARE(config.metrics->text(), QStringLiteral("127.0.0.1:9848"));
        QCOMPARE(config.lines.size(), 2u);
        const serve::LineConfig& bench = config.lines[0];
        QCOMPARE(bench.name, QStringLiteral("bench"));
        QCOMPARE(bench.port, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(bench.baud, 19200);
        QCOMPARE(bench.parity, QSerialPort::EvenParity);
        QCOMPARE(bench.stopBits, QSerialPort::TwoStop);
        QCOMPARE(bench.stations, (std::vector<std::uint8_t>{1, 2, 5, 6, 7, 8, 9}));
        QCOMPARE(bench.intervalMs, 500);
        QVERIFY(!bench.listen);
        const serve::LineConfig& gateway = config.lines[1];
        QCOMPARE(gateway.port, QStringLiteral("modbus-tcp://192.0.2.7:502"));
        QCOMPARE(gateway.baud, 9600);
        QCOMPARE(gateway.intervalMs, 1000);
        QCOMPARE(gateway.timeoutMs, 250);
    }

    // The example that ships beside the man page reads as it says.
    void shippedExampleIsSound() {
        const ServeConfig::Loaded loaded = ServeConfig::load(QStringLiteral(TM48_EXAMPLE_CONFIG));
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        QCOMPARE(loaded.config->lines.size(), 2u);
        QCOMPARE(loaded.config->lines[0].port, QStringLiteral("COM1"));
        QCOMPARE(loaded.config->lines[1].stations.size(), 16u);
        QCOMPARE(loaded.config->lines[1].intervalMs, 5000);
    }

    void mqttSection() {
        const QString path = write(
            "[mqtt]\nurl = mqtt://broker.local:1884\nclient_id = site-a\n"
            "credentials = mqtt.secret\n[line.a]\nport = /dev/ttyS0\nstations = 1\n");
        const ServeConfig::Loaded loaded = ServeConfig::load(path);
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        QCOMPARE(loaded.config->mqtt->host, QStringLiteral("broker.local"));
        QCOMPARE(loaded.config->mqtt->port, 1884);
        QCOMPARE(loaded.config->mqtt->clientId, QStringLiteral("site-a"));
        // Beside the config, wherever serve was started from.
        QCOMPARE(loaded.config->mqtt->credentialsFile, dir_.filePath("mqtt.secret"));
    }

    // mqtts:// checks the broker against the CA file beside the config, or the system's CAs.
    void mqttsSection() {
        write("-----BEGIN CERTIFICATE-----\n", "ca.crt");
        const ServeConfig::Loaded loaded =
            ServeConfig::load(write("[mqtt]\nurl = mqtts://broker.local\ncafile = ca.crt\n"
                                    "[line.a]\nport = /dev/ttyS0\nstations = 1\n"));
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        QVERIFY(loaded.config->mqtt->tls);
        QCOMPARE(loaded.config->mqtt->port, 8883);
        QCOMPARE(loaded.config->mqtt->caFile, dir_.filePath("ca.crt"));
        const ServeConfig::Loaded system =
            ServeConfig::load(write("[mqtt]\nurl = mqtts://broker.local:8884\n"
                                    "[line.a]\nport = /dev/ttyS0\nstations = 1\n"));
        QVERIFY2(system.errors.isEmpty(), qPrintable(system.errors.join('\n')));
        QCOMPARE(system.config->mqtt->port, 8884);
        QVERIFY(system.config->mqtt->caFile.isEmpty());
    }

    void faultsNameSectionAndKey_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray line = "[line.a]\nport = /dev/ttyS0\nstations = 1\n";
        QTest::newRow("no line") << QByteArray("[metrics]\nlisten = 127.0.0.1:9848\n")
                                 << "no [line.NAME] section";
        QTest::newRow("no port") << QByteArray("[line.a]\nstations = 1\n")
                                 << "[line.a] port: missing";
        QTest::newRow("no stations")
            << QByteArray("[line.a]\nport = /dev/ttyS0\n") << "[line.a] stations: missing";
        QTest::newRow("bad stations") << QByteArray("[line.a]\nport = x\nstations = 1,300\n")
                                      << "[line.a] stations: '300' is not a station";
        QTest::newRow("bad baud") << line + "baud = fast\n"
                                  << "[line.a] baud: 'fast' is not";
        QTest::newRow("rate no port takes") << line + "baud = 12345\n"
                                            << "[line.a] baud: '12345' is not";
        QTest::newRow("bad parity") << line + "parity = mark\n"
                                    << "[line.a] parity: 'mark' is not";
        QTest::newRow("bad stop") << line + "stop = 3\n"
                                  << "[line.a] stop: '3' is not";
        QTest::newRow("short interval") << line + "interval = 0.01\n"
                                        << "[line.a] interval: '0.01' is not";
        QTest::newRow("bad timeout") << line + "timeout = 0\n"
                                     << "[line.a] timeout: '0' is not";
        QTest::newRow("listen on a name") << line + "listen = localhost:1502\n"
                                          << "[line.a] listen: 'localhost:1502' is not";
        QTest::newRow("listen without port") << line + "listen = 127.0.0.1\n"
                                             << "[line.a] listen: '127.0.0.1' is not";
        QTest::newRow("bad broadcast") << line + "broadcast = maybe\n"
                                       << "[line.a] broadcast: 'maybe' is not";
        QTest::newRow("typo key") << line + "intervall = 2\n"
                                  << "[line.a] intervall: unknown key";
        QTest::newRow("bad line name")
            << QByteArray("[line.a+b]\nport = x\nstations = 1\n") << "the line's name";
        QTest::newRow("unknown section") << line + "[mqqt]\nurl = mqtt://h\n"
                                         << "[mqqt]: unknown section";
        QTest::newRow("metrics listen") << line + "[metrics]\nlisten = :99999\n"
                                        << "[metrics] listen: ':99999' is not";
        QTest::newRow("mqtt scheme") << line + "[mqtt]\nurl = http://h:1883\n"
                                     << "[mqtt] url: 'http://h:1883' is not";
        QTest::newRow("mqtt path") << line + "[mqtt]\nurl = mqtt://h:1883/x\n"
                                   << "[mqtt] url: 'mqtt";
        // A password never sits in the config or on a command line: it goes in its own file.
        QTest::newRow("mqtt password in url") << line + "[mqtt]\nurl = mqtt://u:secret@h:1883\n"
                                              << "credentials go in a file";
        QTest::newRow("mqtt without url") << line + "[mqtt]\nclient_id = x\n"
                                          << "[mqtt] url: missing";
        // A CA beside a plain url would look safe and check nothing.
        QTest::newRow("cafile on plain mqtt") << line + "[mqtt]\nurl = mqtt://h\ncafile = ca.crt\n"
                                              << "[mqtt] cafile: only for an mqtts://";
        QTest::newRow("cafile missing") << line + "[mqtt]\nurl = mqtts://h\ncafile = absent.crt\n"
                                        << "absent.crt cannot be read";
        QTest::newRow("certfile alone") << line + "[mqtt]\nurl = mqtts://h\ncertfile = ca.crt\n"
                                        << "[mqtt] keyfile: missing";
    }
    void faultsNameSectionAndKey() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const ServeConfig::Loaded loaded = ServeConfig::load(write(text));
        QVERIFY(!loaded.config);
        const QString all = loaded.errors.join('\n');
        QVERIFY2(all.contains(error), qPrintable(all));
        QVERIFY2(!all.contains("secret"), qPrintable(all));
    }

    void missingFileIsNamed() {
        const ServeConfig::Loaded loaded = ServeConfig::load(dir_.filePath("absent.ini"));
        QVERIFY(!loaded.config);
        QVERIFY(loaded.errors.join('\n').contains("absent.ini: cannot read the file"));
    }
};

static TestRegistration<tst_ServeConfig> registration;
#include "tst_ServeConfig.moc"
