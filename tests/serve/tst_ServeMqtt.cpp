// tm48ctl serve against Debian's mosquitto broker: the state JSON, the retained discovery
// configs and availability, the Last Will when serve is killed, the goodbye on SIGTERM, and
// the latest state after the broker comes back.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "MosquittoBroker.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

// A payload that is not a JSON object gives an empty one, so a broken message fails the
// comparisons that follow instead of ending the test run.
QJsonObject jsonOf(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

}  // namespace

// One virtual module serves all the tests, while each test gets a new broker and a new serve from
// init(), so what one test leaves in the broker does not reach the next. The tests watch from
// outside: they subscribe to the broker as any client would, wait for a topic and payload, and
// steer serve by signals and its config file.
class tst_ServeMqtt : public QObject {
    Q_OBJECT
private:
    // Shared by all tests and not rebuilt in init(): a test that restarts the module with other
    // options has to put these back at its end.
    std::unique_ptr<PtyModule> module_;
    std::unique_ptr<MosquittoBroker> broker_;
    std::unique_ptr<ServeRun> serve_;

private slots:
    // The readings are held at fixed values, so the tests can compare the published JSON with
    // exact numbers.
    void initTestCase() {
        module_ = std::make_unique<PtyModule>();
        QVERIFY2(module_->start({"--stations", "1", "--hold", "--ch1", "21.5", "--ch2", "-3.2",
                                 "--module-temp", "30"}),
                 qPrintable(module_->errorString()));
    }

    // The broker starts first because its port goes into serve's config. Station 3 is configured
    // though the module only plays station 1, which gives each test one station that answers and
    // one that times out after 150 ms.
    void init() {
        broker_ = std::make_unique<MosquittoBroker>();
        QVERIFY(broker_->start());
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(QStringLiteral("[mqtt]\nurl = mqtt://127.0.0.1:%1\n"
                                                   "client_id = tm48-test\n\n"
                                                   "[line.bench]\nport = %2\nstations = 1,3\n"
                                                   "interval = 0.2\ntimeout = 150\n")
                                        .arg(broker_->port())
                                        .arg(module_->appEnd())));
        serve_->start();
        // This line tells that serve has set up its line, not that it has reached the broker.
        // Tests that need the connection wait for the status topic to say "online".
        QVERIFY2(serve_->waitForErr("line bench"), serve_->err().constData());
    }

    void cleanup() {
        // serve goes before the broker it is connected to.
        serve_.reset();
        broker_.reset();
    }

    void stateAvailabilityAndDiscovery() {
        const int live = broker_->subscribe();
        const auto state = broker_->waitFor(live, "tm48/bench/1/state");
        QVERIFY2(state, serve_->err().constData());
        const QJsonObject json = jsonOf(state->payload);
        QCOMPARE(json.value("ch1").toDouble(), 21.5);
        QCOMPARE(json.value("ch2").toDouble(), -3.2);
        QCOMPARE(json.value("module").toDouble(), 30.0);
        QCOMPARE(json.value("status").toString(), QStringLiteral("ok"));
        // fromString gives an invalid date for a missing or malformed time, so this checks both
        // that the field is there and that it is ISO 8601.
        QVERIFY(QDateTime::fromString(json.value("time").toString(), Qt::ISODate).isValid());
        QVERIFY(broker_->waitFor(live, "tm48/bench/1/availability", "online"));
        // Station 3 is not on the line.
        QVERIFY(broker_->waitFor(live, "tm48/bench/3/availability", "offline"));
        const auto silent = broker_->waitFor(live, "tm48/bench/3/state");
        QVERIFY(silent);
        // A silent station still gets a state message, with its channels as explicit nulls.
        // isNull() is false for a key that is absent, so leaving ch1 out would fail here.
        QVERIFY(jsonOf(silent->payload).value("ch1").isNull());
        QCOMPARE(jsonOf(silent->payload).value("status").toString(), QStringLiteral("no reply"));

        // What a subscriber that comes later finds kept: status, availability, discovery.
        const int late = broker_->subscribe(true);
        QVERIFY(broker_->waitFor(late, ServeRun::statusTopic(), "online"));
        QVERIFY(broker_->waitFor(late, "tm48/bench/1/availability", "online"));
        // The topic ends in line, station, the module's ID as four hex digits, and the channel,
        // which is captured. Only station 1 matches.
        static const QRegularExpression kConfigTopic(QStringLiteral(
            "^homeassistant/sensor/tm48_.+_bench_1_[0-9a-f]{4}_(ch1|ch2|module)/config$"));
        QVERIFY(broker_->waitFor(late, ServeRun::statusTopic(), "online"));
        // The configs come as separate messages with no mark for the last one. The pause lets them
        // all arrive, a surplus one included, before they are counted.
        QTest::qWait(500);
        QStringList channels;
        for (const auto& message : broker_->received(late)) {
            const auto match = kConfigTopic.match(message.topic);
            if (!match.hasMatch()) continue;
            QVERIFY(message.retained);
            channels << match.captured(1);
            const QJsonObject config = jsonOf(message.payload);
            QCOMPARE(config.value("device_class").toString(), QStringLiteral("temperature"));
            QCOMPARE(config.value("unit_of_measurement").toString(), QStringLiteral("°C"));
            QCOMPARE(config.value("state_topic").toString(), QStringLiteral("tm48/bench/1/state"));
            // The template picks the key of the state JSON that carries the channel's name, for
            // example {{ value_json.ch1 }}, so the three sensors share one state topic.
            QCOMPARE(config.value("value_template").toString(),
                     QStringLiteral("{{ value_json.%1 }}").arg(match.captured(1)));
            // With "all", Home Assistant shows the sensor as available only while both topics
            // below say so: serve itself is up, and the station answers.
            QCOMPARE(config.value("availability_mode").toString(), QStringLiteral("all"));
            const QJsonArray availability = config.value("availability").toArray();
            QCOMPARE(availability.size(), 2);
            QCOMPARE(availability[0].toObject().value("topic").toString(), ServeRun::statusTopic());
            QCOMPARE(availability[1].toObject().value("topic").toString(),
                     QStringLiteral("tm48/bench/1/availability"));
            // The device's identifier is also part of the topic and the start of unique_id, which
            // ties the channels of one module to one device.
            const QJsonArray ids = config.value("device").toObject().value("identifiers").toArray();
            QCOMPARE(ids.size(), 1);
            QVERIFY(message.topic.contains(ids[0].toString()));
            QVERIFY(config.value("unique_id").toString().startsWith(ids[0].toString()));
        }
        // Sorted because the order of arrival does not matter. Comparing the whole list also
        // catches a channel that is missing or announced twice.
        channels.sort();
        QCOMPARE(channels, (QStringList{"ch1", "ch2", "module"}));
    }

    // The broker lets in only the user of the credentials file, and the password shows
    // nowhere: not in serve's messages, not on its command line.
    void credentialsComeFromTheirFile() {
        // init() has already started both without a login, so serve is taken down and the broker
        // restarted with the login required before a new serve connects.
        serve_.reset();
        broker_->stop();
        QVERIFY(broker_->requireLogin("site", "s3cr3t-pw"));
        QVERIFY(broker_->start());
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeFile("mqtt.secret", "user = site\npassword = s3cr3t-pw\n"));
        QVERIFY(serve_->writeConfig(QStringLiteral("[mqtt]\nurl = mqtt://127.0.0.1:%1\n"
                                                   "credentials = mqtt.secret\n\n"
                                                   "[line.bench]\nport = %2\nstations = 1\n"
                                                   "interval = 0.2\n")
                                        .arg(broker_->port())
                                        .arg(module_->appEnd())));
        serve_->start();
        const int live = broker_->subscribe();  // the test's own client: refused, sees nothing
        QVERIFY(serve_->waitForErr("line bench"));
        QVERIFY(!broker_->waitFor(live, "tm48/bench/1/state", {}, 1000));
        // Looked for only after serve has read the file and run for a while, and by the first part
        // of the password, so a shortened form would be found too.
        QVERIFY(!serve_->err().contains("s3cr3t"));
        QVERIFY(!serve_->process().arguments().join(' ').contains("s3cr3t"));
        // With the login, serve's states arrive.
        QVERIFY(
            broker_->waitFor(broker_->subscribe(false, "site", "s3cr3t-pw"), "tm48/bench/1/state"));
    }

    void killedServeLeavesItsWill() {
        const int live = broker_->subscribe();
        // serve has to be connected before it is killed, since the broker learns the Will from the
        // connection.
        QVERIFY(broker_->waitFor(live, ServeRun::statusTopic(), "online"));
        // SIGKILL cannot be caught, so serve has no chance to publish anything: the "offline"
        // below comes from the broker.
        serve_->signal(SIGKILL);
        QVERIFY(broker_->waitFor(live, ServeRun::statusTopic(), "offline"));
    }

    void termSaysGoodbye() {
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, ServeRun::statusTopic(), "online"));
        QElapsedTimer took;
        took.start();
        serve_->signal(SIGTERM);
        QVERIFY(serve_->process().waitForFinished(ServeRun::kWaitMs));
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(serve_->process().exitCode(), 0);
        // Subscribed after serve has ended, so the "offline" it sees is the one the broker kept.
        const int late = broker_->subscribe(true);
        QVERIFY(broker_->waitFor(late, ServeRun::statusTopic(), "offline"));
    }

    void latestStateAfterBrokerRestart() {
        // Makes sure serve had been publishing before the broker goes away.
        QVERIFY(broker_->waitFor(broker_->subscribe(), "tm48/bench/1/state"));
        broker_->stop();
        QTest::qWait(500);  // polls meanwhile go nowhere, and are not kept
        QVERIFY(broker_->start());
        // A new subscriber, as the first one was connected to the broker that stopped. "online"
        // then shows that serve found its way back without a restart.
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, ServeRun::statusTopic(), "online"));
        const auto state = broker_->waitFor(live, "tm48/bench/1/state");
        QVERIFY(state);
        QCOMPARE(jsonOf(state->payload).value("ch1").toDouble(), 21.5);
    }

    // A module replaced at its station becomes a new device and the old one's configs go; a
    // station a reload removes takes back what the broker kept of it.
    void nothingStaysStale() {
        static const QRegularExpression kStation1Config(
            QStringLiteral("^homeassistant/sensor/tm48_.+_bench_1_([0-9a-f]{4})_ch1/config$"));
        // The latest message on the config of station 1's CH1 for the ID.
        const auto configOf = [&](int subscriber, const QString& id) {
            // Later messages overwrite earlier ones, so the result is the last word on that topic,
            // or nothing if none ever came.
            std::optional<MosquittoBroker::Received> latest;
            for (const auto& message : broker_->received(subscriber)) {
                const auto match = kStation1Config.match(message.topic);
                if (match.hasMatch() && match.captured(1) == id) latest = message;
            }
            return latest;
        };
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, "tm48/bench/1/availability", "online"));
        QTRY_VERIFY_WITH_TIMEOUT(configOf(live, "1234").has_value(), ServeRun::kWaitMs);

        // Taken out (too slow to answer: away), and another put in its place.
        QVERIFY(module_->restartModule({"--stations", "1", "--reply-delay", "1000"}));
        // serve has to notice the absence before the next module goes in, or this step would not
        // test a replacement.
        QVERIFY(broker_->waitFor(live, "tm48/bench/1/availability", "offline"));
        QVERIFY(module_->restartModule({"--stations", "1", "--hold", "--ch1", "21.5", "--ch2",
                                        "-3.2", "--module-temp", "30", "--id", "9000"}));
        // The topic carries the ID in hex: 9000 is 0x2328.
        QTRY_VERIFY_WITH_TIMEOUT(configOf(live, "2328").has_value(), ServeRun::kWaitMs);
        // An empty retained payload is how MQTT deletes what a broker keeps on a topic. A config
        // that was never seen does not count as cleared.
        const auto cleared = [&](int subscriber, const QString& id) {
            const auto config = configOf(subscriber, id);
            return config && config->payload.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(cleared(live, "1234"), ServeRun::kWaitMs);

        // The same line without station 1, so the reload has to withdraw that station while the
        // line itself stays.
        QVERIFY(serve_->writeConfig(QStringLiteral("[mqtt]\nurl = mqtt://127.0.0.1:%1\n"
                                                   "client_id = tm48-test\n\n"
                                                   "[line.bench]\nport = %2\nstations = 3\n"
                                                   "interval = 0.2\ntimeout = 150\n")
                                        .arg(broker_->port())
                                        .arg(module_->appEnd())));
        serve_->signal(SIGHUP);
        QVERIFY2(serve_->waitForErr("reload applied"), serve_->err().constData());
        QTRY_VERIFY_WITH_TIMEOUT(cleared(live, "2328"), ServeRun::kWaitMs);
        // A fresh subscriber gets only what the broker still keeps. Station 3's availability shows
        // that the kept messages are coming in before the topics are searched for station 1.
        const int late = broker_->subscribe(true);
        QVERIFY(broker_->waitFor(late, "tm48/bench/3/availability", "offline"));
        for (const auto& message : broker_->received(late))
            QVERIFY2(!message.topic.contains("bench/1") && !message.topic.contains("_bench_1_"),
                     qPrintable(message.topic));
        // Back to the options of initTestCase(), since the other tests use the same module.
        QVERIFY(module_->restartModule({"--stations", "1", "--hold", "--ch1", "21.5", "--ch2",
                                        "-3.2", "--module-temp", "30"}));
    }
};

static TestRegistration<tst_ServeMqtt> registration;
#include "tst_ServeMqtt.moc"
