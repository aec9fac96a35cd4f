// serve's MQTT publisher against Debian's mosquitto, driven with a state the test fills: a
// broker that comes late or goes and comes back, several instances on one broker, two modules
// with one ID, stations forgotten and modules replaced, and Home Assistant asking again.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

#include "Journal.h"
#include "MosquittoBroker.h"
#include "MqttPublisher.h"
#include "ServeState.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

// The same limit as the broker helper's own waits, so neither side gives up before the other.
constexpr int kWaitMs = MosquittoBroker::kWaitMs;
// Given to two stations in twoStationsWithOneId; it shows as 2328 in topics and in the journal.
constexpr std::uint16_t kSharedId = 0x2328;

// Only the name and the stations are filled; the rest keeps the defaults of LineConfig, as nothing
// here opens a port.
LineConfig lineOf(const QString& name, std::vector<std::uint8_t> stations) {
    LineConfig line;
    line.name = name;
    line.stations = std::move(stations);
    return line;
}

// Only ch1 differs between samples, so a test tells by that value which poll a message came from.
device::TemperatureSample sampleOf(double ch1) {
    return {QDateTime::currentDateTime(), ch1, 2.0, 30.0, {}};
}

// One instance: a publisher over a state of its own, and a journal in a file the test reads
// apart from the publisher's thread that writes it.
class Instance {
public:
    // The state is built from the lines before the body runs. The body then fills the config and
    // makes the publisher, and only after that lets the state call it. From there each recordPoll
    // or recordHardwareId a test makes on the state can reach the broker through the publisher.
    Instance(quint16 port, const QString& name, const QString& clientId,
             const std::vector<LineConfig>& lines)
        : state_(lines) {
        // A QTemporaryFile has a name on disk only once it is open, and journal() finds the file
        // by that name.
        file_.open();
        stream_.setDevice(&file_);
        MqttConfig config;
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        config.clientId = clientId;
        // Made here and not among the initializers because the config has to be filled first. It
        // works on the same state and journal that the tests use.
        publisher_ = std::make_unique<MqttPublisher>(config, name, state_, journal_);
        // Set after the publisher exists, since the lambda goes through publisher_ without a check
        // for null.
        state_.setPollListener([this](const QString& line, const StationState& station) {
            publisher_->publishStation(line, station);
        });
    }
    // The publisher is the last member and so the first destroyed, while the state still lives.
    // Taking the listener away first keeps the state from calling into a publisher that is gone.
    ~Instance() { state_.setPollListener({}); }

    bool start() {
        QString error;
        return publisher_->start(&error);
    }
    MqttPublisher& publisher() { return *publisher_; }
    ServeState& state() { return state_; }
    // Both arguments are positions counted from 0, not station numbers: with bench holding
    // stations 1 and 2, station(0, 1) is station 2. What comes back is a copy, which later polls
    // leave as it is; anOlderStateNeverFollowsANewerOne depends on that.
    StationState station(int line, std::size_t index) const {
        return state_.snapshot()[std::size_t(line)].stations[index];
    }

    // Opens the file afresh at each call, so reading has a position of its own and does not move
    // the one the journal writes at. A file that cannot be opened reads as empty text.
    QString journal() const {
        QFile file(file_.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Reads the whole journal again at each try, so a line written before the call counts as well.
    bool waitForJournal(const QString& text, int timeoutMs = kWaitMs) const {
        return QTest::qWaitFor([&] { return journal().contains(text); }, timeoutMs);
    }
    bool waitConnected() const {
        return QTest::qWaitFor([this] { return publisher_->connected(); }, kWaitMs);
    }

private:
    // The order of these members matters: the stream writes to the file, the journal to the
    // stream, and the publisher uses the state and the journal. Members are destroyed from the
    // last to the first, so each user goes before what it uses.
    QTemporaryFile file_;
    QTextStream stream_;
    Journal journal_{stream_};
    ServeState state_;
    std::unique_ptr<MqttPublisher> publisher_;
};

// Every message a subscriber had on `topic`.
std::vector<MosquittoBroker::Received> on(MosquittoBroker& broker, int subscriber,
                                          const QString& topic) {
    // The order of arrival is kept, which the tests of sequence and count rely on. The topic must
    // match exactly; wildcards are not expanded.
    std::vector<MosquittoBroker::Received> found;
    for (const auto& message : broker.received(subscriber))
        if (message.topic == topic) found.push_back(message);
    return found;
}

// Waits until a subscriber sees `topic` taken back: an empty retained payload.
bool waitCleared(MosquittoBroker& broker, int subscriber, const QString& topic) {
    // Looks through all the subscriber has had so far, so an empty payload that came before the
    // call counts too, as does one that a later message followed.
    return QTest::qWaitFor(
        [&] {
            for (const auto& message : on(broker, subscriber, topic))
                if (message.payload.isEmpty()) return true;
            return false;
        },
        kWaitMs);
}

// What the broker keeps, by topic, once it has handed over at least `expected`.
QMap<QString, QByteArray> kept(MosquittoBroker& broker, const QStringList& expected) {
    // A new subscriber for each call, because a broker hands over its retained messages when a
    // client subscribes.
    const int subscriber = broker.subscribe(true);
    QMap<QString, QByteArray> messages;
    (void)QTest::qWaitFor(  // what came is what the test checks
        [&] {
            // A later message on a topic replaces the earlier one. The map is ordered by topic, so
            // its keys come out sorted, and the tests compare them with sorted lists.
            for (const auto& message : broker.received(subscriber))
                messages[message.topic] = message.payload;
            // The wait ends once each expected topic is there. When time runs out the map is
            // returned as it stands, and the caller's comparison shows which topic is absent.
            for (const QString& topic : expected)
                if (!messages.contains(topic)) return false;
            return true;
        },
        kWaitMs);
    return messages;
}

// The config topics of one device, one for each series. They are listed in alphabetical order, so
// the list can be compared with the sorted keys of kept() without sorting it.
QStringList configsOf(const QString& device) {
    QStringList topics;
    for (const char* series : {"ch1", "ch2", "module"})
        topics << QStringLiteral("homeassistant/sensor/%1_%2/config").arg(device, series);
    return topics;
}

// Keeps the order of the map, and leaves out statuses, availabilities and whatever else lies
// outside the sensor configs.
QStringList discoveryTopics(const QMap<QString, QByteArray>& messages) {
    QStringList topics;
    for (const QString& topic : messages.keys())
        if (topic.startsWith("homeassistant/sensor/")) topics << topic;
    return topics;
}

int count(const QString& text, const QString& part) {
    return text.count(part);
}

}  // namespace

// Each test runs an Instance against a real broker and looks from two sides: at what subscribers
// receive and at what the journal tells. The polls are made up by the tests through recordPoll and
// recordHardwareId.
class tst_MqttPublisher : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<MosquittoBroker> broker_;

private slots:
    // Qt Test calls this before each test function. A broker of its own for each keeps the
    // messages retained in one test out of the next.
    void init() { broker_ = std::make_unique<MosquittoBroker>(); }
    // Runs after a failed test too, so a broker does not outlive the test it was made for.
    void cleanup() { broker_.reset(); }

    // Started 3 s before its broker, it said so once and connected once the broker came.
    void connectsToABrokerThatComesLater() {
        // The port is settled before the broker runs on it, so the publisher has an address where
        // nothing answers yet.
        Instance alpha(broker_->reservePort(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        QVERIFY(alpha.start());
        // Recorded while there is no connection. The 21.5 seen below can therefore only come from
        // what the publisher sends once it is connected.
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(21.5));
        // The broker may start only after a failed try is in the journal; otherwise the first try
        // could succeed and there would be nothing to count at the end.
        QVERIFY(alpha.waitForJournal("cannot connect to mqtt://127.0.0.1"));
        QVERIFY(broker_->start());
        const int live = broker_->subscribe();
        QVERIFY2(alpha.waitConnected(), qPrintable(alpha.journal()));
        const auto state = broker_->waitFor(live, "tm48/bench/1/state");
        QVERIFY2(state, qPrintable(alpha.journal()));
        QCOMPARE(QJsonDocument::fromJson(state->payload).object().value("ch1").toDouble(), 21.5);
        QVERIFY(broker_->waitFor(live, "tm48/alpha/status", "online"));
        QVERIFY(alpha.waitForJournal("connected to mqtt://127.0.0.1"));
        // Counted after the line on connecting was seen, so the tries that failed before it are
        // already in the journal, told by one line.
        QCOMPARE(count(alpha.journal(), "cannot connect"), 1);
    }

    void republishesTheLatestWhenTheBrokerIsBack() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        const int before = broker_->subscribe();
        // Seeing the status proves that the subscriber is in place before the poll whose message
        // it has to catch.
        QVERIFY(broker_->waitFor(before, "tm48/alpha/status", "online"));
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(21.5));
        QVERIFY(broker_->waitFor(before, "tm48/bench/1/state"));
        broker_->stop();
        // The poll below must fall in the time without a broker, so the publisher has to have
        // noticed the loss first.
        QVERIFY(alpha.waitForJournal("lost mqtt://127.0.0.1"));
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(22.5));  // goes nowhere now
        QVERIFY(broker_->start());
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, "tm48/alpha/status", "online"));
        const auto state = broker_->waitFor(live, "tm48/bench/1/state");
        QVERIFY(state);
        // 22.5 was recorded while the broker was away and 21.5 was the last value sent before.
        // Getting 22.5 shows that the publisher sends the current state on reconnecting, not a
        // repeat of its last message.
        QCOMPARE(QJsonDocument::fromJson(state->payload).object().value("ch1").toDouble(), 22.5);
        QVERIFY(alpha.waitForJournal("is back"));
    }

    // One stopped cleanly says its own goodbye; the other stays online.
    void instancesKeepStatusesOfTheirOwn() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        // The client ids have to differ: a broker ends the older session when a second client
        // connects with the same id.
        Instance beta(broker_->port(), "beta", "tm48-beta", {lineOf("hall", {1})});
        QVERIFY(alpha.start());
        QVERIFY(beta.start());
        QVERIFY(alpha.waitConnected());
        QVERIFY(beta.waitConnected());
        // After a clean disconnect a broker does not send a client's will, so the "offline" below
        // has to be published by stop() itself.
        beta.publisher().stop();
        const int kept = broker_->subscribe(true);
        QVERIFY(broker_->waitFor(kept, "tm48/beta/status", "offline"));
        QVERIFY(broker_->waitFor(kept, "tm48/alpha/status", "online"));
        // One message and no more: beta's goodbye neither changed alpha's status nor caused it to
        // be sent again.
        QCOMPARE(on(*broker_, kept, "tm48/alpha/status").size(), std::size_t(1));
    }

    // 16-bit IDs repeat across lines: each station is a device of its own, and the clash is
    // told once.
    void twoStationsWithOneId() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha",
                       {lineOf("bench", {1}), lineOf("hall", {3})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        alpha.state().recordHardwareId(0, 0, kSharedId);
        alpha.state().recordHardwareId(1, 0, kSharedId);
        alpha.state().recordHardwareId(1, 0, kSharedId);  // read again after a gap
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, "homeassistant/sensor/tm48_alpha_hall_3_2328_ch1/config"));
        const QStringList expected =
            configsOf("tm48_alpha_bench_1_2328") + configsOf("tm48_alpha_hall_3_2328");
        const QMap<QString, QByteArray> messages = kept(*broker_, expected);
        // Two devices with three series each give six topics, and the comparison is exact, so a
        // config under any other name would fail it. bench sorts before hall, as in the expected
        // list.
        QCOMPARE(discoveryTopics(messages), expected);
        QSet<QString> uniqueIds, devices, stateTopics;
        // The topics could differ while the contents still clash, so the ids inside are gathered
        // in sets, where duplicates fall together: six unique ids, two devices and two state
        // topics must remain.
        for (const QString& topic : expected) {
            const QJsonObject config = QJsonDocument::fromJson(messages[topic]).object();
            uniqueIds << config.value("unique_id").toString();
            devices << config.value("device").toObject().value("identifiers")[0].toString();
            stateTopics << config.value("state_topic").toString();
        }
        QCOMPARE(uniqueIds.size(), 6);
        QCOMPARE(devices, (QSet<QString>{"tm48_alpha_bench_1_2328", "tm48_alpha_hall_3_2328"}));
        QCOMPARE(stateTopics, (QSet<QString>{"tm48/bench/1/state", "tm48/hall/3/state"}));
        const QString journal = alpha.journal();
        QCOMPARE(count(journal, "both report ID 2328"), 1);
        // The leading <4> is the syslog level of a warning, in the form the systemd journal reads
        // from a service's output.
        QVERIFY2(journal.contains("<4>tm48ctl serve: mqtt: stations bench/1 and hall/3 both report "
                                  "ID 2328"),
                 qPrintable(journal));
    }

    void forgottenStationLeavesNothingKept() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1, 2})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        for (std::size_t index : {0u, 1u}) {
            // The IDs become 0x0100 for station 1 and 0x0101 for station 2, which are the endings
            // of the device names below.
            alpha.state().recordHardwareId(0, index, std::uint16_t(0x100 + index));
            alpha.state().recordPoll(0, index, PollResult::Ok, sampleOf(20));
        }
        const int live = broker_->subscribe();
        // Station 2 has to be on the broker before it is forgotten, or there would be nothing to
        // take back.
        QVERIFY(broker_->waitFor(live, "tm48/bench/2/availability", "online"));
        // The copy of the station carries both its number and its hardware ID; the availability
        // topic is named by the one, the config topics by both.
        alpha.publisher().forgetStation("bench", alpha.station(0, 1));
        QVERIFY(waitCleared(*broker_, live, "tm48/bench/2/availability"));
        QVERIFY(waitCleared(*broker_, live,
                            "homeassistant/sensor/tm48_alpha_bench_2_0101_module/config"));
        // The whole of what may remain: the instance's status and station 1 with its availability
        // and configs. No state topic is listed although both stations were polled, because states
        // are not retained.
        const QStringList expected = QStringList{"tm48/alpha/status", "tm48/bench/1/availability"} +
                                     configsOf("tm48_alpha_bench_1_0100");
        const QStringList topics = kept(*broker_, expected).keys();
        // The keys of the map are sorted and the expected list is not, since it begins with the
        // tm48 topics, so it is sorted before comparing.
        QCOMPARE(topics, [&] {
            QStringList sorted = expected;
            sorted.sort();
            return sorted;
        }());
    }

    // A module replaced at a station: the old device goes, the new one comes.
    void replacedModuleTakesItsOldDeviceAway() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        alpha.state().recordHardwareId(0, 0, 0x1111);
        const int live = broker_->subscribe();
        // The first device must have been announced before the ID changes, so that there are
        // configs to take back.
        QVERIFY(broker_->waitFor(live, "homeassistant/sensor/tm48_alpha_bench_1_1111_ch1/config"));
        alpha.state().recordHardwareId(0, 0, 0x2222);
        // Each of the three series has a config topic of its own and needs its own clearing; one
        // left over would keep the old device alive in Home Assistant.
        for (const char* series : {"ch1", "ch2", "module"})
            QVERIFY(
                waitCleared(*broker_, live,
                            QStringLiteral("homeassistant/sensor/tm48_alpha_bench_1_1111_%1/config")
                                .arg(series)));
        QVERIFY(
            broker_->waitFor(live, "homeassistant/sensor/tm48_alpha_bench_1_2222_module/config"));
        const QStringList expected = configsOf("tm48_alpha_bench_1_2222");
        // A new subscriber is not sent topics that were cleared, so exactly the three configs of
        // the new module are left.
        QCOMPARE(discoveryTopics(kept(*broker_, expected)), expected);
    }

    void sameClientIdIsToldAsThat() {
        QVERIFY(broker_->start());
        // The names differ, so the topics stay apart; only the client id is shared, which makes
        // the broker end one session when the other connects.
        Instance alpha(broker_->port(), "alpha", "tm48-site", {lineOf("bench", {1})});
        Instance beta(broker_->port(), "beta", "tm48-site", {lineOf("hall", {1})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        // Started only once alpha is connected, so that alpha holds the session which beta's first
        // connection takes over.
        QVERIFY(beta.start());
        // Which of the two tells it first depends on timing. The text looked for is common to both
        // ways MqttLink words it, for a takeover named by the broker and for repeated drops right
        // after connecting.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return alpha.journal().contains("same client id 'tm48-site'") ||
                                beta.journal().contains("same client id 'tm48-site'");
                     },
                     kWaitMs),
                 qPrintable(alpha.journal() + beta.journal()));
        // The two go on throwing each other out, and alpha must still have told it a single time.
        QCOMPARE(count(alpha.journal(), "same client id"), 1);
    }

    // A copy of a station that comes late, after a newer one went out, is not sent.
    void anOlderStateNeverFollowsANewerOne() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, "tm48/alpha/status", "online"));
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(21.5));
        // A copy that holds 21.5, taken before the next poll makes it out of date.
        const StationState older = alpha.station(0, 0);
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(22.5));
        // Handed over by hand after 22.5 has gone through the listener, as a thread that was held
        // up with its copy would do.
        alpha.publisher().publishStation("bench", older);
        // A marker for the end: messages on one topic arrive in order, so once 23.5 is there, the
        // old copy would have come before it had it been sent.
        alpha.state().recordPoll(0, 0, PollResult::Ok, sampleOf(23.5));
        QVERIFY(QTest::qWaitFor(
            [&] { return on(*broker_, live, "tm48/bench/1/state").size() >= 3; }, kWaitMs));
        QList<double> sent;
        for (const auto& message : on(*broker_, live, "tm48/bench/1/state"))
            sent << QJsonDocument::fromJson(message.payload).object().value("ch1").toDouble();
        // Four states were handed to the publisher and three may arrive. A resent copy would show
        // as a second 21.5 in third place.
        QCOMPARE(sent, (QList<double>{21.5, 22.5, 23.5}));
    }

    void homeAssistantOnlineAsksForDiscoveryAgain() {
        QVERIFY(broker_->start());
        Instance alpha(broker_->port(), "alpha", "tm48-alpha", {lineOf("bench", {1})});
        QVERIFY(alpha.start());
        QVERIFY(alpha.waitConnected());
        alpha.state().recordHardwareId(0, 0, 0x1234);
        const QString topic = "homeassistant/sensor/tm48_alpha_bench_1_1234_ch1/config";
        const int live = broker_->subscribe();
        QVERIFY(broker_->waitFor(live, topic));
        // The config may already have come more than once, so the test asks for more than this
        // number and not for a fixed one.
        const std::size_t before = on(*broker_, live, topic).size();
        // Plays Home Assistant's own message on starting, under the default discovery prefix.
        // execute() waits for the tool to end and returns its exit code, or a negative number if
        // it could not be started, so a machine without the tool fails here and not in the wait
        // below.
        QCOMPARE(QProcess::execute("mosquitto_pub",
                                   {"-h", "127.0.0.1", "-p", QString::number(broker_->port()), "-t",
                                    "homeassistant/status", "-m", "online"}),
                 0);
        QVERIFY(
            QTest::qWaitFor([&] { return on(*broker_, live, topic).size() > before; }, kWaitMs));
    }
};

static TestRegistration<tst_MqttPublisher> registration;
#include "tst_MqttPublisher.moc"
