// The commissioning tables' texts of an item's register value: each kind of item, the ends of
// the offsets' range, and a code the module does not define.
#include <QTest>

#include "ItemTexts.h"
#include "TestRegistry.h"

// Checks the wording that ItemTexts gives a raw register value and an item's own label. Each row
// names an item, a raw word and the expected text; valueTexts looks the item up by name and
// narrows the word to 16 bits before formatting it.
class tst_ItemTexts : public QObject {
    Q_OBJECT

private slots:
    void valueTexts_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        // 0xFFFD is 65533 unsigned but -3 as a signed 16-bit word, and offsets count tenths, so
        // the text is -0.3.
        QTest::newRow("offset below zero") << "offset1" << 0xFFFD << "-0.3 °C";
        QTest::newRow("offset whole") << "offset2" << 120 << "12.0 °C";
        QTest::newRow("lowest tenths") << "offset1" << 0x8000 << "-3276.8 °C";
        QTest::newRow("temperature") << "ch1" << 253 << "25.3 °C";
        QTest::newRow("station") << "station" << 247 << "247";
        QTest::newRow("rate") << "baud" << 11 << "115200 bit/s";
        QTest::newRow("stop bits") << "stop" << 1 << "1.5";
        QTest::newRow("parity") << "parity" << 2 << "EVEN";
        QTest::newRow("sensor") << "sensor" << 0x10 << "K";
        QTest::newRow("unknown sensor") << "sensor" << 0x02 << "未知代码 2";
        // Position 11 is the last rate, so 12 is the first value that falls back to the
        // unknown-code text.
        QTest::newRow("rate beyond the list") << "baud" << 12 << "未知代码 12";
    }

    void valueTexts() {
        QFETCH(QString, item);
        QFETCH(int, raw);
        QFETCH(QString, text);
        QCOMPARE(ItemTexts::valueText(device::item(item.toStdString()), std::uint16_t(raw)), text);
    }

    void itemTexts() {
        QCOMPARE(ItemTexts::itemText(device::item("offset1")),
                 QStringLiteral("通道1修正 (offset1)"));
        // An item without a Chinese name shows its bare key, with no brackets.
        QCOMPARE(ItemTexts::itemText(device::item("id")), QStringLiteral("id"));
    }
};

static TestRegistration<tst_ItemTexts> registration;

#include "tst_ItemTexts.moc"
