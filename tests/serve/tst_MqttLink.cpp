// What serve tells of its broker connection and how long it waits between tries, driven by
// hand: each change told once, a broker that stays away told once, a client id that two
// clients share told once as that, and the wait from 1 s doubling to 30 s.
#include <QTest>

#include "MqttLink.h"
#include "TestRegistry.h"

using serve::Journal;
using serve::MqttLink;

namespace {

const QString kWhere = QStringLiteral("mqtt://broker:1883");
const QString kClientId = QStringLiteral("tm48-hall");

// One event a letter, a step of time before each: F failed try, C connected, L lost,
// T taken over (the broker's reason), K a tick. What was told, one line each, "-" for nothing.
QStringList drive(MqttLink& link, const QString& events, qint64 stepMs) {
    QStringList told;
    qint64 now = 0;
    for (const QChar event : events) {
        now += stepMs;
        std::optional<MqttLink::Told> said;
        switch (event.toLatin1()) {
            case 'F':
                said = link.attemptFailed(QStringLiteral("Connection refused"));
                break;
            case 'C':
                said = link.connected(now);
                break;
            case 'L':
                said = link.lost(QStringLiteral("Server shutting down"), false, now);
                break;
            case 'T':
                said = link.lost(QStringLiteral("Session taken over"), true, now);
                break;
            case 'K':
                said = link.tick(now);
                break;
        }
        told << (said ? QStringLiteral("%1 %2").arg(int(said->priority)).arg(said->text)
                      : QStringLiteral("-"));
    }
    return told;
}

}  // namespace

class tst_MqttLink : public QObject {
    Q_OBJECT
private slots:
    void tellsEachChangeOnce_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<QStringList>("told");
        const QString away = QStringLiteral(
            "4 mqtt: cannot connect to mqtt://broker:1883 (Connection refused); trying again, up "
            "to every 30 s");
        const QString connected =
            QStringLiteral("6 mqtt: connected to mqtt://broker:1883 as tm48-hall");
        const QString lost =
            QStringLiteral("4 mqtt: lost mqtt://broker:1883 (Server shutting down); trying again");
        const QString back = QStringLiteral("6 mqtt: mqtt://broker:1883 is back");
        const QString taken = QStringLiteral(
            "4 mqtt: the broker dropped us for another client with the same client id "
            "'tm48-hall'; each instance on one broker needs its own [mqtt] client_id");
        QTest::newRow("away at first, told once")
            << "FFFFC" << 1000 << QStringList{away, "-", "-", "-", connected};
        QTest::newRow("lost and back, tries between unsaid")
            << "CLFFC" << 20000 << QStringList{connected, lost, "-", "-", back};
        QTest::newRow("taken over, the fight said once")
            << "CTCTCT" << 1000 << QStringList{connected, taken, "-", "-", "-", "-"};
        QTest::newRow("dropped right after connecting, again and again")
            << "CLCLCL" << 1000
            << QStringList{connected,
                           lost,
                           back,
                           "-",
                           "-",
                           "4 mqtt: the broker dropped us right after each of 3 connections, as "
                           "it does when another client has the same client id 'tm48-hall'; "
                           "each instance on one broker needs its own [mqtt] client_id"};
        QTest::newRow("a fight over once a connection holds")
            << "CTCKK" << 6000
            << QStringList{connected, taken, "-", "-",
                           "6 mqtt: connected to mqtt://broker:1883 as tm48-hall again, and no "
                           "longer dropped"};
    }
    void tellsEachChangeOnce() {
        QFETCH(QString, events);
        QFETCH(int, stepMs);
        QFETCH(QStringList, told);
        MqttLink link(kWhere, kClientId);
        QCOMPARE(drive(link, events, stepMs), told);
    }

    void waitsLongerUpToTheMost() {
        MqttLink link(kWhere, kClientId);
        QList<int> waits;
        for (int i = 0; i < 7; ++i) waits << link.nextDelayMs();
        QCOMPARE(waits, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    }

    // A connection that held starts the waits again; one dropped at once does not.
    void aGoodConnectionStartsTheWaitsAgain() {
        MqttLink link(kWhere, kClientId);
        for (int i = 0; i < 4; ++i) link.nextDelayMs();
        link.connected(0);
        link.lost({}, false, MqttLink::kShortLivedMs / 2);
        QCOMPARE(link.nextDelayMs(), 16000);
        link.connected(100000);
        link.tick(100000 + MqttLink::kHeldMs);
        QCOMPARE(link.nextDelayMs(), MqttLink::kFirstDelayMs);
    }
};

static TestRegistration<tst_MqttLink> registration;
#include "tst_MqttLink.moc"
