// The profile file: what it takes, what it refuses and under which key, and that what it
// writes reads back as the same registers.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "ItemTable.h"
#include "ModuleProfile.h"
#include "TestRegistry.h"

using namespace device;

// Feeds JSON text to the profile parser and compares the raw register values, or the refusal, that
// come out. Two tests run from tables: Qt calls the test once for each row of the function with
// the same name plus _data. A parse result holds either a profile or an error with the key it
// concerns. The later tests go the other way, from registers to JSON, and one of them parses its
// own output again to close the loop.
class tst_ModuleProfile : public QObject {
    Q_OBJECT

private slots:
    // Whole lists are compared, so both membership and order count: a further settable item fails
    // here until its place in the sequence is entered.
    void settableItemsKeepTheLinkToTheEnd() {
        QStringList names;
        for (const Item* item : ModuleProfile::settableItems())
            names << QString::fromLatin1(item->name.data(), qsizetype(item->name.size()));
        // Channel settings first, the line's settings after them, the station last of all.
        QCOMPARE(names, QStringList(
                            {"offset1", "offset2", "sensor", "baud", "stop", "parity", "station"}));
    }

    // The json column is pasted into the document as it stands, so text values carry their own
    // quotes and numbers do not. The raw column is the register value expected from it.
    void readsEveryItemInTheModulesTerms_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("raw");
        QTest::newRow("sensor K") << "sensor"
                                  << R"("K")" << 0x10;
        QTest::newRow("sensor in lower case") << "sensor"
                                              << R"("pt1000")" << 0x01;
        QTest::newRow("sensor RES") << "sensor"
                                    << R"("RES")" << 0x1E;
        // Offsets are held in tenths as 16-bit two's complement: -0.3 is -3 tenths, and 65536 - 3
        // = 65533, which is 0xFFFD.
        QTest::newRow("offset negative") << "offset1"
                                         << "-0.3" << 0xFFFD;
        // The range is that of a signed byte, -128 to 127 tenths, but the sign fills all 16 bits:
        // 65536 - 128 = 65408, which is 0xFF80.
        QTest::newRow("offset lowest") << "offset2"
                                       << "-12.8" << 0xFF80;
        QTest::newRow("offset highest") << "offset2"
                                        << "12.7" << 127;
        QTest::newRow("station") << "station"
                                 << "247" << 247;
        // The register holds a position in the list of rates, not the rate. Counting from 0,
        // 115200 is at position 11.
        QTest::newRow("baud") << "baud"
                              << "115200" << 11;
        // Stop bits are coded by position too, in the order 1, 1.5, 2, so 1.5 becomes 1 while 2
        // happens to stay 2.
        QTest::newRow("stop 1.5") << "stop"
                                  << "1.5" << 1;
        QTest::newRow("stop 2") << "stop"
                                << "2" << 2;
        QTest::newRow("parity") << "parity"
                                << R"("even")" << 2;
    }
    void readsEveryItemInTheModulesTerms() {
        QFETCH(QString, key);
        QFETCH(QString, json);
        QFETCH(int, raw);
        // The two-argument form of arg fills both places in one pass, so a percent sign in the
        // pasted value would not be taken for another place marker.
        const QByteArray text =
            QStringLiteral(R"({"format": 1, "%1": %2})").arg(key, json).toUtf8();
        const auto parsed = ModuleProfile::parse(text);
        QVERIFY2(parsed.profile, qPrintable(parsed.error));
        const auto value = parsed.profile->value(item(key.toStdString()));
        // A failed check returns from the test, which keeps the next line from reading a value
        // that is not there.
        QVERIFY(value);
        QCOMPARE(int(*value), raw);
    }

    // Each bad field is refused, naming its key, and no profile comes out of it.
    void refusesBadFilesNamingTheKey_data() {
        // Here the json column is the whole document. An empty key stands for an error about the
        // file as a whole, and words is a fragment the message has to contain.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("words");
        QTest::newRow("not JSON") << QByteArray(R"({"format": 1,)") << ""
                                  << "not JSON";
        QTest::newRow("an array") << QByteArray("[1]") << ""
                                  << "not a JSON object";
        QTest::newRow("no format") << QByteArray(R"({"sensor": "K"})") << "format"
                                   << "is missing";
        QTest::newRow("format 2") << QByteArray(R"({"format": 2})") << "format"
                                  << "reads format 1";
        // The type counts as well as the value: a text "1" gets the same refusal as the number 2.
        QTest::newRow("format as text") << QByteArray(R"({"format": "1"})") << "format"
                                        << "reads format 1";
        QTest::newRow("unknown key") << QByteArray(R"({"format": 1, "senser": "K"})") << "senser"
                                     << "is no key of a profile";
        QTest::newRow("a reading is no setting")
            << QByteArray(R"({"format": 1, "ch1": 25.3})") << "ch1"
            << "is no key of a profile";
        QTest::newRow("the ID is identity, not a setting")
            << QByteArray(R"({"format": 1, "id": 4660})") << "id"
            << "is no key of a profile";
        // 16 is 0x10, the very code that "K" is read as, yet it is refused: a file names its
        // sensor and never gives the code.
        QTest::newRow("sensor code, not name")
            << QByteArray(R"({"format": 1, "sensor": 16})") << "sensor"
            << "16: takes one of \"PT100\"";
        QTest::newRow("sensor unknown") << QByteArray(R"({"format": 1, "sensor": "X"})") << "sensor"
                                        << "\"X\": takes one of";
        QTest::newRow("offset as text")
            << QByteArray(R"({"format": 1, "offset1": "-0.3"})") << "offset1"
            << "from -12.8 to 12.7";
        // One tenth above the highest offset, 12.7. The message starts its complaint with the
        // value it was given.
        QTest::newRow("offset too high")
            << QByteArray(R"({"format": 1, "offset2": 12.8})") << "offset2"
            << "12.8: takes a temperature";
        // Far beyond an int: refused, not converted (the fuzzer's find).
        QTest::newRow("offset beyond any int")
            << QByteArray(R"({"format": 1, "offset2": -2.5e60})") << "offset2"
            << "takes a temperature";
        // Half a tenth has no register value of its own, and it is refused rather than rounded to
        // 0 or 0.1.
        QTest::newRow("offset between tenths")
            << QByteArray(R"({"format": 1, "offset1": 0.05})") << "offset1"
            << "in tenths";
        // This row and the next sit just outside the two ends of the range, 1 and 247.
        QTest::newRow("station 0") << QByteArray(R"({"format": 1, "station": 0})") << "station"
                                   << "from 1 to 247";
        QTest::newRow("station 248") << QByteArray(R"({"format": 1, "station": 248})") << "station"
                                     << "from 1 to 247";
        QTest::newRow("station fraction")
            << QByteArray(R"({"format": 1, "station": 2.5})") << "station"
            << "a whole number";
        // A key that is present with null is an error, unlike a key that is left out, which the
        // other rows do freely.
        QTest::newRow("station null")
            << QByteArray(R"({"format": 1, "station": null})") << "station"
            << "null: takes";
        QTest::newRow("baud no rate") << QByteArray(R"({"format": 1, "baud": 12345})") << "baud"
                                      << "takes one of 300 600";
        // The module keeps it, but no PC serial port reaches a module set to it.
        QTest::newRow("baud 43000") << QByteArray(R"({"format": 1, "baud": 43000})") << "baud"
                                    << "takes one of";
        QTest::newRow("baud as text") << QByteArray(R"({"format": 1, "baud": "9600"})") << "baud"
                                      << "takes one of";
        QTest::newRow("stop 3") << QByteArray(R"({"format": 1, "stop": 3})") << "stop"
                                << "takes one of 1 1.5 2";
        QTest::newRow("parity word") << QByteArray(R"({"format": 1, "parity": "mark"})") << "parity"
                                     << "\"none\" \"odd\" \"even\"";
        QTest::newRow("parity bool") << QByteArray(R"({"format": 1, "parity": true})") << "parity"
                                     << "true or false";
        QTest::newRow("identity not an object")
            << QByteArray(R"({"format": 1, "identity": 4660})") << "identity"
            << "not an object";
        // One above the largest 16-bit number. Keys inside the identity are reported with a dotted
        // path, so the user can tell them from keys at the top level.
        QTest::newRow("identity id too big")
            << QByteArray(R"({"format": 1, "identity": {"id": 65536}})") << "identity.id"
            << "from 0 to 65535";
        QTest::newRow("identity time a number")
            << QByteArray(R"({"format": 1, "identity": {"time": 5}})") << "identity.time"
            << "not a string";
        QTest::newRow("identity unknown key")
            << QByteArray(R"({"format": 1, "identity": {"serial": "x"}})") << "identity.serial"
            << "no key of an identity";
    }
    void refusesBadFilesNamingTheKey() {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(QString, words);
        const auto parsed = ModuleProfile::parse(json);
        QVERIFY(!parsed.profile);
        QCOMPARE(parsed.key, key);
        // Errors about the whole file have no key to quote. The others must open with it, as in
        // 'identity.id', so that the message can stand alone.
        if (!key.isEmpty())
            QVERIFY2(parsed.error.startsWith("'" + key + "'"), qPrintable(parsed.error));
        QVERIFY2(parsed.error.contains(words), qPrintable(parsed.error));
    }

    // What a save writes, a load reads as the same registers, and the identity comes along.
    void writesWhatItReads() {
        ModuleProfile profile;
        // A new profile has no value for any item, which differs from holding 0: a raw 0 is a real
        // setting, such as the first rate in the list, 300.
        for (const Item* item : ModuleProfile::settableItems()) QVERIFY(!profile.value(*item));
        profile.setValue(item("sensor"), 0x17);
        // The cast turns -3 into 65533, the form in which the parser also delivers -0.3.
        profile.setValue(item("offset1"), std::uint16_t(-3));
        profile.setValue(item("offset2"), 127);
        profile.setValue(item("station"), 12);
        profile.setValue(item("baud"), 11);
        profile.setValue(item("stop"), 1);
        profile.setValue(item("parity"), 1);
        profile.identity.hardwareId = 4660;
        profile.identity.time = "2026-12-14T08:40:00+00:00";
        profile.identity.port = "COM3";
        const QByteArray text = profile.toJson();
        // Qt's own parser reads the text first. Comparing only through ModuleProfile::parse would
        // miss a mistake that writer and reader share, such as the same wrong name for a code.
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        QCOMPARE(object.value("sensor").toString(), QStringLiteral("N"));
        // QCOMPARE allows doubles a tiny relative difference, so dividing -3 by ten need not give
        // the exact bits of the literal.
        QCOMPARE(object.value("offset1").toDouble(), -0.3);
        QCOMPARE(object.value("baud").toInt(), 115200);
        QCOMPARE(object.value("stop").toDouble(), 1.5);
        QCOMPARE(object.value("parity").toString(), QStringLiteral("odd"));
        QCOMPARE(object.value("identity").toObject().value("id").toInt(), 4660);
        const auto parsed = ModuleProfile::parse(text);
        QVERIFY2(parsed.profile, qPrintable(parsed.error));
        // All seven settable items were given a value above, so this compares real registers
        // throughout and not two absent values.
        for (const Item* item : ModuleProfile::settableItems())
            QCOMPARE(parsed.profile->value(*item), profile.value(*item));
        QCOMPARE(parsed.profile->identity.port, QStringLiteral("COM3"));
        QCOMPARE(parsed.profile->identity.time, profile.identity.time);
    }

    // A code the module does not define cannot go into a file: a save leaves it out.
    void unknownCodesAreLeftOut() {
        ModuleProfile profile;
        profile.setValue(item("sensor"), 0x99);
        // The parser refuses 43000, so a file with that rate could not be loaded again. Leaving
        // the key out keeps the rest of the profile usable.
        profile.setValue(item("baud"), 8);  // 43000, which no PC reaches
        const QJsonObject object = QJsonDocument::fromJson(profile.toJson()).object();
        QVERIFY(!object.contains("sensor"));
        QVERIFY(!object.contains("baud"));
    }

    // The example in docs/ is a profile this program takes.
    void theExampleIsAProfile() {
#ifdef Q_OS_WIN
        // QSKIP returns from the test at once. The condition is the platform built for, so a build
        // run on Windows itself skips this too.
        QSKIP("the source tree is not where Wine looks");
#endif
        // The macro has to expand to a string literal, since the compiler joins it with the path
        // that follows.
        QFile file(QStringLiteral(TM48_SOURCE_DIR "/docs/profile-example.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto parsed = ModuleProfile::parse(file.readAll());
        QVERIFY2(parsed.profile, qPrintable(parsed.error));
        // Settings alone would parse as well; the example must also show an identity with its id.
        QVERIFY(parsed.profile->identity.hardwareId);
    }
};

static TestRegistration<tst_ModuleProfile> registration;

#include "tst_ModuleProfile.moc"
