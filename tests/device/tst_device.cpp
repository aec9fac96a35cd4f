/*
 * Checks request building and reply decoding in memory, with no port or window: field texts become
 * frames that are compared as hex, and literal replies become field values. The small helpers
 * first repeat the window's own steps, from button to table row to station and values, so the
 * tests enter by the same lookups as a click. Data-driven tests take their rows from the matching
 * _data slot, while the later tests walk the whole request, button, field and item tables and
 * compare them with each other. Those walks depend on one another: one proves the names and counts
 * that another relies on when it dereferences a lookup.
 */
#include <QRegularExpression>
#include <QtTest>
#include <map>
#include <set>

#include "Crc16.h"
#include "Hex.h"
#include "HexText.h"
#include "ItemTable.h"
#include "KnownFrames.h"
#include "PanelButtons.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"
#include "RequestTable.h"
#include "Requests.h"
#include "TestRegistry.h"

using namespace device;

// QTest keeps column values in a QVariant, so Bytes has to be a known metatype before it can be a
// column of the reply tables. The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Bytes)

namespace {

// The module's request that a window button sends; none for a name that is no request button.
const RequestRow* rowOfButton(std::string_view button) {
    // The lookup gives null for an unknown name, and requestOf needs a real button, so the test
    // for null comes first. Callers that dereference the result must name a button that sends a
    // request.
    const panel::Button* found = panel::findButton(button);
    return found ? &panel::requestOf(*found) : nullptr;
}

// What the window does with its fields for a button: the station from Slaveaddr, then one value
// per input of the button's row, a list's position (field1 holds it) or a typed text (field1,
// then field2). No result where the window must refuse the fields' texts.
std::optional<Bytes> frameFor(const QString& button, const QString& slaveaddr,
                              const QString& field1, const QString& field2, const QLocale& locale) {
    // Button and station are settled before any input is read, so a bad station refuses a read as
    // well as a write.
    const RequestRow* row = rowOfButton(button.toStdString());
    if (row == nullptr) return std::nullopt;
    const auto station = stationAddress(slaveaddr, locale);
    if (!station) return std::nullopt;
    const QString texts[] = {field1, field2};
    // The number of values gathered so far is also the index of the next text: the first input
    // takes field1, the second field2. A row with no inputs skips the loop and ignores both texts.
    // A row with three inputs would run past the array.
    std::vector<std::int32_t> values;
    for (const std::string_view name : row->inputs) {
        // Used without a null check: rowsByItem proves that every input name in the table is an
        // item.
        const Item* field = findItem(name);
        const QString& text = texts[values.size()];
        const auto value = field->kind == FieldKind::List
                               ? std::optional<std::int32_t>(text.toInt())
                               : typedValue(*field, text, locale);
        // One refused text ends the whole request, so a write of two offsets never goes out with
        // only one of them.
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return requestFrame(*row, *station, values);
}

// The exact tenths of a whole number, by integer arithmetic: -5 -> "-0.5", 250 -> "25".
QString exactTenths(int value, QChar separator) {
    // The sign is set aside first because integer division would lose it: -5 / 10 is 0, and the
    // text would read "0.5". With the magnitude, -5 gives "-", "0", then the separator and "5".
    const int magnitude = std::abs(value);
    QString text = (value < 0 ? "-" : "") + QString::number(magnitude / 10);
    // A whole number of degrees gets neither separator nor a trailing zero, which is the form
    // tenthsText must match.
    if (magnitude % 10 != 0) text += separator + QString::number(magnitude % 10);
    return text;
}

// An unknown name counts as no list, so describe would print it as a text.
bool isList(std::string_view item) {
    const Item* found = findItem(item);
    return found != nullptr && found->kind == FieldKind::List;
}

// "CH1=25.3; bt#8; ResetConfirmed": text boxes with their text, lists with their position.
QString describe(const DecodedReply& decoded) {
    // The values keep the order in which they were decoded, so an expected string also fixes the
    // order of the fields. A reply that fills nothing gives an empty string, just as a refused one
    // does, which is why replies() checks acceptance separately.
    QStringList parts;
    for (const auto& value : decoded.values) {
        const QString name = QString::fromLatin1(panel::fieldOfItem(value.item)->objectName);
        if (isList(value.item))
            parts << name + "#" + QString::number(value.listIndex);
        else
            parts << name + "=" + value.text;
    }
    if (decoded.keyEchoed) parts << "ResetConfirmed";
    return parts.join("; ");
}

}  // namespace

// QTest runs the private slots in the order of declaration and calls a slot ending in _data first
// to fill the table of its namesake. A new test must be declared here as a slot, or it compiles as
// nothing QTest can call.
class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void requestFrames_data();
    void requestFrames();
    void refusedTexts_data();
    void refusedTexts();
    void parseNumberRoundsHalfToEven_data();
    void parseNumberRoundsHalfToEven();
    void buildFrameRefusesWhatIsNotHex();
    void sensorCodes_data();
    void sensorCodes();
    void sensorCodesOutsideTheTable();
    void everyRegisterValueShowsItsExactTenths();
    void tenthsTextInOtherLocales_data();
    void tenthsTextInOtherLocales();
    void replies_data();
    void replies();
    void everyRowSendsItsLiteralFrame();
    void everyReadRowFillsItsFieldsInOrder();
    void valuesCarryTheRegister_data();
    void valuesCarryTheRegister();
    void registerHelpers();
    void rowsByItem();
    void fieldsAndRowsTakeTheirItems();
    void codeLists();
};

// The values streamed into a row must follow the columns in number, order and type, and QFETCH
// finds them by column name. The rows cover the known frames first, then the ends of the ranges,
// rounding and locales.
void TestDevice::requestFrames_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slaveaddr");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("reqMode");  // -99: a set button, which awaits only the echo

    auto row = [](const char* name, const char* button, const char* slave, const char* f1,
                  const char* f2, const char* locale, const char* frame, int reqMode) {
        QTest::newRow(name) << button << slave << f1 << f2 << locale << frame << reqMode;
    };
    const int set = 0;  // a set awaits only the echo

    // Every button as the window's fields give it: a typed text or a list's position.
    for (const KnownFrames::Request& known : KnownFrames::requests()) {
        // A known field is written as name, then "=" or "#", then its input. Taking everything
        // after the first separator turns "bt#8" into "8" and keeps a minus sign in "just1=-0.5".
        QStringList inputs;
        for (const QString& field : known.fields)
            inputs << field.section(QRegularExpression("[=#]"), 1);
        // Reads have no inputs and most writes one, so the list is padded with empty strings to
        // make both indexes below valid.
        inputs.resize(2);
        QTest::newRow(known.name) << known.button << "1" << inputs[0] << inputs[1] << "C"
                                  << known.frame << known.reqMode;
    }
    // Station 0, the initial text of Slaveaddr: the module answers station 0 too.
    row("CH1 read, station 0", "Command8", "0", "", "", "C", "00 03 00 28 00 01 05 D3", 2);
    // 255 is the highest station that fits the frame's single address byte; 256 is among the
    // refused texts.
    row("highest station", "Command21", "255", "0", "", "C", "FF 06 00 01 00 00 CD D4", set);

    // The field holds a list position, the register a code: position 2 is K, whose code is 0x10,
    // so the frame carries 00 10 and not 00 02.
    row("sensor K sends 10", "Command26", "1", "2", "", "C", "01 06 00 07 00 10 39 C7", set);
    // This number is a register value of 16 bits, not the address byte, so 300 is allowed here and
    // becomes 01 2C, while Slaveaddr refuses it.
    row("station 300", "Command21", "1", "300", "", "C", "01 06 00 01 01 2C D8 47", set);
    row("station 65535", "Command21", "1", "65535", "", "C", "01 06 00 01 FF FF D9 BA", set);
    // The tenfolds 32767 and -32768 fill the signed register range and go out as 7F FF and 80 00.
    // Both travel in one command for two registers, hence the count 00 02 and the byte count 04.
    row("both offsets at the ends", "Command19", "1", "3276.7", "-3276.8", "C",
        "01 10 01 F4 00 02 04 7F FF 80 00 B8 AC", set);
    // The tenfold is rounded, ties to even.
    row("offset 0.25 tie", "Command3", "1", "0.25", "", "C", "01 06 01 F4 00 02 48 05", set);
    // 7.5 goes up to 8 while 2.5 in the row before goes down to 2; together they tell ties-to-even
    // from always rounding up or down.
    row("offset 0.75 tie", "Command3", "1", "0.75", "", "C", "01 06 01 F4 00 08 C8 02", set);
    // -2.5 ties to -2, which is FF FE in two's complement.
    row("offset -0.25 tie", "Command13", "1", "-0.25", "", "C", "01 06 01 F5 FF FE 58 74", set);
    row("offset lowest", "Command3", "1", "-3276.8", "", "C", "01 06 01 F4 80 00 A8 04", set);
    // A fractional station is rounded like any number: 0.5 ties to 0, 1.4 to 1.
    row("station 0.5", "Command8", "0.5", "", "", "C", "00 03 00 28 00 01 05 D3", 2);
    row("station 1.4", "Command8", "1.4", "", "", "C", "01 03 00 28 00 01 04 02", 2);
    // A comma locale reads its own decimal comma, and the C form still.
    row("German offset", "Command3", "1", "-0,5", "", "de_DE", "01 06 01 F4 FF FB C9 B7", set);
    // The dot is the group mark in German, yet the text must still be read as one and a half: the
    // tenfold is 15, or 00 0F.
    row("German C form", "Command13", "1", "1.5", "", "de_DE", "01 06 01 F5 00 0F D8 00", set);
    row("German station", "Command8", "1,4", "", "", "de_DE", "01 03 00 28 00 01 04 02", 2);
    // Blanks around a text are dropped for the station and for the value alike.
    row("spaces around", "Command3", " 1 ", "-0.5 ", "", "C", "01 06 01 F4 FF FB C9 B7", set);
}

void TestDevice::requestFrames() {
    QFETCH(QString, button);
    QFETCH(QString, slaveaddr);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QString, locale);
    QFETCH(QString, frame);
    QFETCH(int, reqMode);

    // An empty result must fail before it is dereferenced. The button lookup below needs no check
    // of its own, because frameFor gives a frame only for a button it has found.
    const auto bytes = frameFor(button, slaveaddr, field1, field2, QLocale(locale));
    QVERIFY(bytes);
    QCOMPARE(hexText(*bytes), frame);
    QCOMPARE(panel::findButton(button.toStdString())->reqMode, reqMode);
}

// Slaveaddr is tried on a read, which has no other input that could cause the refusal. 255.5 is
// refused because the tie goes to the even 256, one past the highest station.
void TestDevice::refusedTexts_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slaveaddr");
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");

    // Slaveaddr goes into every request; a read shows it.
    for (const char* text : {"", " ", "abc", "256", "-1", "300", "255.5", "1x", "inf", "nan"})
        QTest::newRow(qPrintable(QString("Slaveaddr '%1'").arg(text))) << "Command8" << text << ""
                                                                       << "";
    // A group separator is no decimal point and no thousands mark in a station.
    QTest::newRow("Slaveaddr '1,5' in C") << "Command8"
                                          << "1,5"
                                          << ""
                                          << "";
    // 65535 is the last value a register holds, so 65536 is the first one refused.
    for (const char* text : {"", " ", "x", "65536", "-1", "70000"})
        QTest::newRow(qPrintable(QString("fhGPRSaddr '%1'").arg(text))) << "Command21"
                                                                        << "1" << text << "";
    // The limits apply to the tenfold: 3276.8 gives 32768 and -3276.9 gives -32769, each one step
    // outside a signed 16-bit register.
    for (const char* text : {"", " ", "x", "3276.8", "-3276.9", "1e9", "inf", "nan"}) {
        // Command3 has one input, so the "0" for field2 is never read.
        QTest::newRow(qPrintable(QString("just1 '%1'").arg(text))) << "Command3"
                                                                   << "1" << text << "0";
        // The first offset is valid here, so a refusal can come only from the second one.
        QTest::newRow(qPrintable(QString("both, just2 '%1'").arg(text))) << "Command19"
                                                                         << "1"
                                                                         << "0" << text;
    }
}

void TestDevice::refusedTexts() {
    QFETCH(QString, button);
    QFETCH(QString, slaveaddr);
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QVERIFY(!frameFor(button, slaveaddr, field1, field2, QLocale::c()));
}

// 1.5 and 2.5 both give 2, which neither rounding half up nor rounding half down would do. The row
// 2.6 shows that only ties go to the even neighbour.
void TestDevice::parseNumberRoundsHalfToEven_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");

    QTest::newRow("1.5") << "1.5"
                         << "C" << 2.0;
    QTest::newRow("2.5") << "2.5"
                         << "C" << 2.0;
    QTest::newRow("-2.5") << "-2.5"
                          << "C" << -2.0;
    QTest::newRow("2.6") << "2.6"
                         << "C" << 3.0;
    QTest::newRow("whole") << "300"
                           << "C" << 300.0;
    QTest::newRow("German 2,5") << "2,5"
                                << "de_DE" << 2.0;
    QTest::newRow("German 3,5") << "3,5"
                                << "de_DE" << 4.0;
    QTest::newRow("English 3.5") << "3.5"
                                 << "en_US" << 4.0;
}

void TestDevice::parseNumberRoundsHalfToEven() {
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(double, value);
    // Comparing with an optional lets a text that was not parsed fail the test instead of being
    // dereferenced.
    QCOMPARE(parseNumber(text, QLocale(locale)), std::optional<double>(value));
}

// Malformed hex and an empty text give no frame at all, rather than one made of the bytes that
// could be read.
void TestDevice::buildFrameRefusesWhatIsNotHex() {
    QVERIFY(!buildFrame("01 0G"));
    QVERIFY(!buildFrame(""));
    // A row takes exactly the values of its inputs; a missing one gives no frame.
    QVERIFY(!requestFrame(*findRow("offset1", Operation::Write), 1, {}));
}

void TestDevice::sensorCodes_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");

    const std::pair<const char*, int> entries[] = {
        {"PT100", 0x00}, {"PT1000", 0x01}, {"K", 0x10}, {"J", 0x11}, {"R", 0x12},   {"S", 0x13},
        {"T", 0x14},     {"E", 0x15},      {"B", 0x16}, {"N", 0x17}, {"RES", 0x1E},
    };
    // The position is counted from the order of the entries, so that order is part of what is
    // tested. Position and code part ways after PT1000: K is position 2 with code 0x10, RES
    // position 10 with 0x1E.
    int position = 0;
    for (const auto& [name, code] : entries) QTest::newRow(name) << position++ << code;
}

void TestDevice::sensorCodes() {
    QFETCH(int, position);
    QFETCH(int, code);
    // The table is checked in both directions, since writing turns a position into a code and
    // reading turns it back.
    QCOMPARE(codeOfPosition(CodeList::SensorType, position), std::optional<std::uint16_t>(code));
    QCOMPARE(positionOfCode(CodeList::SensorType, std::uint16_t(code)),
             std::optional<int>(position));
}

void TestDevice::sensorCodesOutsideTheTable() {
    // Counting over every byte value shows that no code beyond the eleven of sensorCodes is taken
    // for a sensor. A code added to the list must raise this number.
    int known = 0;
    for (int code = 0; code < 256; ++code)
        known += positionOfCode(CodeList::SensorType, code) ? 1 : 0;
    QCOMPARE(known, 11);
    // A position the list does not have has no code.
    QVERIFY(!codeOfPosition(CodeList::SensorType, 11));
    // 255 is what -1 becomes in an unsigned byte, so both forms of "no selection" are tried.
    QVERIFY(!codeOfPosition(CodeList::SensorType, 255));
    QVERIFY(!codeOfPosition(CodeList::SensorType, -1));
}

void TestDevice::everyRegisterValueShowsItsExactTenths() {
    const QLocale c = QLocale::c();
    // All 65536 register values are tried, so a rounding error at a single value cannot slip
    // through.
    for (int word = 0; word <= 0xFFFF; ++word) {
        // Reads the word as two's complement: 0xFFFB is 65531, less 65536 gives -5.
        const int expected = word > 32767 ? word - 65536 : word;
        float value = 0;
        byte_to_Integer(value, std::uint8_t(word >> 8), std::uint8_t(word & 0xFF));
        // An exact comparison is right here, because a float holds every 16-bit integer without
        // loss.
        QCOMPARE(value, float(expected));
        const QString text = tenthsText(value, c);
        // The failure message names the register value, which the two texts alone would leave to
        // be worked out.
        if (text != exactTenths(expected, '.'))
            QFAIL(qPrintable(QString("%1 shows %2").arg(expected).arg(text)));
        // -2048 (0xF800) is the error mark of a temperature. tenthsText does not know it and must
        // still give "-204.8", as an offset with that value needs.
        QCOMPARE(temperatureText(value, c), expected == -2048 ? "错误" : text);
    }
}

// The decimal sign follows the locale, but no group mark may appear: 32767 is "3276.7" in English,
// not "3,276.7", and 12340 is "1234" in German.
void TestDevice::tenthsTextInOtherLocales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("German lowest") << "de_DE" << -32768.0f << "-3276,8";
    QTest::newRow("German -0.5") << "de_DE" << -5.0f << "-0,5";
    QTest::newRow("German whole") << "de_DE" << 12340.0f << "1234";
    QTest::newRow("English, no group mark") << "en_US" << 32767.0f << "3276.7";
    QTest::newRow("Chinese") << "zh_CN" << 253.0f << "25.3";
}

void TestDevice::tenthsTextInOtherLocales() {
    QFETCH(QString, locale);
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(tenthsText(value, QLocale(locale)), text);
}

// A reply carries no register address, so the awaited request code alone decides which field it
// fills: the same bytes give CH1 under code 2 and CH2 under code 3. Accepted with an empty text
// means the checksum held but nothing was to be shown.
void TestDevice::replies_data() {
    QTest::addColumn<int>("reqMode");
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shows");

    auto row = [](const char* name, int reqMode, const char* reply, bool accepted,
                  const char* shows, const char* locale = "C") {
        // An empty text stands for an empty reply and is turned into one without going through the
        // hex parser.
        QTest::newRow(name) << reqMode << (*reply ? hex(reply) : Bytes{}) << locale << accepted
                            << shows;
    };

    // The data bytes 00 FD are 253, shown as tenths.
    row("CH1 25.3", 2, "01 03 02 00 FD 79 C5", true, "CH1=25.3");
    row("CH1 error", 2, "01 03 02 F8 00 FB 84", true, "CH1=错误");
    row("CH2", 3, "01 03 02 00 FD 79 C5", true, "CH2=25.3");
    row("CH1 lowest", 2, "01 03 02 80 00 D9 84", true, "CH1=-3276.8");
    row("CH1 highest", 2, "01 03 02 7F FF D8 34", true, "CH1=3276.7");
    row("CH1 German", 2, "01 03 02 00 FD 79 C5", true, "CH1=25,3", "de_DE");
    // An offset has no error value: -2048 is just -204.8.
    row("offset -2048", 31, "01 03 02 F8 00 FB 84", true, "just1=-204.8");
    // The first word goes to the first field and the second to the next. The same bytes under code
    // 35 show -204.8, since the error mark belongs to temperatures only.
    row("both temperatures", 6, "01 03 04 00 FD F8 00 28 03", true, "CH1=25.3; CH2=错误");
    row("both offsets", 35, "01 03 04 00 FD F8 00 28 03", true, "just1=25.3; just2=-204.8");
    row("CH2 offset -0.5", 32, "01 03 02 FF FB B8 37", true, "just2=-0.5");
    row("module temperature 0", 8, "01 03 02 00 00 B8 44", true, "NtcTemp=0");
    row("station 300", 9, "01 03 02 01 2C B8 09", true, "fhGPRSaddr=300");
    row("station unsigned", 9, "01 03 02 FF FF B9 F4", true, "fhGPRSaddr=65535");
    row("hardware id unsigned", 11, "01 03 02 80 00 D9 84", true, "random_ID=32768");
    row("sensor RES", 36, "01 03 02 00 1E 38 4C", true, "sensor_type#10");
    row("sensor K", 36, "01 03 02 00 10 B9 88", true, "sensor_type#2");
    // A sensor code outside the list still yields a value, with position -1, whereas a baud, stop
    // bit or parity value beyond its list yields none.
    row("sensor unknown code", 36, "01 03 02 00 05 78 47", true, "sensor_type#-1");
    // Position 8 (43000) goes to the list as it is; the list's own guard moves it to 9600.
    row("baud position 8", 10, "01 03 02 00 08 B9 82", true, "bt#8");
    row("baud last position", 10, "01 03 02 00 0B F9 83", true, "bt#11");
    row("baud beyond the list", 10, "01 03 02 00 0C B8 41", true, "");
    row("stop bits beyond the list", 50, "01 03 02 00 03 F8 45", true, "");
    row("stop bits 2.0", 50, "01 03 02 00 02 39 85", true, "usart_stop#2");
    row("parity EVEN", 51, "01 03 02 00 02 39 85", true, "usart_PS#2");
    row("parity beyond the list", 51, "01 03 02 00 03 F8 45", true, "");
    row("write echo only logged", 0, "01 03 02 00 FD 79 C5", true, "");
    row("unknown code only logged", 99, "01 03 02 00 FD 79 C5", true, "");
    row("reset echo with the key", 4, "01 06 01 09 5A A5 A2 EF", true, "ResetConfirmed");
    // The two key bytes are swapped here, so a matching register and checksum are not enough to
    // confirm the reset.
    row("reset echo with another key", 4, "01 06 01 09 A5 5A A3 5F", true, "");
    // Position 5 would be the CRC's first byte: not part of the reply's values.
    row("reset echo cut short", 4, "01 06 01 09 5A CE E3", true, "");
    // The function byte has its top bit set and one error byte follows. The frame is accepted for
    // its checksum, but there is no room for a value before the CRC.
    row("exception reply", 2, "01 83 02 C0 F1", true, "");
    row("exception reply, both", 6, "01 83 02 C0 F1", true, "");
    // Two values were awaited and one came: it goes to the first field, and the CRC bytes are not
    // taken for the second.
    row("short reply, both temperatures", 6, "01 03 02 00 FD 79 C5", true, "CH1=25.3");
    row("short reply, both offsets", 35, "01 03 02 FF FB B8 37", true, "just1=-0.5");
    // A value needs two data bytes and only FF is there, so none is made up from the CRC byte
    // after it.
    row("too short for any value", 2, "01 03 02 FF B0 F8", true, "");
    // The shortest reply accepted: one byte and its two CRC bytes.
    row("three bytes", 2, "01 7E 80", true, "");
    row("last byte altered", 2, "01 03 02 00 FD 79 C4", false, "");
    // The final two bytes are the checksum of the second frame alone, not of all fourteen bytes,
    // so the joined reply fails as a whole.
    row("two frames joined", 2, "01 03 02 00 FD 79 C5 01 03 02 00 FD 79 C5", false, "");
    // FF FF is the Modbus CRC of no bytes at all, so the checksum would fit and the length has to
    // refuse it.
    row("two bytes", 2, "FF FF", false, "");
    row("one byte", 2, "01", false, "");
    row("nothing", 2, "", false, "");
    // The same bytes as the good CH1 reply; code -1 alone makes the decoder refuse them.
    row("during a scan", -1, "01 03 02 00 FD 79 C5", false, "");
}

void TestDevice::replies() {
    QFETCH(int, reqMode);
    QFETCH(Bytes, reply);
    QFETCH(QString, locale);
    QFETCH(bool, accepted);
    QFETCH(QString, shows);

    const DecodedReply decoded = panel::decodeAwaited(reply, reqMode, QLocale(locale));
    QCOMPARE(decoded.accepted, accepted);
    QCOMPARE(describe(decoded), shows);
}

// Each row once, station 1, with sample values for its inputs; a new row must add its frame to
// the known frames.
void TestDevice::everyRowSendsItsLiteralFrame() {
    // Equal sizes make the loop below cover everything: it walks the buttons, and rowsByItem
    // proves that no two of them send the same row.
    QCOMPARE(requestRows().size(), KnownFrames::requests().size());
    QCOMPARE(panel::buttons().size(), KnownFrames::requests().size());
    for (const panel::Button& button : panel::buttons()) {
        const RequestRow& row = panel::requestOf(button);
        const auto known = std::find_if(
            KnownFrames::requests().begin(), KnownFrames::requests().end(),
            [&](const KnownFrames::Request& r) { return button.objectName == r.button; });
        // The iterator is dereferenced from here on, so a button without a known frame must stop
        // the test by name.
        QVERIFY2(known != KnownFrames::requests().end(), button.objectName.data());
        QCOMPARE(row.item, known->item);
        // The values enter as numbers, past the parsing of texts that requestFrames covers.
        const auto bytes = requestFrame(row, 1, known->values);
        QVERIFY2(bytes, button.objectName.data());
        QCOMPARE(hexText(*bytes), known->frame);
        // One value more or fewer than the row's inputs is no request.
        std::vector<std::int32_t> extra = known->values;
        extra.push_back(0);
        QVERIFY(!requestFrame(row, 1, extra));
        // For a request without inputs an empty list is the right count, so it is left out of this
        // check.
        if (!known->values.empty()) QVERIFY(!requestFrame(row, 1, {}));
    }
}

// A reply of one register value 1 per filled field reaches exactly those fields, in order.
void TestDevice::everyReadRowFillsItsFieldsInOrder() {
    int reads = 0;
    for (const panel::Button& button : panel::buttons()) {
        const RequestRow& row = panel::requestOf(button);
        if (row.fills.empty()) continue;
        ++reads;
        // Compares addresses: the code a button waits with must lead back to the very row it sent,
        // or the reply would fill other fields.
        QCOMPARE(panel::requestOfReqMode(button.reqMode), &row);
        // The third byte counts data bytes, two for each register: a row with two fields gives 01
        // 03 04 00 01 00 01 and the CRC.
        Bytes reply{0x01, 0x03, std::uint8_t(2 * row.fills.size())};
        for (std::size_t i = 0; i < row.fills.size(); ++i) reply.insert(reply.end(), {0x00, 0x01});
        reply = codec::appendCRC(reply);
        const DecodedReply decoded = decodeReply(row, reply, QLocale::c());
        QVERIFY(decoded.accepted);
        QCOMPARE(decoded.values.size(), row.fills.size());
        for (std::size_t i = 0; i < row.fills.size(); ++i) {
            QCOMPARE(decoded.values[i].item, row.fills.names[i]);
            // The value 1 is a valid code in every list (600, 1.5, ODD, PT1000), so no list field
            // is dropped as out of range.
            QCOMPARE(decoded.values[i].raw, 1);
        }
        // The blanked fields are those the reply fills, or none.
        QVERIFY(button.blanks.empty() || button.blanks.names == row.fills.names);
    }
    // The exact count keeps the loop from passing because it skipped rows. Eleven single items and
    // the two pairs make 13.
    QCOMPARE(reads, 13);
    // Neither code waits for values, so neither may lead to a row that would fill fields.
    QVERIFY(!panel::requestOfReqMode(panel::ReqCode::WriteEcho));
    QVERIFY(!panel::requestOfReqMode(panel::ReqCode::Scan));
}

// A value keeps the raw register beside its text: the temperature error stays -2048, and an
// unknown sensor stays 5 with an empty text. The list index is -1 both for a field that is no list
// and for a code the list lacks.
void TestDevice::valuesCarryTheRegister_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("listIndex");

    auto row = [](const char* name, const char* button, const char* reply, const char* field,
                  int raw, const char* text, int listIndex) {
        QTest::newRow(name) << button << hex(reply) << field << raw << text << listIndex;
    };
    row("CH1 25.3", "Command8", "01 03 02 00 FD 79 C5", "CH1", 253, "25.3", -1);
    row("CH1 error", "Command8", "01 03 02 F8 00 FB 84", "CH1", -2048, "错误", -1);
    row("CH2 of both", "Command12", "01 03 04 00 FD F8 00 28 03", "CH2", -2048, "错误", -1);
    row("offset -0.5", "Command14", "01 03 02 FF FB B8 37", "just2", -5, "-0.5", -1);
    row("station unsigned", "Command20", "01 03 02 FF FF B9 F4", "fhGPRSaddr", 65535, "65535", -1);
    row("baud 43000", "Command7", "01 03 02 00 08 B9 82", "bt", 8, "43000", 8);
    // Here raw code and position differ, 30 against 10, so swapping the two would show; for baud
    // 43000 both are 8.
    row("sensor RES", "Command27", "01 03 02 00 1E 38 4C", "sensor_type", 0x1E, "RES", 10);
    row("sensor unknown", "Command27", "01 03 02 00 05 78 47", "sensor_type", 5, "", -1);
    row("parity EVEN", "Command55", "01 03 02 00 02 39 85", "usart_PS", 2, "EVEN", 2);
}

void TestDevice::valuesCarryTheRegister() {
    QFETCH(QString, button);
    QFETCH(Bytes, reply);
    QFETCH(QString, field);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(int, listIndex);
    const DecodedReply decoded =
        decodeReply(*rowOfButton(button.toStdString()), reply, QLocale::c());
    // The table names the window's field, but decoded values are kept by item name, so the name is
    // translated first.
    const std::string name{panel::findField(field.toStdString())->item};
    const FieldValue* value = decoded.value(name);
    QVERIFY(value);
    QCOMPARE(value->raw, raw);
    QCOMPARE(value->text, text);
    QCOMPARE(value->listIndex, listIndex);
}

void TestDevice::registerHelpers() {
    QCOMPARE(hexText(readRegistersFrame(1, Reg::Ch1Temp, 2)), "01 03 00 28 00 02 44 03");
    QCOMPARE(hexText(readRegistersFrame(1, Reg::ModuleTemp, 1)), "01 03 00 05 00 01 94 0B");
    QCOMPARE(hexText(writeRegisterFrame(1, Reg::BaudCode, 11)), "01 06 00 03 00 0B 38 0D");
    // These are raw register words, not degrees: 10 stands for 1.0 and 0xFFFB for -0.5, and they
    // go out as 00 0A FF FB.
    const std::uint16_t offsets[] = {10, 0xFFFB};
    QCOMPARE(hexText(writeRegistersFrame(1, Reg::Ch1Offset, offsets).value()),
             "01 10 01 F4 00 02 04 00 0A FF FB D0 F9");
    // A write of no registers gives no frame.
    QVERIFY(!writeRegistersFrame(1, Reg::Ch1Offset, {}));
    // A write echo comes back with the command's key; the reset echo is what the window confirms.
    const DecodedReply restart = decodeReply(*findRow("restart", Operation::Command),
                                             hex("01 06 00 25 A5 5A 63 6A"), QLocale::c());
    QVERIFY(restart.accepted && restart.keyEchoed && restart.values.empty());
}

void TestDevice::rowsByItem() {
    // Compares addresses, so lookup by item and lookup by button must end at one and the same row,
    // not at two equal ones.
    QCOMPARE(findRow("ch1", Operation::Read), rowOfButton("Command8"));
    QCOMPARE(findRow("module-temp", Operation::Read), rowOfButton("Command25"));
    QCOMPARE(findRow("offsets", Operation::Write), rowOfButton("Command19"));
    QCOMPARE(findRow("sensor", Operation::Write), rowOfButton("Command26"));
    QCOMPARE(findRow("reset", Operation::Command), rowOfButton("Command16"));
    // The item exists but cannot be written, so a known name with the wrong operation finds
    // nothing either.
    QVERIFY(!findRow("ch1", Operation::Write));
    QVERIFY(!findRow("nothing", Operation::Read));
    QVERIFY(!rowOfButton("Command1"));
    // An item names one row for each operation; a button sends one row, no two the same.
    std::set<std::pair<std::string_view, Operation>> items;
    for (const RequestRow& row : requestRows()) {
        // An insert into a set reports false for a duplicate, so a repeated pair fails here;
        // findRow could return only one of two such rows.
        QVERIFY(items.insert({row.item, operation(row)}).second);
        for (const auto& names : {row.fills, row.inputs})
            for (const std::string_view name : names) QVERIFY2(findItem(name), name.data());
    }
    std::set<std::string_view> buttons;
    std::set<const RequestRow*> sent;
    for (const panel::Button& button : panel::buttons()) {
        QVERIFY(buttons.insert(button.objectName).second);
        QVERIFY(sent.insert(&panel::requestOf(button)).second);
        for (const std::string_view name : button.blanks)
            QVERIFY2(panel::fieldOfItem(name), name.data());
    }
    // No button repeats a row and the numbers match, so every row has exactly one button.
    QCOMPARE(sent.size(), requestRows().size());
}

// Every item is shown by one field; a row of an item asks the item's register.
void TestDevice::fieldsAndRowsTakeTheirItems() {
    QCOMPARE(items().size(), std::size_t(11));
    std::set<std::string_view> shown;
    for (const panel::Field& field : panel::fields()) {
        QVERIFY2(findItem(field.item), field.objectName.data());
        QVERIFY(shown.insert(field.item).second);
        // Looking a field up by its window name must give back the same table entry, which a
        // duplicate name would break.
        QCOMPARE(panel::findField(field.objectName), &field);
    }
    QCOMPARE(shown.size(), items().size());
    int rowsOfItems = 0;
    for (const RequestRow& row : requestRows()) {
        // Rows for a pair or a command have names that are no items and are passed over.
        if (const Item* asked = findItem(row.item)) {
            QCOMPARE(row.reg, asked->reg);
            ++rowsOfItems;
        }
    }
    // Without this count a misspelt item in a row would be passed over above and its register
    // never compared.
    QCOMPARE(rowsOfItems, 18);  // all but temps, offsets (read and write), reset and restart
    // The registers as the module's manual lists them.
    QCOMPARE(findItem("ch1")->reg, std::uint16_t(0x0028));
    QCOMPARE(findItem("module-temp")->reg, std::uint16_t(0x0005));
    QCOMPARE(findItem("offset2")->reg, std::uint16_t(0x01F5));
    QCOMPARE(findItem("id")->reg, std::uint16_t(0x0021));
    // These ranges are narrower than what the typed path takes: requestFrames gets frames for
    // station 65535 and offset -3276.8.
    QCOMPARE(findItem("station")->range.max, 247);
    QCOMPARE(findItem("offset1")->range.min, -128);
    // "temps" names a request for two temperatures, not a register with a field of its own.
    QVERIFY(!findItem("temps"));
}

void TestDevice::codeLists() {
    // Each list's names in the order of its positions, as the module's manual lists them.
    const auto namesOf = [](CodeList list) {
        QStringList names;
        for (int position = 0; position < entryCount(list); ++position)
            names << QString::fromLatin1(nameOfPosition(list, position));
        return names;
    };
    QCOMPARE(namesOf(CodeList::Baud).join(' '),
             "300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200");
    QCOMPARE(namesOf(CodeList::StopBits).join(' '), "1.0 1.5 2.0");
    QCOMPARE(namesOf(CodeList::Parity).join(' '), "NONE ODD EVEN");
    QCOMPARE(namesOf(CodeList::SensorType).join(' '), "PT100 PT1000 K J R S T E B N RES");
    QCOMPARE(nameOfPosition(CodeList::Baud, 11), "115200");
    QCOMPARE(codeOfPosition(CodeList::Baud, 11), std::optional<std::uint16_t>(11));
    QCOMPARE(nameOfPosition(CodeList::StopBits, 1), "1.5");
    // Names are matched without regard to case.
    QCOMPARE(positionOfName(CodeList::Parity, "even"), std::optional<int>(2));
    QCOMPARE(positionOfName(CodeList::SensorType, "res"), std::optional<int>(10));
    QCOMPARE(codeOfPosition(CodeList::SensorType, 2), std::optional<std::uint16_t>(0x10));
    QCOMPARE(positionOfCode(CodeList::SensorType, 0x17), std::optional<int>(9));
    QVERIFY(!positionOfCode(CodeList::SensorType, 0x05));
    QVERIFY(!positionOfCode(CodeList::Parity, 3));
    // A name must match as a whole: "43" is only the start of "43000".
    QVERIFY(!positionOfName(CodeList::Baud, "43"));
    QVERIFY(!codeOfPosition(CodeList::StopBits, 3));
    QVERIFY(!codeOfPosition(CodeList::StopBits, -1));
    // A name lookup outside the list gives an empty text, where the code lookups give no value.
    QVERIFY(nameOfPosition(CodeList::SensorType, -1).empty());
    // A PC's port sends one or two stop bits; a module at one and a half takes two.
    QCOMPARE(stopBitsSentFor(0), 1);
    // The argument is a position in the stop bit list, so 1 means "1.5".
    QCOMPARE(stopBitsSentFor(1), 2);
    QCOMPARE(stopBitsSentFor(2), 2);
}

// A static object is built before main runs, so the test is registered without being named
// elsewhere. The moc include after it is needed because the Q_OBJECT class lives in a source file.
static TestRegistration<TestDevice> registration;

#include "tst_device.moc"
