// The serve command's config file: the station lists, and a fault of each key named by its
// section and key.
#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ServeConfig.h"
#include "StationList.h"
#include "TestRegistry.h"

using serve::ServeConfig;

namespace {

// One line shared over Modbus TCP, for the keys that bound a share.
const QByteArray kSharedLine = "[line.a]\nport = /dev/ttyS0\nstations = 1\nlisten = 127.0.0.1:0\n";

// What a row of acceptedValues looks at, by name, in a form QCOMPARE shows.
QVariant fieldOf(const ServeConfig& config, const QString& field) {
    // Needs a config with at least one line. A loaded one has it, since a file without a
    // [line.NAME] section is refused. Fields of a line are read from the first one only.
    const serve::LineConfig& line = config.lines.front();
    if (field == "name") return config.name;
    // The three fields of the broker are read without a check, so a row that asks for one must
    // have an [mqtt] section in its text.
    if (field == "client_id") return config.mqtt->clientId;
    if (field == "topic") return config.mqtt->topic;
    if (field == "discovery_prefix") return config.mqtt->discoveryPrefix;
    if (field == "idle_timeout") return line.idleTimeoutMs;
    if (field == "max_clients") return line.maxClients;
    if (field == "read_only") return line.readOnly;
    // Made an int so that it compares with the plain numbers the rows hold.
    if (field == "lines") return int(config.lines.size());
    if (field == "port") return line.port;
    // Written as address and prefix length, so a network given by netmask and one given by prefix
    // look the same to a row.
    if (field == "allow") {
        QStringList networks;
        for (const serve::AllowedNetwork& network : line.allow)
            networks << QStringLiteral("%1/%2")
                            .arg(network.address.toString())
                            .arg(network.prefixLength);
        return networks;
    }
    // A field name mistyped in a row gives this text, which no row expects, so the row fails and
    // shows the name.
    return QStringLiteral("no field %1").arg(field);
}

}  // namespace

class tst_ServeConfig : public QObject {
    Q_OBJECT
private:
    // One directory for all tests of the class, removed with the object. Files written by one test
    // are still there for the next, so names given by hand must not clash.
    QTemporaryDir dir_;
    int files_ = 0;

    // A config of its own, or the file `name` beside them.
    QString write(const QByteArray& text, const QString& name = {}) {
        // Without a name the files are numbered from serve1.ini on, so two configs loaded in one
        // test do not overwrite each other.
        const QString path =
            dir_.filePath(name.isEmpty() ? QStringLiteral("serve%1.ini").arg(++files_) : name);
        QFile file(path);
        // A file that cannot be written gives an empty path instead of a failure here, so it shows
        // in what the caller then loads.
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
        // Both ends of a range belong to it: 5-9 adds five stations to the two before.
        QTest::newRow("list and range") << "1,2,5-9" << QList<int>{1, 2, 5, 6, 7, 8, 9} << "";
        // Blanks around a piece are dropped, and the stations stay in the order written, not
        // sorted.
        QTest::newRow("order kept") << "9, 3 ,4-5" << QList<int>{9, 3, 4, 5} << "";
        QTest::newRow("whole bus") << "247" << QList<int>{247} << "";
        QTest::newRow("one-range") << "4-4" << QList<int>{4} << "";
        // Modbus keeps address 0 for broadcasts, so it cannot be polled as a station; 247 above is
        // the highest that can.
        QTest::newRow("broadcast") << "0,1" << QList<int>{} << "'0' is not a station";
        QTest::newRow("beyond") << "248" << QList<int>{} << "'248' is not a station";
        QTest::newRow("backwards") << "9-5" << QList<int>{} << "'9-5' runs backwards";
        // The range is spread out before duplicates are looked for: 1-3 gives 1, 2 and 3, and the
        // first one already listed is named.
        QTest::newRow("twice") << "1,2,1-3" << QList<int>{} << "station 1 is listed twice";
        QTest::newRow("word") << "1,x" << QList<int>{} << "'x' is not";
        QTest::newRow("open range") << "5-" << QList<int>{} << "'5-' is not";
        // Nothing between two commas is a fault and is not passed over, as a number may have been
        // lost there.
        QTest::newRow("empty piece") << "1,,2" << QList<int>{} << "'' is not";
        QTest::newRow("nothing") << " " << QList<int>{} << "no stations given";
    }
    void stationList() {
        QFETCH(QString, text);
        QFETCH(QList<int>, stations);
        QFETCH(QString, error);
        const auto parsed = device::StationList::parse(text);
        // Copied into a list of int for the comparison. It is made for the refused rows too: "1,x"
        // must leave no stations at all, not the 1 that was read before the fault.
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
        // Checked before the config is used, because with a fault there is no config to look into;
        // the faults themselves go into the test's output.
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        const ServeConfig& config = *loaded.config;
        // A section left out gives an empty optional, not one filled with defaults.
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
        // The interval is written in seconds and kept in milliseconds, so 0.5 becomes 500. The
        // timeout of the gateway is written in milliseconds and stays 250.
        QCOMPARE(bench.intervalMs, 500);
        // No listen key means that the line is not shared.
        QVERIFY(!bench.listen);
        const serve::LineConfig& gateway = config.lines[1];
        QCOMPARE(gateway.port, QStringLiteral("modbus-tcp://192.0.2.7:502"));
        // The gateway names neither baud nor interval, so this and the next line check the
        // defaults, 9600 baud and 1000 ms.
        QCOMPARE(gateway.baud, 9600);
        QCOMPARE(gateway.intervalMs, 1000);
        QCOMPARE(gateway.timeoutMs, 250);
    }

    // The example that ships beside the man page reads as it says.
    void shippedExampleIsSound() {
        // The path is a macro from the build and has to be a string literal, as QStringLiteral
        // takes nothing else.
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
        // Written before loading, because a CA file that cannot be read is a fault. One header
        // line is enough: loading looks at whether the file can be read, not at the certificate in
        // it.
        write("-----BEGIN CERTIFICATE-----\n", "ca.crt");
        const ServeConfig::Loaded loaded =
            ServeConfig::load(write("[mqtt]\nurl = mqtts://broker.local\ncafile = ca.crt\n"
                                    "[line.a]\nport = /dev/ttyS0\nstations = 1\n"));
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        QVERIFY(loaded.config->mqtt->tls);
        // The url names no port, so the default for TLS is taken; the second config below gives
        // 8884 and that one wins.
        QCOMPARE(loaded.config->mqtt->port, 8883);
        QCOMPARE(loaded.config->mqtt->caFile, dir_.filePath("ca.crt"));
        const ServeConfig::Loaded system =
            ServeConfig::load(write("[mqtt]\nurl = mqtts://broker.local:8884\n"
                                    "[line.a]\nport = /dev/ttyS0\nstations = 1\n"));
        QVERIFY2(system.errors.isEmpty(), qPrintable(system.errors.join('\n')));
        QCOMPARE(system.config->mqtt->port, 8884);
        QVERIFY(system.config->mqtt->caFile.isEmpty());
    }

    // A key's value as read, or its default when left out.
    void acceptedValues_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        const QByteArray mqtt = "[mqtt]\nurl = mqtt://127.0.0.1\n";
        // Worked out with the same function that load uses for its default, so the rows hold on
        // any machine, even one without a host name.
        const QString host = serve::instanceNameFrom(QSysInfo::machineHostName());
        QTest::newRow("name from the host") << kSharedLine << "name" << QVariant(host);
        QTest::newRow("client id from the host")
            << kSharedLine + mqtt << "client_id" << QVariant("tm48-serve-" + host);
        // The [serve] section comes after a line's section here; the order of sections in the file
        // does not matter.
        QTest::newRow("name") << kSharedLine + "[serve]\nname = site_a-2\n"
                              << "name" << QVariant("site_a-2");
        // Without a client_id the id is made from the instance's name: tm48-serve- and then
        // site-a. Instances with names of their own thus get ids of their own.
        QTest::newRow("client id from the name") << kSharedLine + "[serve]\nname = site-a\n" + mqtt
                                                 << "client_id" << QVariant("tm48-serve-site-a");
        // A client id that is written is taken as it stands, with a dot and a space that a [serve]
        // name may not have.
        QTest::newRow("client id as written")
            << kSharedLine + "[serve]\nname = site-a\n" + mqtt + "client_id = Plant.7 west\n"
            << "client_id" << QVariant("Plant.7 west");
        QTest::newRow("topic default") << kSharedLine + mqtt << "topic" << QVariant("tm48");
        QTest::newRow("topic levels") << kSharedLine + mqtt + "topic = site/a/tm48\n"
                                      << "topic" << QVariant("site/a/tm48");
        QTest::newRow("discovery default")
            << kSharedLine + mqtt << "discovery_prefix" << QVariant("homeassistant");
        QTest::newRow("discovery prefix") << kSharedLine + mqtt + "discovery_prefix = ha/test\n"
                                          << "discovery_prefix" << QVariant("ha/test");
        QTest::newRow("idle default") << kSharedLine << "idle_timeout" << QVariant(60000);
        // The least that is taken. Seconds become milliseconds, so 1 is kept as 1000; 0.5 is
        // refused among the faults.
        QTest::newRow("idle least") << kSharedLine + "idle_timeout = 1\n"
                                    << "idle_timeout" << QVariant(1000);
        QTest::newRow("idle decimal") << kSharedLine + "idle_timeout = 2.5\n"
                                      << "idle_timeout" << QVariant(2500);
        // The most that is taken, one day. As 86400000 ms it still fits an int of 32 bits.
        QTest::newRow("idle a day") << kSharedLine + "idle_timeout = 86400\n"
                                    << "idle_timeout" << QVariant(86400000);
        QTest::newRow("clients default") << kSharedLine << "max_clients" << QVariant(16);
        QTest::newRow("one client") << kSharedLine + "max_clients = 1\n"
                                    << "max_clients" << QVariant(1);
        // The upper bound itself is allowed; 1025 is refused among the faults.
        QTest::newRow("most clients") << kSharedLine + "max_clients = 1024\n"
                                      << "max_clients" << QVariant(1024);
        QTest::newRow("writable default") << kSharedLine << "read_only" << QVariant(false);
        QTest::newRow("read only") << kSharedLine + "read_only = yes\n"
                                   << "read_only" << QVariant(true);
        QTest::newRow("read only off") << kSharedLine + "read_only = off\n"
                                       << "read_only" << QVariant(false);
        // An empty list means that no network was named and anyone may connect. It comes only from
        // leaving the key out, as an empty value is refused.
        QTest::newRow("anyone by default") << kSharedLine << "allow" << QVariant(QStringList{});
        // An address alone stands for that one host, so it gets the full prefix: 32 bits for IPv4
        // and 128 for IPv6. The comment after the semicolon is not part of the list.
        QTest::newRow("allow list")
            << kSharedLine + "allow = 127.0.0.1, 10.1.0.0/16, ::1 ; bench and office\n"
            << "allow" << QVariant(QStringList{"127.0.0.1/32", "10.1.0.0/16", "::1/128"});
        QTest::newRow("allow netmask") << kSharedLine + "allow = 10.0.0.0/255.0.0.0\n"
                                       << "allow" << QVariant(QStringList{"10.0.0.0/8"});
        // The plain pass sees what QSettings sees: none of these is a key given twice.
        QTest::newRow("hash comments") << kSharedLine + "# max_clients = 2\n# max_clients = 3\n"
                                       << "max_clients" << QVariant(16);
        // A backslash at the end of a line joins the next one to it. The second "port = S1" is
        // therefore part of the first value, not the same key again, and the value reads
        // /dev/ttyport = S1.
        QTest::newRow("run-on line")
            << QByteArray("[line.a]\nport = /dev/tty\\\nport = S1\nstations = 1\n") << "port"
            << QVariant("/dev/ttyport = S1");
        // A semicolon starts a comment even without a blank before it, so the value is 4 and the
        // second max_clients is not a key.
        QTest::newRow("inline comment") << kSharedLine + "max_clients = 4;max_clients = 5\n"
                                        << "max_clients" << QVariant(4);
        // Different devices make two lines without a clash; sharing one device is refused among
        // the faults.
        QTest::newRow("two ports") << kSharedLine + "[line.b]\nport = /dev/ttyS1\nstations = 1\n"
                                   << "lines" << QVariant(2);
        // The same host with another TCP port is another gateway, so host and port are compared
        // together.
        QTest::newRow("two gateway ports") << QByteArray(
                                                  "[line.a]\nport = tcp://gw:502\nstations = 1\n"
                                                  "[line.b]\nport = tcp://gw:503\nstations = 1\n")
                                           << "lines" << QVariant(2);
        // Each takes a free port of its own.
        QTest::newRow("free ports") << kSharedLine +
                                           "[line.b]\nport = x\nstations = 1\nlisten = 0.0.0.0:0\n"
                                           "[metrics]\nlisten = 127.0.0.1:0\n"
                                    << "lines" << QVariant(2);
        QTest::newRow("one port, two addresses")
            << QByteArray(
                   "[line.a]\nport = x\nstations = 1\nlisten = 127.0.0.1:1502\n"
                   "[line.b]\nport = y\nstations = 1\nlisten = [::1]:1502\n"
                   "[metrics]\nlisten = 127.0.0.2:1502\n")
            << "lines" << QVariant(2);
    }
    void acceptedValues() {
        QFETCH(QByteArray, text);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const ServeConfig::Loaded loaded = ServeConfig::load(write(text));
        QVERIFY2(loaded.errors.isEmpty(), qPrintable(loaded.errors.join('\n')));
        // The config can be used without a check, since the line before has ended the test if
        // there were faults.
        QCOMPARE(fieldOf(*loaded.config, field), value);
    }

    // On a shared broker the name tells instances apart in topics and ids: only what a topic
    // level and a Home Assistant id take.
    void instanceNameFromHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "bench-pc_2"
                               << "bench-pc_2";
        QTest::newRow("domain") << "plant.example.org"
                                << "plant_example_org";
        // The plus and the hash are MQTT wildcards and the slash parts topic levels, so none of
        // them may reach a topic through the name.
        QTest::newRow("wildcards") << "a+b#c/d"
                                   << "a_b_c_d";
        // One character becomes one underscore, however many bytes it takes in UTF-8.
        QTest::newRow("not ascii") << QString::fromUtf8("h\u00f6st") << "h_st";
        // A machine without a name still needs a topic level that is not empty, so there is a
        // fixed name for it.
        QTest::newRow("none") << ""
                              << "tm48";
    }
    void instanceNameFromHost() {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QCOMPARE(serve::instanceNameFrom(host), name);
    }

    void faultsNameSectionAndKey_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // A sound line without listen, so the fault a row adds to it is the only one. Rows on the
        // bounds of a share start from kSharedLine instead, because those keys are a fault by
        // themselves where nothing listens.
        const QByteArray line = "[line.a]\nport = /dev/ttyS0\nstations = 1\n";
        QTest::newRow("no line") << QByteArray("[metrics]\nlisten = 127.0.0.1:9848\n")
                                 << "no [line.NAME] section";
        QTest::newRow("no port") << QByteArray("[line.a]\nstations = 1\n")
                                 << "[line.a] port: missing";
        QTest::newRow("no stations")
            << QByteArray("[line.a]\nport = /dev/ttyS0\n") << "[line.a] stations: missing";
        // The message names only the piece at fault, 300, and not the whole list.
        QTest::newRow("bad stations") << QByteArray("[line.a]\nport = x\nstations = 1,300\n")
                                      << "[line.a] stations: '300' is not a station";
        QTest::newRow("bad baud") << line + "baud = fast\n"
                                  << "[line.a] baud: 'fast' is not";
        // A proper number, but not one of the rates a port can be set to, so being a number is not
        // enough.
        QTest::newRow("rate no port takes") << line + "baud = 12345\n"
                                            << "[line.a] baud: '12345' is not";
        QTest::newRow("bad parity") << line + "parity = mark\n"
                                    << "[line.a] parity: 'mark' is not";
        QTest::newRow("bad stop") << line + "stop = 3\n"
                                  << "[line.a] stop: '3' is not";
        // 0.01 s would be a poll every 10 ms, below the least interval that is taken.
        QTest::newRow("short interval") << line + "interval = 0.01\n"
                                        << "[line.a] interval: '0.01' is not";
        QTest::newRow("bad timeout") << line + "timeout = 0\n"
                                     << "[line.a] timeout: '0' is not";
        // Only an address in figures is taken; a name is not looked up.
        QTest::newRow("listen on a name") << line + "listen = localhost:1502\n"
                                          << "[line.a] listen: 'localhost:1502' is not";
        // The port is required. There is no default to fall back on, and port 0 asks for a free
        // one.
        QTest::newRow("listen without port") << line + "listen = 127.0.0.1\n"
                                             << "[line.a] listen: '127.0.0.1' is not";
        QTest::newRow("bad broadcast") << line + "broadcast = maybe\n"
                                       << "[line.a] broadcast: 'maybe' is not";
        // An unknown key is refused and not ignored; otherwise the interval would stay at its
        // default of 1000 ms without a word.
        QTest::newRow("typo key") << line + "intervall = 2\n"
                                  << "[line.a] intervall: unknown key";
        // The name of a line becomes a level of its topics, where a plus is a wildcard.
        QTest::newRow("bad line name")
            << QByteArray("[line.a+b]\nport = x\nstations = 1\n") << "the line's name";
        QTest::newRow("unknown section") << line + "[mqqt]\nurl = mqtt://h\n"
                                         << "[mqqt]: unknown section";
        // Ports end at 65535.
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
        // The certificate and its key go together; the message names the one that is absent.
        QTest::newRow("certfile alone") << line + "[mqtt]\nurl = mqtts://h\ncertfile = ca.crt\n"
                                        << "[mqtt] keyfile: missing";

        // The instance and its topics.
        const QByteArray mqtt = line + "[mqtt]\nurl = mqtt://h\n";
        QTest::newRow("name with a space") << line + "[serve]\nname = site a\n"
                                           << "[serve] name: 'site a' is not";
        QTest::newRow("name a topic level") << line + "[serve]\nname = a/b\n"
                                            << "[serve] name: 'a/b' is not";
        // A name written as empty is a fault, whereas one left out is made from the host name.
        QTest::newRow("empty name") << line + "[serve]\nname =\n"
                                    << "[serve] name: '' is not";
        // The message lists the keys that the section knows, so a typo can be put right from it.
        QTest::newRow("serve typo") << line + "[serve]\nnmae = a\n"
                                    << "[serve] nmae: unknown key (known: name)";
        // Wildcards belong to subscribing; MQTT does not allow them in a topic that is published
        // to.
        QTest::newRow("topic wildcard") << mqtt + "topic = tm48/+\n"
                                        << "[mqtt] topic: 'tm48/+' holds a wildcard";
        QTest::newRow("topic hash") << mqtt + "topic = a#\n"
                                    << "[mqtt] topic: 'a#' holds a wildcard";
        QTest::newRow("topic leading slash") << mqtt + "topic = /tm48\n"
                                             << "[mqtt] topic: '/tm48' starts or ends with '/'";
        QTest::newRow("topic trailing slash") << mqtt + "topic = tm48/\n"
                                              << "[mqtt] topic: 'tm48/' starts or ends";
        QTest::newRow("topic empty level") << mqtt + "topic = a//b\n"
                                           << "[mqtt] topic: 'a//b' has an empty level";
        QTest::newRow("topic empty") << mqtt + "topic =\n"
                                     << "[mqtt] topic: empty";
        // The file holds a backslash and a zero, which QSettings reads as a NUL character. The
        // expected text starts after that character, so the row does not depend on how it is
        // shown.
        QTest::newRow("topic NUL") << mqtt + "topic = a\\0b\n"
                                   << "b' holds a NUL";
        // Topics that begin with a dollar sign are set aside for the broker's own use.
        QTest::newRow("topic of the broker") << mqtt + "topic = $SYS/tm48\n"
                                             << "[mqtt] topic: '$SYS/tm48' starts with '$'";
        // One byte over the limit: MQTT stores the length of a text in two bytes, so 65535 is the
        // most it can say. The client id has the same bound.
        QTest::newRow("topic too long") << mqtt + "topic = " + QByteArray(65536, 't') + "\n"
                                        << "[mqtt] topic: over 65535 bytes";
        QTest::newRow("discovery wildcard") << mqtt + "discovery_prefix = home+assistant\n"
                                            << "[mqtt] discovery_prefix: 'home+assistant' holds";
        QTest::newRow("discovery empty level") << mqtt + "discovery_prefix = ha//x\n"
                                               << "[mqtt] discovery_prefix: 'ha//x' has an empty";
        // Writing the key with no value is a fault; only leaving it out gives the id made from the
        // instance's name.
        QTest::newRow("empty client id") << mqtt + "client_id =\n"
                                         << "[mqtt] client_id: empty";
        QTest::newRow("client id too long") << mqtt + "client_id = " + QByteArray(65536, 'c') + "\n"
                                            << "[mqtt] client_id: over 65535 bytes";

        // The bounds of a share.
        QTest::newRow("idle zero") << kSharedLine + "idle_timeout = 0\n"
                                   << "[line.a] idle_timeout: '0' is not a time in seconds";
        QTest::newRow("idle too short") << kSharedLine + "idle_timeout = 0.5\n"
                                        << "[line.a] idle_timeout: '0.5' is not";
        QTest::newRow("idle over a day") << kSharedLine + "idle_timeout = 86401\n"
                                         << "[line.a] idle_timeout: '86401' is not";
        // The value is a plain number of seconds, and a unit after it is not understood.
        QTest::newRow("idle word") << kSharedLine + "idle_timeout = 1m\n"
                                   << "[line.a] idle_timeout: '1m' is not";
        QTest::newRow("no clients") << kSharedLine + "max_clients = 0\n"
                                    << "[line.a] max_clients: '0' is not a number of clients";
        QTest::newRow("too many clients") << kSharedLine + "max_clients = 1025\n"
                                          << "[line.a] max_clients: '1025' is not";
        QTest::newRow("clients word") << kSharedLine + "max_clients = many\n"
                                      << "[line.a] max_clients: 'many' is not";
        QTest::newRow("bad read only") << kSharedLine + "read_only = maybe\n"
                                       << "[line.a] read_only: 'maybe' is not true or false";
        // The first entry is good and the second is not. One bad entry refuses the config, and the
        // message names that entry alone.
        QTest::newRow("allow a name") << kSharedLine + "allow = 127.0.0.1, localhost\n"
                                      << "[line.a] allow: 'localhost' is not an address";
        // An IPv4 address has 32 bits, so no prefix can be longer than that.
        QTest::newRow("allow long prefix") << kSharedLine + "allow = 10.0.0.0/33\n"
                                           << "[line.a] allow: '10.0.0.0/33' is not";
        // A lone number is refused and not completed to a full address, which would let in a host
        // nobody wrote down.
        QTest::newRow("allow part address") << kSharedLine + "allow = 10\n"
                                            << "[line.a] allow: '10' is not";
        QTest::newRow("allow empty entry") << kSharedLine + "allow = ::1,,10.0.0.1\n"
                                           << "[line.a] allow: '' is not";
        // Leaving the key out lets anyone connect, so an empty value must not be taken for the
        // same; it is a fault.
        QTest::newRow("allow nothing") << kSharedLine + "allow =\n"
                                       << "[line.a] allow: '' is not";
        // Without listen there is no share for these keys to bound, so they are refused rather
        // than ignored. The rows below check the same for the other three.
        QTest::newRow("idle without listen") << line + "idle_timeout = 5\n"
                                             << "[line.a] idle_timeout: only with listen";
        QTest::newRow("clients without listen") << line + "max_clients = 5\n"
                                                << "[line.a] max_clients: only with listen";
        QTest::newRow("read only without listen") << line + "read_only = true\n"
                                                  << "[line.a] read_only: only with listen";
        QTest::newRow("allow without listen") << line + "allow = ::1\n"
                                              << "[line.a] allow: only with listen";

        // QSettings would keep the last of each without a word.
        QTest::newRow("key twice") << QByteArray(
                                          "[line.a]\nport = x ; c\n; note\n\nstations = 1\n"
                                          "port=y;c\n")
                                   << "[line.a] port: given twice (lines 2 and 6)";
        QTest::newRow("key three times")
            << QByteArray("[mqtt]\nurl = mqtt://h\ntopic = a\ntopic = b\ntopic = c\n") + line
            << "[mqtt] topic: given 3 times (lines 3, 4 and 5)";
        // A carriage return and line feed end one line together, so the lines are not counted
        // double.
        QTest::newRow("key twice, CRLF")
            << QByteArray("[line.a]\r\nport = x\r\nstations = 1\r\nport = y\r\n")
            << "[line.a] port: given twice (lines 2 and 4)";
        QTest::newRow("key twice after a quoted line")
            << QByteArray("[line.a]\nport = \"x\ny\"\nstations = 1\nport = z\n")
            << "[line.a] port: given twice (lines 2 and 5)";
        QTest::newRow("section twice")
            << line + "[metrics]\nlisten = 127.0.0.1:0\n[line.a]\ninterval = 2\n"
            << "[line.a]: the section appears twice (lines 1 and 6)";
        QTest::newRow("key twice across a section twice")
            << line + "[line.a]\nstations = 2\n"
            << "[line.a] stations: given twice (lines 3 and 5)";
        // Blanks inside the brackets do not make another section.
        QTest::newRow("section twice, spaced") << line + "[ line.a ]\n"
                                               << "[line.a]: the section appears twice";
        // The key stands before the first section head, so it belongs to none and the message can
        // only give its line.
        QTest::newRow("key outside a section")
            << "stations = 1\n" + line << "stations: outside any section (line 1)";

        // One port, two lines: each would take the other's replies.
        QTest::newRow("one port")
            << QByteArray(
                   "[line.a]\nport = COM1\nstations = 1\n[line.b]\nport = COM1\nstations = 2\n")
            << "[line.b] port: COM1 is line a's port too";
        // The two are one gateway although they are written differently: the scheme, the case of
        // the host name and the unit do not count, only host and port. The message repeats both
        // spellings so that each can be found in the file.
        QTest::newRow("one gateway")
            << QByteArray(
                   "[line.a]\nport = tcp://GW.example:502\nstations = 1\n"
                   "[line.b]\nport = modbus-tcp://gw.example:502?unit=3\nstations = 2\n")
            << "[line.b] port: modbus-tcp://gw.example:502?unit=3 is line a's port too "
               "(tcp://GW.example:502)";
        // The device and the link are made for real, because two paths can be known as one device
        // only by following the link on disk. The data function runs before the rows do, so both
        // exist by then.
        QFile(dir_.filePath("ttyUSB0")).open(QIODevice::WriteOnly);
        QDir(dir_.path()).mkpath("by-id");
        QFile::link(dir_.filePath("ttyUSB0"), dir_.filePath("by-id/usb-TM48"));
        // Neither path contains the other, so comparing texts would miss it. The message gives the
        // path of the second line first and then that of line a.
        QTest::newRow("one device by two paths")
            << "[line.a]\nport = " + dir_.filePath("ttyUSB0").toUtf8() + "\nstations = 1\n" +
                   "[line.b]\nport = " + dir_.filePath("by-id/usb-TM48").toUtf8() +
                   "\nstations = 2\n"
            << QStringLiteral("[line.b] port: %1 is line a's port too (%2)")
                   .arg(dir_.filePath("by-id/usb-TM48"), dir_.filePath("ttyUSB0"));

        // One address, two listeners: the second would not start.
        QTest::newRow("one listen address")
            << kSharedLine +
                   "[line.b]\nport = y\nstations = 1\nlisten = 127.0.0.1:1502\n"
                   "[line.c]\nport = z\nstations = 1\nlisten = 127.0.0.1:1502\n"
            << "[line.c] listen: 127.0.0.1:1502 is line b's listen address too";
        // The metrics listener takes part in the comparison like the lines do, and is the one
        // named since the line had the address first.
        QTest::newRow("listen on the metrics address")
            << kSharedLine +
                   "[line.b]\nport = y\nstations = 1\nlisten = 127.0.0.1:9848\n"
                   "[metrics]\nlisten = 127.0.0.1:9848\n"
            << "[metrics] listen: 127.0.0.1:9848 is line b's listen address too";
        QTest::newRow("mapped address")
            << kSharedLine +
                   "[line.b]\nport = y\nstations = 1\nlisten = 127.0.0.1:1502\n"
                   "[line.c]\nport = z\nstations = 1\nlisten = [::ffff:127.0.0.1]:1502\n"
            << "[line.c] listen: [::ffff:127.0.0.1]:1502 is line b's";
        QTest::newRow("every IPv4 address")
            << kSharedLine +
                   "[line.b]\nport = y\nstations = 1\nlisten = 192.0.2.1:1502\n"
                   "[metrics]\nlisten = 0.0.0.0:1502\n"
            << "[metrics] listen: 0.0.0.0:1502 and line b's 192.0.2.1:1502 take one port";
        // [::] is counted as covering IPv4 as well, so an IPv4 address on the same port clashes
        // with it.
        QTest::newRow("every IPv6 address")
            << kSharedLine +
                   "[line.b]\nport = y\nstations = 1\nlisten = [::]:1502\n"
                   "[line.c]\nport = z\nstations = 1\nlisten = 127.0.0.1:1502\n"
            << "[line.c] listen: 127.0.0.1:1502 and line b's [::]:1502 take one port";
    }
    void faultsNameSectionAndKey() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const ServeConfig::Loaded loaded = ServeConfig::load(write(text));
        // One fault is enough to have no config at all; a half-read one is never handed out.
        QVERIFY(!loaded.config);
        const QString all = loaded.errors.join('\n');
        // The faults come as a list and the expected text may be in any of them, so a row can
        // cause further faults without failing.
        QVERIFY2(all.contains(error), qPrintable(all));
        // Checked for each row, though it matters for the url with a password: the message must
        // refuse it without repeating the password into a log.
        QVERIFY2(!all.contains("secret"), qPrintable(all));
    }

    void missingFileIsNamed() {
        const ServeConfig::Loaded loaded = ServeConfig::load(dir_.filePath("absent.ini"));
        QVERIFY(!loaded.config);
        // The message names the file and so tells a wrong path apart from a file with nothing in
        // it.
        QVERIFY(loaded.errors.join('\n').contains("absent.ini: cannot read the file"));
    }
};

static TestRegistration<tst_ServeConfig> registration;
#include "tst_ServeConfig.moc"
