/*
 * Feeds the codec's free functions and the static RtuFrame functions fixed bytes and text and
 * compares the results with known answers. A slot ending in _data fills a table of named rows, and
 * the slot of the same name then runs once per row, fetching its columns by name and making one
 * call to the codec. The CRC is also held against a separate bit-by-bit calculation on random
 * data, so an error in the expected examples and one in the codec would have to agree to go
 * unseen. The test slots share no state, so they can run in any order or alone.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "Crc16.h"
#include "Hex.h"
#include "HexText.h"
#include "RtuFrame.h"

using namespace codec;

// Test columns travel through QVariant, so a type used in addColumn and QFETCH has to be known to
// the meta-type system before those templates are instantiated.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(std::optional<Bytes>)
Q_DECLARE_METATYPE(std::optional<std::vector<std::uint16_t>>)

namespace {

// CRC-16/MODBUS straight from its definition, one bit at a time, to hold the table against.
std::uint16_t bitwiseCrc(const Bytes& data, std::size_t n) {
    // The register starts at all ones, so a CRC over no bytes is FF FF. The rows for n = 0 and for
    // the empty array rest on this.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        // The byte goes into the low half because this form of the CRC shifts right, lowest bit
        // first. 0xA001 is the polynomial 0x8005 with its bits reversed to match. For the single
        // byte 01 the register becomes 0xFFFE here and ends as 0x807E, sent as 7E 80.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

}  // namespace

// Qt Test finds the tests through the private slots, so a new one must be declared here to run. A
// table and its test are tied together by name alone: rename both or QFETCH finds no data.
class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void calcCrcExamples_data();
    void calcCrcExamples();
    void calcCrcMatchesBitwiseDefinition();
    void verifyCrc_data();
    void verifyCrc();
    void appendCrcBuildsTheLineFrame();
    void bytesToHex_data();
    void bytesToHex();
    void hexToBytes_data();
    void hexToBytes();
    void twoDigitHex_data();
    void twoDigitHex();
    void parseLongList_data();
    void parseLongList();
    void replyLength_data();
    void replyLength();
    void startsWithEcho_data();
    void startsWithEcho();
    void answersWrite_data();
    void answersWrite();
    void registerValues_data();
    void registerValues();
    void exceptionBit();
};

void TestCodec::calcCrcExamples_data() {
    QTest::addColumn<Bytes>("data");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    // The last two columns are in line order, low byte first: the CRC 0x1884 goes out as 84 18.
    QTest::newRow("probe") << hex("00 03 00 00 00 05") << 6 << 0x84 << 0x18;
    QTest::newRow("ch1 read") << hex("01 03 00 28 00 01") << 6 << 0x04 << 0x02;
    QTest::newRow("n = 0") << hex("01 03 00 28 00 01") << 0 << 0xFF << 0xFF;
    QTest::newRow("empty array") << Bytes{} << 0 << 0xFF << 0xFF;
    // Only the leading n bytes count: the CRC bytes already appended are left out.
    QTest::newRow("first n of a frame") << hex("01 03 00 28 00 01 04 02") << 6 << 0x04 << 0x02;
    // n is cut to the array's size: asking for five bytes of a one-byte array gives the CRC of 01
    // alone, with no read past the end.
    QTest::newRow("n beyond the array") << hex("01") << 5 << 0x7E << 0x80;
}

void TestCodec::calcCrcExamples() {
    QFETCH(Bytes, data);
    QFETCH(int, n);
    QFETCH(int, low);
    QFETCH(int, high);
    std::uint8_t gotLow = 0, gotHigh = 0;
    CalcCRC(data, n, gotLow, gotHigh);
    // The columns are int, so the bytes are widened to give QCOMPARE the same type on both sides.
    QCOMPARE(int(gotLow), low);
    QCOMPARE(int(gotHigh), high);
}

void TestCodec::calcCrcMatchesBitwiseDefinition() {
    // The fixed seed gives the same data on each run, so a failing round can be repeated.
    QRandomGenerator random(48);
    for (int round = 0; round < 2000; ++round) {
        Bytes data(random.bounded(0, 300));
        for (auto& b : data) b = std::uint8_t(random.bounded(256));
        // The upper bound of bounded() is exclusive. The + 1 lets n reach the full size, so both
        // partial and whole arrays come up.
        const int n = data.empty() ? 0 : random.bounded(int(data.size()) + 1);
        const std::uint16_t expected = bitwiseCrc(data, std::size_t(n));
        std::uint8_t low = 0, high = 0;
        CalcCRC(data, n, low, high);
        QCOMPARE(int(low), expected & 0xFF);
        QCOMPARE(int(high), expected >> 8);
        QCOMPARE(crc16Modbus(data.data(), std::size_t(n)), expected);
        // Every frame built from the data passes its own check, and its hex text reads back.
        if (!data.empty()) {
            // Empty data is kept out because its frame would be two CRC bytes, which VerifyCRC
            // refuses, and its hex text would be empty, which HexToBytes refuses.
            const Bytes frame = appendCRC(data);
            QVERIFY(VerifyCRC(frame, int(frame.size())));
            QCOMPARE(HexToBytes(BytesToHex(data)), std::optional<Bytes>(data));
        }
    }
}

void TestCodec::verifyCrc_data() {
    QTest::addColumn<Bytes>("frame");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("good");

    QTest::newRow("empty") << Bytes{} << 0 << false;
    // Two bytes are a CRC with nothing before it: never a frame, even when they match.
    QTest::newRow("count 2, CRC of nothing") << hex("FF FF") << 2 << false;
    // The shortest frame that passes: one data byte and its two CRC bytes.
    QTest::newRow("count 3") << hex("01 7E 80") << 3 << true;
    QTest::newRow("reply") << hex("01 03 02 00 FD 79 C5") << 7 << true;
    QTest::newRow("swapped CRC") << hex("01 03 02 00 FD C5 79") << 7 << false;
    QTest::newRow("last byte altered") << hex("01 03 02 00 FD 79 C4") << 7 << false;
    QTest::newRow("data byte altered") << hex("01 03 02 00 FE 79 C5") << 7 << false;
    // Unlike CalcCRC, which cuts n to the array, a count that is too large is refused here,
    // although the three bytes present form a good frame.
    QTest::newRow("count beyond the array") << hex("01 7E 80") << 4 << false;
    // The CRC is looked for at the end of count, not of the array, so the trailing 55 does not
    // matter.
    QTest::newRow("count covers the leading frame") << hex("01 7E 80 55") << 3 << true;
}

void TestCodec::verifyCrc() {
    QFETCH(Bytes, frame);
    QFETCH(int, count);
    QFETCH(bool, good);
    QCOMPARE(VerifyCRC(frame, count), good);
}

void TestCodec::appendCrcBuildsTheLineFrame() {
    QCOMPARE(appendCRC(hex("00 03 00 00 00 05")), hex("00 03 00 00 00 05 84 18"));
    // No data still gets a CRC, the start value, yet VerifyCRC turns the same two bytes down.
    QCOMPARE(appendCRC(Bytes{}), hex("FF FF"));
}

void TestCodec::bytesToHex_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << Bytes{} << QString();
    QTest::newRow("0A FF") << Bytes{0x0A, 0xFF} << QStringLiteral("0A FF");
    QTest::newRow("one byte") << Bytes{0x00} << QStringLiteral("00");
    // Eight pairs of digits and seven spaces between them make 23, so no separator follows the
    // last byte.
    QTest::newRow("eight bytes, 23 characters")
        << Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}
        << QStringLiteral("01 03 00 28 00 01 04 02");
}

void TestCodec::bytesToHex() {
    QFETCH(Bytes, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(BytesToHex(bytes)), text);
}

void TestCodec::hexToBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Bytes>>("bytes");

    // An optional without a value stands for refused text. One bad piece refuses the whole text,
    // and no bytes read before it are handed back.
    const std::optional<Bytes> none;
    QTest::newRow("request") << "01 03 00 28 00 01"
                             << std::optional<Bytes>(Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01});
    // Spaces at the ends are dropped, but a doubled space inside leaves an empty piece, which is
    // refused further down.
    QTest::newRow("spaces at both ends") << "  01 0A " << std::optional<Bytes>(Bytes{0x01, 0x0A});
    QTest::newRow("lower case") << "ff 0a" << std::optional<Bytes>(Bytes{0xFF, 0x0A});
    QTest::newRow("one-digit pieces") << "1 A f" << std::optional<Bytes>(Bytes{0x01, 0x0A, 0x0F});
    // The limit is on the value, not on the number of digits: 000FF is 255 and fits a byte, while
    // 100 is 256 and does not.
    QTest::newRow("leading zeros") << "000FF" << std::optional<Bytes>(Bytes{0xFF});
    QTest::newRow("two spaces in a row") << "01  03" << none;
    QTest::newRow("above FF") << "01 100" << none;
    QTest::newRow("not hex") << "01 0G" << none;
    QTest::newRow("sign") << "-1" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only spaces") << "   " << none;
}

void TestCodec::hexToBytes() {
    QFETCH(QString, text);
    QFETCH(std::optional<Bytes>, bytes);
    QCOMPARE(HexToBytes(text.toStdString(), " "), bytes);
}

void TestCodec::twoDigitHex_data() {
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("1") << 1LL << "01";
    QTest::newRow("30") << 30LL << "1E";
    QTest::newRow("255") << 255LL << "FF";
    // 300 is 0x12C, and only 2C is kept. A negative value is cut the same way: -5 ends in FB.
    QTest::newRow("300 keeps its low byte") << 300LL << "2C";
    QTest::newRow("-5 in two's complement") << -5LL << "FB";
    QTest::newRow("-1") << -1LL << "FF";
}

void TestCodec::twoDigitHex() {
    QFETCH(qlonglong, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(TwoDigitHex(value)), text);
}

using Longs = std::vector<std::int32_t>;
Q_DECLARE_METATYPE(std::optional<Longs>)

void TestCodec::parseLongList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<Longs>>("values");

    QTest::newRow("probe rates") << "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200"
                                 << std::optional<Longs>(Longs{300, 600, 1200, 2400, 4800, 9600,
                                                               19200, 38400, 56000, 57600, 115200});
    QTest::newRow("one value") << "9600" << std::optional<Longs>(Longs{9600});
    QTest::newRow("negative") << "-1,2" << std::optional<Longs>(Longs{-1, 2});
    QTest::newRow("empty piece") << "300,,600" << std::optional<Longs>();
    QTest::newRow("not a number") << "300,abc" << std::optional<Longs>();
    // 4294967296 is 2 to the power 32. Cut to 32 bits it would pass as 0, so the range has to be
    // tested before narrowing.
    QTest::newRow("beyond 32 bits") << "4294967296" << std::optional<Longs>();
}

void TestCodec::parseLongList() {
    QFETCH(QString, text);
    QFETCH(std::optional<Longs>, values);
    QCOMPARE(ParseLongList(text.toStdString()), values);
}

void TestCodec::replyLength_data() {
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<int>("length");

    // A read's answer is station, function, byte count, two bytes per register and a two-byte CRC:
    // 5 + 2 * 1 = 7 here, and 15 for five registers.
    QTest::newRow("03 one register") << hex("01 03 00 28 00 01 04 02") << 7;
    QTest::newRow("03 two registers") << hex("01 03 00 28 00 02 44 03") << 9;
    QTest::newRow("03 the probe's five") << hex("00 03 00 00 00 05 84 18") << 15;
    // The register count takes two bytes: 01 00 is 256, giving 5 + 512 = 517. Using the low byte
    // alone would give 5. The CRC bytes are zeros, as the length does not depend on them.
    QTest::newRow("03 a count over 255") << hex("01 03 00 00 01 00 00 00") << 517;
    QTest::newRow("06 echoes") << hex("01 06 00 03 00 05 B8 09") << 8;
    // The answer to function 10 repeats station, function, address and count and adds a CRC, 8
    // bytes, however many values the request carried.
    QTest::newRow("10 echoes its head") << hex("01 10 01 F4 00 02 04 00 05 FF FB 00 00") << 8;
    // Zero means that no length can be told from the request.
    QTest::newRow("03 cut before its count") << hex("01 03 00 28 00") << 0;
    QTest::newRow("unknown function") << hex("01 04 00 28 00 01 00 00") << 0;
    QTest::newRow("station only") << hex("01") << 0;
}

void TestCodec::replyLength() {
    QFETCH(Bytes, request);
    QFETCH(int, length);
    QCOMPARE(RtuFrame::replyLength(request), std::size_t(length));
}

void TestCodec::startsWithEcho_data() {
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("received");
    QTest::addColumn<bool>("echo");

    const char* const read = "01 03 00 28 00 01 04 02 ";
    const char* const readReply = "01 03 02 00 FD 79 C5";
    const char* const write = "01 06 00 03 00 05 B8 09 ";
    // The first text has to end in a space, or its last byte and the first byte of the second text
    // would run together.
    const auto both = [](const char* first, const char* second) {
        return hex(std::string(first) + second);
    };
    QTest::newRow("a read's echo, then its answer") << hex(read) << both(read, readReply) << true;
    QTest::newRow("a write's echo, then its answer") << hex(write) << both(write, write) << true;
    // One byte beyond the copy is enough to call it an echo, so the answer need not be complete.
    QTest::newRow("the echo and a part of the answer") << hex(read) << both(read, "01") << true;
    QTest::newRow("a read's answer alone") << hex(read) << hex(readReply) << false;
    // A write's answer is a copy of its request: nothing more came.
    QTest::newRow("a write's answer alone") << hex(write) << hex(write) << false;
    QTest::newRow("a copy that differs in one byte")
        << hex(read) << both("01 03 00 29 00 01 04 02 ", readReply) << false;
    QTest::newRow("a part of the echo") << hex(read) << hex("01 03 00") << false;
    // An empty request is a prefix of whatever comes in, so it has to be ruled out separately.
    QTest::newRow("nothing sent") << Bytes{} << hex(readReply) << false;
}

void TestCodec::startsWithEcho() {
    QFETCH(Bytes, request);
    QFETCH(Bytes, received);
    QFETCH(bool, echo);
    QCOMPARE(RtuFrame::startsWithEcho(request, received), echo);
}

void TestCodec::answersWrite_data() {
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<bool>("answers");

    const Bytes single = hex("01 06 00 03 00 05 B8 09");
    const Bytes multiple = appendCRC(hex("01 10 00 05 00 02 04 FF FD 00 03"));
    QTest::newRow("06 and its echo") << single << single << true;
    QTest::newRow("10 and its answer") << multiple << appendCRC(hex("01 10 00 05 00 02")) << true;
    // The wrong replies from here to the exception carry a correct CRC, so they are refused for
    // their content and not for a damaged frame.
    QTest::newRow("another value") << single << appendCRC(hex("01 06 00 03 00 06")) << false;
    QTest::newRow("another station") << single << appendCRC(hex("02 06 00 03 00 05")) << false;
    QTest::newRow("an exception") << single << appendCRC(hex("01 86 03")) << false;
    QTest::newRow("the echo without its CRC") << single << hex("01 06 00 03 00 05") << false;
    QTest::newRow("nothing") << single << Bytes{} << false;
}

void TestCodec::answersWrite() {
    QFETCH(Bytes, request);
    QFETCH(Bytes, reply);
    QFETCH(bool, answers);
    QCOMPARE(RtuFrame::answersWrite(request, reply), answers);
}

void TestCodec::registerValues_data() {
    using Values = std::optional<std::vector<std::uint16_t>>;
    QTest::addColumn<Bytes>("reply");
    QTest::addColumn<Values>("values");

    QTest::newRow("one register") << hex("01 03 02 00 FD 79 C5") << Values{{0x00FD}};
    QTest::newRow("two, high byte first")
        << hex("01 03 04 00 FD FF 38 00 00") << Values{{0x00FD, 0xFF38}};
    // A frame with a count of 0 is a valid answer: the optional holds an empty list, which differs
    // from the empty optional of the refused rows.
    QTest::newRow("no registers") << hex("01 03 00 20 F0") << Values{std::vector<std::uint16_t>{}};
    // The byte count has to agree with the frame's size: 4 data bytes need a frame of 9, and this
    // one has 7. The next row fails the other way round, with 9 bytes where 7 are announced.
    QTest::newRow("count beyond the frame") << hex("01 03 04 00 FD 79 C5") << Values{};
    QTest::newRow("count short of the frame") << hex("01 03 02 00 FD FF 38 00 00") << Values{};
    // The size does agree here, 5 + 3 = 8, but three bytes do not divide into two-byte registers.
    QTest::newRow("odd count") << hex("01 03 03 00 FD 01 00 00") << Values{};
    QTest::newRow("exception") << hex("01 83 02 C0 F1") << Values{};
    QTest::newRow("write echo") << hex("01 06 00 03 00 05 B8 09") << Values{};
    QTest::newRow("too short") << hex("01 03 02 00") << Values{};
}

void TestCodec::registerValues() {
    QFETCH(Bytes, reply);
    QFETCH(std::optional<std::vector<std::uint16_t>>, values);
    QCOMPARE(RtuFrame::registerValues(reply), values);
}

// An exception reply carries the request's function with the top bit set: 0x03 becomes 0x83 and
// 0x10 becomes 0x90.
void TestCodec::exceptionBit() {
    QVERIFY(RtuFrame::isException(0x83));
    QVERIFY(RtuFrame::isException(0x90));
    QVERIFY(!RtuFrame::isException(0x03));
    QVERIFY(!RtuFrame::isException(0x10));
    QCOMPARE(RtuFrame::exceptionOf(0x03), std::uint8_t(0x83));
    QCOMPARE(RtuFrame::exceptionOf(0x10), std::uint8_t(0x90));
}

// No application object is created, so a test that needs an event loop would need another main
// macro. The moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
