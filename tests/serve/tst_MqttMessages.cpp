// The names serve gives its topics and Home Assistant devices: apart for every instance, line
// and station, and only of characters Home Assistant takes in an id.
#include <QTest>

#include "MqttMessages.h"
#include "TestRegistry.h"

using namespace serve;

// Each expected name is written out in full, so a change in how names are built shows up here as a
// text to compare.
class tst_MqttMessages : public QObject {
    Q_OBJECT
private slots:
    void deviceIdHoldsWhereTheModuleIs_data() {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("device");
        QTest::newRow("plain") << "hall"
                               << "bench" << 1 << 0x2328 << "tm48_hall_bench_1_2328";
        // The hyphen stays and each dot becomes an underscore. The module's ID is padded to four
        // hex digits in lower case, so 0x00af ends the name as 00af.
        QTest::newRow("a host name with dots")
            << "pc-7.site.example"
            << "bench" << 247 << 0x00af << "tm48_pc-7_site_example_bench_247_00af";
        // Replacing goes by character, not by byte: the ü takes two bytes in UTF-8 but leaves one
        // underscore, so "Halle Süd" becomes Halle_S_d.
        QTest::newRow("spaces and umlauts") << "Halle Süd"
                                            << "l 2" << 3 << 0xffff << "tm48_Halle_S_d_l_2_3_ffff";
    }
    void deviceIdHoldsWhereTheModuleIs() {
        QFETCH(QString, instance);
        QFETCH(QString, line);
        QFETCH(int, station);
        QFETCH(int, id);
        QFETCH(QString, device);
        const MqttMessages::Names names{"tm48", "homeassistant", instance};
        QCOMPARE(MqttMessages::deviceId(names, line, std::uint8_t(station), std::uint16_t(id)),
                 device);
    }

    void topicsOfAnInstance() {
        const MqttMessages::Names names{"site/tm48", "ha", "pc7"};
        StationState station;
        station.station = 4;
        station.hardwareId = 0x2328;
        // The slash in "site/tm48" stays a topic level. A status carries the instance, a station's
        // state the line and station number instead.
        QCOMPARE(MqttMessages::processStatus(names, false).topic,
                 QStringLiteral("site/tm48/pc7/status"));
        QCOMPARE(MqttMessages::state(names, "bench", station).topic,
                 QStringLiteral("site/tm48/bench/4/state"));
        QCOMPARE(MqttMessages::homeAssistantStatusTopic(names), QStringLiteral("ha/status"));
        const auto configs = MqttMessages::discovery(names, "bench", station);
        // Clearing gets only the station number and the ID, no StationState, and must still arrive
        // at the same topics in the same order.
        const auto cleared = MqttMessages::discoveryCleared(names, "bench", 4, 0x2328);
        QCOMPARE(configs.size(), cleared.size());
        for (std::size_t i = 0; i < configs.size(); ++i) {
            QCOMPARE(cleared[i].topic, configs[i].topic);
            // A retained message with an empty payload makes the broker drop what it keeps on that
            // topic; without the flag the old config would stay.
            QVERIFY(cleared[i].retained && cleared[i].payload.isEmpty());
            QVERIFY(configs[i].topic.startsWith("ha/sensor/tm48_pc7_bench_4_2328_"));
        }
    }
};

static TestRegistration<tst_MqttMessages> registration;
#include "tst_MqttMessages.moc"
