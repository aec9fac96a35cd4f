// The virtual module as a client on the line sees it: raw frames over a socat pty pair.
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <optional>

#include "AppSettings.h"
#include "Crc16.h"
#include "Hex.h"
#include "HexText.h"
#include "PtyModule.h"
#include "SimOptions.h"

namespace {

// Checks the simulated module in two ways. Most tests start it as a process on a pty pair through
// PtyModule, open the other end with Client and compare whole Modbus frames, CRC included. Tests
// of profiles and of refused options skip process and line: moduleFor() turns a command line into
// registers, and readAt() asks them for a value at a chosen instant, so minutes of simulated time
// cost nothing. On the line the order matters: start the module, open its end, match the rate,
// then exchange.
constexpr int kReplyWaitMs = 2000;

// "--hold --ch1 25.3" -> {"--hold", "--ch1", "25.3"}
QStringList args(const char* text) {
    // Splitting at blanks cannot express an empty argument or one containing a space; a test that
    // needs one builds its list by hand.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A bare Modbus client on the tool's end of the pair.
class Client {
public:
    bool open(const QString& path, int rate) {
        port_.setPortName(path);
        // The short circuit leaves the rate alone when the port did not open, and a failure of
        // either shows as false.
        return port_.open(QIODevice::ReadWrite) && setRate(rate);
    }

    bool setRate(int rate) {
        // Client always uses 8N1 and only the rate varies. Even the row that starts the module
        // with --stop 2 --parity E is read this way.
        return port_.setBaudRate(rate) && port_.setParity(QSerialPort::NoParity) &&
               port_.setStopBits(QSerialPort::OneStop) && port_.setDataBits(QSerialPort::Data8);
    }

    // Sends the request with its CRC; returns what came back once `expected` bytes are in
    // or the wait has run out.
    Bytes exchange(const Bytes& request, int expected) {
        // Callers leave the CRC out of the request but must count its two bytes in `expected`,
        // since the reply carries them.
        const Bytes frame = codec::appendCRC(request);
        port_.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        // No event loop runs in these tests, so the blocking wait is what gets the bytes out.
        port_.waitForBytesWritten(kReplyWaitMs);
        QByteArray reply;
        const QDeadlineTimer deadline(kReplyWaitMs);
        // A reply may arrive in pieces, so reading goes on until it is complete. One deadline
        // covers the whole reply, not each piece; when it passes, the short or empty result is
        // returned for the caller to judge.
        while (reply.size() < expected && !deadline.hasExpired()) {
            // Waits only when nothing is buffered. Waiting with bytes already there could use up
            // the time although the reply is complete.
            if (port_.bytesAvailable() == 0) port_.waitForReadyRead(int(deadline.remainingTime()));
            // Takes no more than is missing. Surplus bytes stay in the port and come first in the
            // next exchange, which is how an unwanted reply to send() is noticed.
            reply += port_.read(expected - reply.size());
        }
        return Bytes(reply.begin(), reply.end());
    }

    // Sends a request no reply is expected to; a wrong reply shows up in the next exchange.
    void send(const Bytes& request) {
        const Bytes frame = codec::appendCRC(request);
        port_.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        port_.waitForBytesWritten(kReplyWaitMs);
    }

private:
    QSerialPort port_;
};

// The module a command line describes, started at `boot`; no line, no process.
std::optional<tm48sim::ModuleRegisters> moduleFor(const QStringList& commandLine,
                                                  tm48sim::Clock::time_point boot) {
    // parseOptions() gets a complete argv, program name first. The device is only a word here,
    // since just the registers are built and nothing opens it.
    QList<QByteArray> words{"tm48sim", "--device", "unused"};
    for (const QString& word : commandLine) words << word.toLatin1();
    std::vector<char*> argv;
    // argv holds pointers into these byte arrays, so words must stay alive and unchanged until
    // parsing is done. The loop takes references because pointers into copies would dangle.
    for (QByteArray& word : words) argv.push_back(word.data());
    tm48sim::SimOptions options;
    std::string error;
    // Any result other than Run gives no module, and the error text is dropped. The refusal tests
    // therefore show that a command line was turned down, not why.
    if (tm48sim::parseOptions(int(argv.size()), argv.data(), options, error) !=
        tm48sim::ParseResult::Run)
        return std::nullopt;
    return tm48sim::ModuleRegisters(options.readings, options.line, options.resetWindow, boot);
}

// One register read at `seconds` after the start, as a signed value.
int readAt(tm48sim::ModuleRegisters& module, tm48sim::Clock::time_point boot, int reg,
           double seconds) {
    // A bare read request for one register, without station or CRC. The address's high byte is
    // fixed at 0, so reg must be below 256.
    const std::uint8_t request[] = {0x03, 0x00, std::uint8_t(reg), 0x00, 0x01};
    const auto now = boot + std::chrono::duration_cast<tm48sim::Clock::duration>(
                                std::chrono::duration<double>(seconds));
    const tm48sim::Pdu reply = module.handle(request, sizeof request, now).pdu;
    // A good reply is four bytes: function, byte count, high byte, low byte. F8 00 becomes -2048
    // through the signed cast. An exception reply is shorter and gives INT_MIN, which no 16-bit
    // register can hold.
    return reply.size() == 4 ? std::int16_t(reply[2] << 8 | reply[3]) : INT_MIN;
}

// Temperatures are read in tenths of a degree: 245 means 24.5. The channels lie side by side, so
// one block request can fetch both.
constexpr int kModuleTemp = 0x05;
constexpr int kCh1 = 0x28;
constexpr int kCh2 = 0x29;

}  // namespace

// Compares the reply to a request with the expected frame (written without its CRC).
#define EXCHANGE(client, request, replyWithoutCrc)                                                \
    do {                                                                                          \
        const Bytes expected_ = codec::appendCRC(hex(replyWithoutCrc));                           \
        const Bytes got_ = (client).exchange(hex(request), int(expected_.size()));                \
        QVERIFY2(codec::VerifyCRC(got_, int(got_.size())),                                        \
                 qPrintable(                                                                      \
                     QStringLiteral("bad or no reply to %1: '%2'").arg(request, hexText(got_)))); \
        QCOMPARE(hexText(got_), hexText(expected_));                                              \
    } while (false)

// Tests share no state: each builds its own module and client as locals, and the slots may run in
// any order.
class tst_Tm48Sim : public QObject {
    Q_OBJECT

private slots:
    // Each step is "request | reply", both hex without CRC; an empty reply means silence.
    void exchanges_data() {
        QTest::addColumn<QStringList>("simArgs");
        // The rate the client opens at. It has to agree with the module's --baud, or the module
        // stays silent.
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("steps");

        const QStringList held = args("--hold --ch1 25.3 --ch2 -12.5");
        // 25.3 is 253 tenths, 00 FD; -12.5 is -125, which in 16-bit two's complement is FF 83.
        QTest::newRow("held temperatures, one block")
            << held << 9600 << QStringList{"01 03 00 28 00 02 | 01 03 04 00 FD FF 83"};
        // F8 00 is -2048, an impossible temperature that marks the open channel. The other channel
        // is unaffected: 26.1 is 261, 01 05.
        QTest::newRow("open channel reads the error value")
            << args("--hold --open-channel 1 --ch2 26.1") << 9600
            << QStringList{"01 03 00 28 00 02 | 01 03 04 F8 00 01 05"};
        // The reply repeats station 0, and the real address is found in the data: 00 0C is 12. The
        // 00 06 is the code for 19200 baud.
        QTest::newRow("station 0 probe")
            << args("--address 12 --baud 19200") << 19200
            << QStringList{"00 03 00 00 00 05 | 00 03 0A 00 00 00 0C 00 00 00 06 00 00"};
        // 24.5 reads as 245, 00 F5; registers 7 to 9 give 30, 2 and 2; and 4660 is 12 34 in hex.
        QTest::newRow("single registers")
            << args("--hold --module-temp 24.5 --sensor 30 --id 4660 --stop 2 --parity E") << 9600
            << QStringList{"01 03 00 05 00 01 | 01 03 02 00 F5",
                           "01 03 00 07 00 03 | 01 03 06 00 1E 00 02 00 02",
                           "01 03 00 21 00 01 | 01 03 02 12 34"};
        // FF FB is -5 tenths. Added to 253 it gives 248, 00 F8, so the offset takes effect on the
        // next read without a restart.
        QTest::newRow("offset write echoes, reads back and joins the reading")
            << held << 9600
            << QStringList{"01 06 01 F4 FF FB | 01 06 01 F4 FF FB",
                           "01 03 01 F4 00 01 | 01 03 02 FF FB",
                           "01 03 00 28 00 01 | 01 03 02 00 F8"};
        // The reply to a block write repeats only the start and the count, so the values are
        // confirmed by a second read.
        QTest::newRow("both offsets in one write")
            << held << 9600
            << QStringList{"01 10 01 F4 00 02 04 00 0A FF FB | 01 10 01 F4 00 02",
                           "01 03 01 F4 00 02 | 01 03 04 00 0A FF FB"};
        // In standard Modbus an address of 0 is a broadcast that nobody answers. This module does
        // answer, and the write is kept.
        QTest::newRow("station 0 write is answered as station 0")
            << QStringList{} << 9600
            << QStringList{"00 06 00 07 00 10 | 00 06 00 07 00 10",
                           "00 03 00 07 00 01 | 00 03 02 00 10"};
        // An exception carries the function with its top bit set, 06 becoming 86 and 10 becoming
        // 90. The last two reads show that nothing stuck: the baud code is still 5, and the valid
        // first offset of the refused pair was not written either.
        QTest::newRow("exceptions change nothing")
            << QStringList{} << 9600
            << QStringList{"01 06 00 03 00 0C | 01 86 03",                 // baud code out of range
                           "01 06 01 F4 00 80 | 01 86 03",                 // offset 12.8
                           "01 10 01 F4 00 02 04 00 01 01 00 | 01 90 03",  // second one bad
                           "01 06 00 28 00 01 | 01 86 02",                 // read-only
                           "01 03 00 06 00 01 | 01 83 02",                 // not mapped
                           "01 03 00 05 00 02 | 01 83 02",                 // block runs into a gap
                           "01 04 00 28 00 01 | 01 84 01",                 // function not served
                           "01 03 00 03 00 01 | 01 03 02 00 05",
                           "01 03 01 F4 00 02 | 01 03 04 00 00 00 00"};
        // The silent step is sent without waiting. If station 5 were answered after all, its bytes
        // would spoil the next reply.
        QTest::newRow("other stations are ignored, the next request is not")
            << QStringList{} << 9600
            << QStringList{"05 03 00 21 00 01 | ", "01 03 00 21 00 01 | 01 03 02 12 34"};
        // IDs go up by place in the list, not by address: station 3 is third and has 12 36,
        // station 7 is fourth and has 12 37.
        QTest::newRow("a range of stations, each its own ID")
            << args("--stations 1-3,7") << 9600
            << QStringList{"03 03 00 21 00 01 | 03 03 02 12 36",
                           "07 03 00 21 00 01 | 07 03 02 12 37", "04 03 00 21 00 01 | ",
                           "02 03 00 21 00 01 | 02 03 02 12 35"};
        // 0x01F5 is the second offset. A block that touches it is refused whole, leaving the first
        // offset at 0, yet that offset can still be written alone.
        QTest::newRow("a refused register refuses every value and keeps its own")
            << args("--reject 1:0x01F5") << 9600
            << QStringList{"01 06 01 F5 00 05 | 01 86 03",
                           "01 10 01 F4 00 02 04 00 01 00 02 | 01 90 03",
                           "01 03 01 F4 00 02 | 01 03 04 00 00 00 00",
                           "01 06 01 F4 00 05 | 01 06 01 F4 00 05"};
        QTest::newRow("a refusal is the named station's alone")
            << args("--stations 1,2 --reject 2:7") << 9600
            << QStringList{"02 06 00 07 00 10 | 02 86 03", "01 06 00 07 00 10 | 01 06 00 07 00 10"};
        // Two modules at one address that give the same answer: it arrives whole.
        QTest::newRow("a duplicate's equal replies pass")
            << args("--duplicate 1") << 9600
            << QStringList{"01 03 00 07 00 01 | 01 03 02 00 00",
                           "01 06 00 07 00 11 | 01 06 00 07 00 11",
                           "01 03 00 07 00 01 | 01 03 02 00 11"};
    }

    void exchanges() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, rate);
        QFETCH(QStringList, steps);

        PtyModule module;
        QVERIFY2(module.start(simArgs), qPrintable(module.errorString()));
        Client client;
        // The client's path exists only once the module has been started, so it is opened second.
        QVERIFY(client.open(module.appEnd(), rate));
        for (const QString& step : steps) {
            // Each step needs its '|', even when no reply is expected, because parts[1] is read
            // without a check.
            const QStringList parts = step.split(QLatin1Char('|'));
            if (parts[1].trimmed().isEmpty()) {
                client.send(hex(parts[0]));
            } else {
                // EXCHANGE is a macro so that a failed check leaves this test itself. Inside a
                // helper function it would only return from the helper, and the remaining steps
                // would run on.
                EXCHANGE(client, parts[0], parts[1]);
            }
        }
        // The module logs each request as it came, CRC included.
        QVERIFY(module.moduleLog().contains(
            hexText(codec::appendCRC(hex(steps.last().section('|', 0, 0))))));
    }

    // Every profile is a formula of the time since the start: the README's figures, by hand.
    void profilesArePredictable_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("reg");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("tenths");
        // The ramp goes 3.0 degrees either side of the set value in 240 s, 0.5 tenths a second.
        // CH1 runs 80 s ahead, so at 0 s it has passed its top by 20 s: 200 + 30 - 10 = 220. CH2
        // runs 160 s ahead: 261 + 30 - 50 = 241.
        const QStringList ramp = args("--profile ramp --ch1 20 --ch2 26.1 --module-temp 24.5");
        QTest::newRow("ramp, module starts at its set value") << ramp << kModuleTemp << 0.0 << 245;
        QTest::newRow("ramp, module rising") << ramp << kModuleTemp << 30.0 << 260;
        QTest::newRow("ramp, module at its top") << ramp << kModuleTemp << 60.0 << 275;
        QTest::newRow("ramp, module at its bottom") << ramp << kModuleTemp << 180.0 << 215;
        QTest::newRow("ramp, CH1 a third on") << ramp << kCh1 << 0.0 << 220;
        QTest::newRow("ramp, CH1 falling") << ramp << kCh1 << 20.0 << 210;
        QTest::newRow("ramp, CH2 two thirds on") << ramp << kCh2 << 0.0 << 241;
        QTest::newRow("ramp, a period later") << ramp << kCh1 << 240.0 << 220;
        // The step goes 5.0 degrees up for 60 s and back for 60 s, with a time constant of 5 s.
        // After 5 s the module reads 295 - 50/e = 276.6, rounded to 277; 5 s into the way down it
        // reads 245 + 50/e = 263.4, so 263.
        const QStringList step = args("--profile step --ch1 20 --ch2 26.1 --module-temp 24.5");
        QTest::newRow("step, one time constant up") << step << kModuleTemp << 5.0 << 277;
        QTest::newRow("step, settled up") << step << kModuleTemp << 59.0 << 295;
        QTest::newRow("step, one time constant down") << step << kModuleTemp << 65.0 << 263;
        QTest::newRow("step, CH1 settled up") << step << kCh1 << 0.0 << 250;
        QTest::newRow("step, CH2 nearly down") << step << kCh2 << 0.0 << 262;
        QTest::newRow("hold") << args("--hold --profile hold --ch1 20") << kCh1 << 1000.0 << 200;
        // Without the later --hold, CH1 would read 210 at 20 s, as in the ramp row above.
        QTest::newRow("the last choice wins")
            << args("--profile ramp --hold --ch1 20") << kCh1 << 20.0 << 200;
        // No options at all: drift is the default profile, and at this instant it stands 0.2 above
        // 24.5.
        QTest::newRow("drift, module at its crest") << QStringList{} << kModuleTemp << 15.0 << 247;
        // The error value is not moved by the profile, or it would no longer be recognised as an
        // error.
        QTest::newRow("open channel stays an error")
            << args("--profile step --open-channel 2") << kCh2 << 5.0 << -2048;
    }
    void profilesArePredictable() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, reg);
        QFETCH(double, seconds);
        QFETCH(int, tenths);
        // An arbitrary fixed instant. The real clock is not consulted, so the row at 1000 s
        // finishes at once and rounding does not depend on the machine's speed.
        const auto boot = tm48sim::Clock::time_point{} + std::chrono::hours(1);
        auto module = moduleFor(simArgs, boot);
        // Must come before the dereference below: options that fail to parse yield no module.
        QVERIFY(module);
        QCOMPARE(readAt(*module, boot, reg, seconds), tenths);
    }

    void noiseIsBoundedAndRepeatableBySeed() {
        const auto boot = tm48sim::Clock::time_point{};
        auto first = moduleFor(args("--profile noise --seed 7 --ch1 20"), boot);
        auto again = moduleFor(args("--profile noise --seed 7 --ch1 20"), boot);
        auto other = moduleFor(args("--profile noise --seed 8 --ch1 20"), boot);
        QVERIFY(first && again && other);
        // 2000 slots stand for 200 simulated seconds, enough for both extremes to turn up below.
        constexpr int kSlots = 2000;  // 100 ms each
        int low = INT_MAX, high = INT_MIN, differ = 0, changes = 0;
        long sum = 0;
        int previous = 0;
        for (int i = 0; i < kSlots; ++i) {
            // The middle of a slot, away from its edges where floating-point rounding could pick
            // the neighbour. For i = 3 it is 0.35 s, and the second look at 0.39 s is still in
            // slot 3.
            const double t = i * 0.1 + 0.05;
            const int value = readAt(*first, boot, kCh1, t);
            QCOMPARE(readAt(*again, boot, kCh1, t), value);
            QCOMPARE(readAt(*first, boot, kCh1, t + 0.04), value);  // one value a slot
            if (readAt(*other, boot, kCh1, t) != value) ++differ;
            if (i > 0 && value != previous) ++changes;
            previous = value;
            low = std::min(low, value);
            high = std::max(high, value);
            // Sums the distance from the set value of 200 tenths, so the mean checked below should
            // be near 0.
            sum += value - 200;
        }
        // The noise is 0.5 degrees each way. Equality checks both that it stays within the bounds
        // and that it reaches them.
        QCOMPARE(low, 195);
        QCOMPARE(high, 205);
        QVERIFY(std::abs(double(sum) / kSlots) < 0.5);
        // Two seeds may agree in a slot by chance, since only the values 195 to 205 are possible,
        // so a majority of differences is asked for, not all.
        QVERIFY(differ > kSlots / 2);
        QVERIFY(changes > kSlots / 2);
    }

    // Two modules at one address whose answers differ (their IDs): the line carries both at
    // once, and what arrives fails its CRC.
    void aDuplicatesRepliesCollide() {
        PtyModule module;
        // IDs count up from 256: station 1 has 01 00, station 2 has 01 01 and its duplicate 01 02.
        QVERIFY2(module.start(args("--stations 1,2 --duplicate 2 --id 256")),
                 qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 9600));
        const Bytes first = codec::appendCRC(hex("02 03 02 01 01"));
        const Bytes second = codec::appendCRC(hex("02 03 02 01 02"));
        Bytes collided(first.size());
        // On the collided line a bit reads 1 only where both modules send 1, so the ID's low byte
        // is 01 & 02 = 00. Both replies have the same length, which lets one index serve for both.
        for (std::size_t i = 0; i < first.size(); ++i) collided[i] = first[i] & second[i];
        // Calls exchange() directly because EXCHANGE demands a valid CRC, and here a broken one is
        // the expected result.
        const Bytes got = client.exchange(hex("02 03 00 21 00 01"), int(first.size()));
        QCOMPARE(hexText(got), hexText(collided));
        QVERIFY(!codec::VerifyCRC(got, int(got.size())));
        // The other station answers as ever.
        EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 01 00");
    }

    void badStationOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("range backwards") << args("--stations 3-1");
        QTest::newRow("range overlaps") << args("--stations 1-3,2");
        // 247 is the highest station address Modbus allows, so the range goes wrong only at its
        // last member.
        QTest::newRow("range beyond 247") << args("--stations 240-248");
        QTest::newRow("duplicate of nobody") << args("--stations 1,2 --duplicate 3");
        // Without --stations there is just station 1, so station 2 has no module to duplicate.
        QTest::newRow("duplicate of nobody, one module") << args("--duplicate 2");
        QTest::newRow("reject without a register") << args("--reject 1");
        QTest::newRow("reject of nobody") << args("--reject 2:7");
        // 0x10000 is 65536, one past the largest 16-bit register address.
        QTest::newRow("reject beyond a register") << args("--reject 1:0x10000");
        QTest::newRow("reject of no number") << args("--reject 1:seven");
    }
    void badStationOptionsAreRefused() {
        QFETCH(QStringList, simArgs);
        QVERIFY(!moduleFor(simArgs, tm48sim::Clock::time_point{}));
    }

    void badProfileOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("unknown profile") << args("--profile wobble");
        // Built by hand because args() drops empty parts and would leave --profile without a
        // value.
        QTest::newRow("empty profile") << QStringList{"--profile", ""};
        QTest::newRow("seed not a number") << args("--profile noise --seed x");
        QTest::newRow("negative seed") << args("--profile noise --seed -1");
        // This is 2 to the power 32, one more than an unsigned 32-bit seed can hold.
        QTest::newRow("seed too large") << args("--profile noise --seed 4294967296");
    }
    void badProfileOptionsAreRefused() {
        QFETCH(QStringList, simArgs);
        QVERIFY(!moduleFor(simArgs, tm48sim::Clock::time_point{}));
    }

    void resetWindow_data() {
        QTest::addColumn<QStringList>("windowArgs");
        QTest::addColumn<bool>("resets");

        // The module must start and receive its first request before the default window closes, so
        // this row depends on a reasonably quick start.
        QTest::newRow("right after start, default window") << QStringList{} << true;
        QTest::newRow("inside a long window") << args("--reset-window 60000") << true;
        QTest::newRow("window already closed") << args("--reset-window 0") << false;
    }

    // The reset key is echoed either way; only inside the window does the module go back to
    // 9600 8N1 station 1, at once.
    void resetWindow() {
        QFETCH(QStringList, windowArgs);
        QFETCH(bool, resets);

        PtyModule module;
        QVERIFY2(module.start(args("--address 7 --baud 19200") + windowArgs),
                 qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 19200));
        // The echo still comes from station 7 at 19200, even when the reset follows; the new
        // settings apply only after it.
        EXCHANGE(client, "07 06 01 09 5A A5", "07 06 01 09 5A A5");
        if (resets) {
            // The client has to follow to 9600 first. The reply then shows station 1 and baud code
            // 5.
            QVERIFY(client.setRate(9600));
            EXCHANGE(client, "01 03 00 01 00 03", "01 03 06 00 01 00 00 00 05");
        } else {
            // Outside the window the module keeps its settings: station 7 still answers at 19200,
            // with baud code 6.
            EXCHANGE(client, "07 03 00 01 00 03", "07 03 06 00 07 00 00 00 06");
        }
    }

    // New line settings are stored at once but the line changes only at the restart key.
    void restartAppliesStoredLineSettings() {
        PtyModule module;
        QVERIFY2(module.start(args("--address 7")), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 9600));
        EXCHANGE(client, "07 06 00 01 00 0A", "07 06 00 01 00 0A");
        // Still addressed to station 7: the new address 0A, written just before, is stored but not
        // yet in use.
        EXCHANGE(client, "07 06 00 03 00 06", "07 06 00 03 00 06");
        // The old station at the old rate reports the new values, 10 and code 6, which shows both
        // halves: stored, and not applied.
        EXCHANGE(client, "07 03 00 01 00 03", "07 03 06 00 0A 00 00 00 06");
        // The restart key is answered under the old settings. Only then may the client change its
        // rate.
        EXCHANGE(client, "07 06 00 25 A5 5A", "07 06 00 25 A5 5A");

        QVERIFY(client.setRate(19200));
        client.send(hex("07 03 00 01 00 01"));  // the old station is gone
        EXCHANGE(client, "0A 03 00 01 00 01", "0A 03 02 00 0A");
    }

    // On a pty any rate gets through; the module answers only when both ends agree, as on a
    // real line.
    void silentWhileRatesDiffer() {
        PtyModule module;
        QVERIFY2(module.start(), qPrintable(module.errorString()));
        Client client;
        QVERIFY(client.open(module.appEnd(), 19200));
        client.send(hex("01 03 00 21 00 01"));
        // Waits until the module has seen and dropped the bytes. Changing the rate sooner could
        // let the request be judged at the matching rate and answered.
        QVERIFY(module.waitForLog(QStringLiteral("ignored")));
        QVERIFY(!module.moduleLog().contains(QStringLiteral("01 03 00 21")));

        QVERIFY(client.setRate(9600));
        // 00 F5 is 24.5 exactly. The default profile drifts, so this relies on the read coming
        // soon after the start.
        EXCHANGE(client, "01 03 00 05 00 01", "01 03 02 00 F5");
        QVERIFY(module.moduleLog().contains(QStringLiteral("01 03 00 05 00 01 94 0B")));
    }

    // Unplugging takes both ends away and the module with them; replugging brings the same
    // path back.
    void unplugReplugAndPowerCycle() {
        PtyModule module;
        QVERIFY2(module.start(args("--hold")), qPrintable(module.errorString()));
        {
            Client client;
            QVERIFY(client.open(module.appEnd(), 9600));
            EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 12 34");
            // The pair is cut while the client's port is still open, as when an adapter is pulled
            // out. The block then closes that port before the path is used again.
            module.killSocat();
        }
        // Checked without waiting, so killSocat() may return only when the path is gone and the
        // module has ended.
        QVERIFY(!QFileInfo::exists(module.appEnd()));
        QVERIFY(!module.isModuleRunning());

        QVERIFY2(module.restartSocat(), qPrintable(module.errorString()));
        // A new client is needed: the old one held a pty that no longer exists, even though the
        // new path has the same name.
        Client client;
        QVERIFY(client.open(module.appEnd(), 9600));
        EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 12 34");

        // A power cycle with other options keeps the pair, and the client's port with it.
        QVERIFY2(module.restartModule(args("--hold --id 7")), qPrintable(module.errorString()));
        // Uses the client opened before the power cycle. The new ID, 00 07, shows that the
        // restarted module is answering.
        EXCHANGE(client, "01 03 00 21 00 01", "01 03 02 00 07");
    }

    void mapPortWritesThePortsSection() {
        QTemporaryDir dir;
        // Has to come before the AppSettings below is built, so that the mapping lands in the
        // temporary directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        PtyModule module;
        AppSettings tool(QStringLiteral("tm48sim-test"));
        // The module has not been started: mapping needs only the path of its end, not a running
        // line.
        module.mapPort(tool, 3);
        // Reads through a plain QSettings with the names spelled out, so the check does not depend
        // on AppSettings' own reading. The application name must match the one given above.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TM48"),
                           QStringLiteral("tm48sim-test"));
        QCOMPARE(settings.value("Ports/COM3").toString(), module.appEnd());
        // With the default table off, the tool under test can reach no real serial device, only
        // the simulated one.
        QCOMPARE(settings.value("Ports/Defaults").toString(), QStringLiteral("false"));
    }
};

QTEST_GUILESS_MAIN(tst_Tm48Sim)
#include "tst_Tm48Sim.moc"
