// The command table drives parsing and both help texts: checked in process, nothing sent.
#include <QTest>

#include "CtlCommands.h"
#include "CtlOptions.h"
#include "HexText.h"
#include "ModuleItems.h"
#include "TestRegistry.h"

using namespace ctl;

// Calls the command table, the help text, the argument parser and the set planner directly,
// without a port or a child process. Tests that loop over commands() cover a new table row by
// themselves, while the literal texts pin wording and layout that people and scripts read. A
// method ending in _data fills the rows for the test of the same name, which Qt Test then runs
// once per row, with QFETCH picking up the columns by name.
class tst_CtlCommands : public QObject {
    Q_OBJECT

private slots:
    // The whole help shows every command of the table, in its order, each on a line of its own.
    void helpListsEveryCommandInOrder() {
        const QString help = helpText();
        // The search starts at this heading, so a usage text that also occurs earlier in the help
        // cannot satisfy the loop.
        qsizetype at = help.indexOf(QLatin1String("\nCommands:\n"));
        QVERIFY(at > 0);
        for (const CtlCommand& command : commands()) {
            // The newline and the two spaces tie the usage to the start of a line; the same words
            // inside a description do not count.
            const QString line = QStringLiteral("\n  ") + QLatin1String(command.usage);
            const qsizetype found = help.indexOf(line, at);
            // Strictly greater does two jobs: a missing or misplaced command gives -1, and two
            // rows with the same usage would find the same spot twice and fail.
            QVERIFY2(found > at, command.name);
            at = found;
        }
    }

    // The generated lines keep the layout the help has always had.
    void helpLinesAsBefore() {
        const QString help = helpText();
        // One literal spans the wrapped line, so the break and the description column are both
        // checked: text starts after 25 characters on either line.
        QVERIFY(
            help.contains(QLatin1String("  read [WHAT...]         ch1 ch2 module-temp offset1 "
                                        "offset2 sensor station baud stop\n"
                                        "                         parity id (default: all)\n")));
        // This usage is wider than the description column, so its description begins on the next
        // line.
        QVERIFY(help.contains(QLatin1String(
            "  watch [--interval S] [--count N] [--format F] [--output FILE]\n"
            "                         ch1, ch2 and module temperature, one line per poll;\n"
            "                         F is csv, json (JSON Lines) or influx (InfluxDB line "
            "protocol)\n")));
        // The degree sign is two bytes in UTF-8; QLatin1String would turn them into two characters
        // and never match.
        QVERIFY(help.contains(QString::fromUtf8("(X in °C, -12.8..12.7); --no-verify")));
        QVERIFY(help.contains(QLatin1String(
            "  -b, --baud RATE        300 600 1200 2400 4800 9600 19200 38400 56000 57600 "
            "115200\n")));
        QCOMPARE(commandHelpText(QStringLiteral("read")),
                 QStringLiteral("Usage: tm48ctl [OPTIONS] read [WHAT...]\n"
                                "Reads the items, by default all of them: ch1 ch2 module-temp "
                                "offset1 offset2 sensor\nstation baud stop parity id.\n\n"
                                "The options of every command: tm48ctl --help\n"));
        // The limit counts characters with their indentation, and a failure prints the line that
        // is too long.
        for (const QString& line : help.split('\n')) QVERIFY2(line.size() <= 90, qPrintable(line));
    }

    // An option of some commands is refused for every other, naming the commands that take it.
    void ownOptionsBelongToTheirCommand() {
        // Options that stand alone. Each other option gets a value below, "1" unless kValues has
        // one for it, because a missing value would be a different mistake from the one tested.
        static const QStringList kFlags{"--no-verify", "--dry-run", "--yes"};
        static const QMap<QString, QString> kValues{{"--rates", "9600"}};
        for (const CtlCommand& owner : commands()) {
            for (const QString& option : owner.ownOptions) {
                // The owners are collected from the whole table because several commands can share
                // an option; their table order is also the order in the message.
                QStringList owners;
                for (const CtlCommand& command : commands())
                    if (command.ownOptions.contains(option)) owners << QLatin1String(command.name);
                for (const CtlCommand& other : commands()) {
                    if (owners.contains(QLatin1String(other.name))) continue;
                    // The option stands before the command name, so the refusal must not depend on
                    // the command having come first.
                    QStringList args{option};
                    if (!kFlags.contains(option)) args << kValues.value(option, "1");
                    args << QLatin1String(other.name);
                    const ParseOutcome outcome = parseArguments(args);
                    QCOMPARE(outcome.kind, ParseOutcome::Kind::Error);
                    // One owner gives for example "--count: only for the command watch"; with
                    // several, %2 becomes "s" and the names are joined by commas.
                    QCOMPARE(outcome.error,
                             QStringLiteral("%1: only for the command%2 %3")
                                 .arg(option, owners.size() > 1 ? "s" : "", owners.join(", ")));
                }
            }
        }
    }

    // A command without arguments refuses one; read and set take theirs through the table.
    void argumentsFollowTheTable() {
        for (const CtlCommand& command : commands()) {
            // Any name will do for the file save writes; it refuses none or two.
            if (command.name == QLatin1String("save")) {
                QCOMPARE(parseArguments({"save"}).error,
                         QStringLiteral("save: takes one FILE, got 0"));
                QCOMPARE(parseArguments({"save", "x", "y"}).error,
                         QStringLiteral("save: takes one FILE, got 2"));
                // The general check below expects an error for the argument x, which save would
                // accept as a file name.
                continue;
            }
            const ParseOutcome outcome =
                parseArguments({QLatin1String(command.name), QStringLiteral("x")});
            QCOMPARE(outcome.kind, ParseOutcome::Kind::Error);
            // Commands that take arguments refuse x in their own words, so for them just the error
            // kind is checked.
            if (!command.takeArgs)
                QCOMPARE(outcome.error,
                         QStringLiteral("%1: unexpected argument 'x'").arg(command.name));
        }
        const ParseOutcome read = parseArguments({"read", "ch2", "id"});
        QCOMPARE(read.kind, ParseOutcome::Kind::Run);
        // The literal is converted because QCOMPARE wants the same type on both sides.
        QCOMPARE(read.options.readList.size(), std::size_t(2));
        QCOMPARE(QLatin1String(read.options.readList[1]->name), QLatin1String("id"));
        // The value begins with a dash and must still be taken as a number, not as an unknown
        // option.
        const ParseOutcome set = parseArguments({"set", "offset1", "-0.5"});
        QCOMPARE(set.kind, ParseOutcome::Kind::Run);
        QVERIFY(set.options.setPlan);
    }

    // Every refusal of `set` word for word, as scripts and users have read it so far.
    void setRefusalsWordForWord_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("message");
        // These lists are part of the messages, so adding or reordering an item, rate or sensor in
        // the program means changing them here too.
        const QString items = "station baud sensor stop parity offset1 offset2 offsets";
        const QString rates = "300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200";
        const QString sensors = "PT100 PT1000 K J R S T E B N RES";
        const QString offsets = "is not a temperature in °C from -12.8 to 12.7 in tenths";
        auto row = [](const char* name, const QString& args, const QString& message) {
            QTest::newRow(name) << args << message;
        };
        row("nothing", "", "set: WHAT is missing; one of " + items);
        row("unknown item", "colour red", "set: 'colour' is not one of " + items);
        row("read-only item", "ch1 5", "set: 'ch1' is not one of " + items);
        row("no value", "sensor", "set sensor: takes 1 value, got 0");
        row("two values", "sensor K J", "set sensor: takes 1 value, got 2");
        row("one of two", "offsets 1", "set offsets: takes 2 values, got 1");
        row("station 0", "station 0", "set station: '0' is not a station from 1 to 247");
        row("station 248", "station 248", "set station: '248' is not a station from 1 to 247");
        row("station text", "station five", "set station: 'five' is not a station from 1 to 247");
        row("station fraction", "station 1.5", "set station: '1.5' is not a station from 1 to 247");
        row("unusable rate", "baud 43000", "set baud: '43000' is not one of " + rates);
        row("odd rate", "baud 12345", "set baud: '12345' is not one of " + rates);
        row("rate text", "baud fast", "set baud: 'fast' is not one of " + rates);
        row("sensor", "sensor PT99", "set sensor: 'PT99' is not one of " + sensors);
        row("stop", "stop 3", "set stop: '3' is not one of 1 1.5 2");
        // Stop bits are matched as listed text, not as a number: 1.0 is refused although 1 is
        // accepted. Rates differ, see the row "rate with a zero" in setPlans_data.
        row("stop as listed", "stop 1.0", "set stop: '1.0' is not one of 1 1.5 2");
        row("parity", "parity mark", "set parity: 'mark' is not one of none odd even");
        // Offsets count in tenths from -128 to 127, so 12.8 (128) and -12.9 (-129) are the first
        // values outside on each side.
        row("offset high", "offset1 12.8", "set offset1: '12.8' " + offsets);
        row("offset low", "offset2 -12.9", "set offset2: '-12.9' " + offsets);
        row("offset between tenths", "offset1 0.05", "set offset1: '0.05' " + offsets);
        row("offset text", "offset1 warm", "set offset1: 'warm' " + offsets);
        row("offsets X", "offsets 13 1", "set offsets X: '13' " + offsets);
        row("offsets Y", "offsets 1 13", "set offsets Y: '13' " + offsets);
    }
    void setRefusalsWordForWord() {
        QFETCH(QString, args);
        QFETCH(QString, message);
        // SkipEmptyParts turns the empty text of the row "nothing" into an empty list; a plain
        // split would give one empty argument and another message.
        const SetParse parsed = planSet(1, args.split(' ', Qt::SkipEmptyParts));
        QVERIFY(!parsed.plan);
        QCOMPARE(parsed.error, message);
    }

    // What `set` takes, and the frame and read-back it plans for it.
    void setPlans_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("lineSetting");
        QTest::newRow("station") << "station 247"
                                 << "01 06 00 01 00 F7 99 8C" << true;
        // The code is not the position in the rate list of the messages: 115200 is eleventh there,
        // index 10, but is sent as 0B.
        QTest::newRow("rate") << "baud 115200"
                              << "01 06 00 03 00 0B 38 0D" << true;
        QTest::newRow("rate with a zero") << "baud 09600"
                                          << "01 06 00 03 00 05 B9 C9" << true;
        QTest::newRow("sensor lower case") << "sensor res"
                                           << "01 06 00 07 00 1E B8 03" << false;
        QTest::newRow("stop") << "stop 2"
                              << "01 06 00 08 00 02 89 C9" << true;
        QTest::newRow("parity") << "parity EVEN"
                                << "01 06 00 09 00 02 D8 09" << true;
        // -0.5 is -5 tenths, sent as 16-bit two's complement: 65536 - 5 = 65531 = FFFB.
        QTest::newRow("offset") << "offset1 -0.5"
                                << "01 06 01 F4 FF FB C9 B7" << false;
        QTest::newRow("offset 2") << "offset2 1.5"
                                  << "01 06 01 F5 00 0F D8 00" << false;
        // Both offsets travel in one function 10 frame: start 01F4, 2 registers, 4 bytes, then 10
        // tenths (000A) and -5 tenths (FFFB).
        QTest::newRow("offsets") << "offsets 1 -0.5"
                                 << "01 10 01 F4 00 02 04 00 0A FF FB D0 F9" << false;
    }
    void setPlans() {
        QFETCH(QString, args);
        QFETCH(QString, frame);
        QFETCH(bool, lineSetting);
        const SetParse parsed = planSet(1, args.split(' ', Qt::SkipEmptyParts));
        // This must come before the lines that dereference the plan; on failure it leaves the test
        // and shows the parser's message.
        QVERIFY2(parsed.plan, qPrintable(parsed.error));
        QCOMPARE(QString::fromStdString(codec::BytesToHex(parsed.plan->request)), frame);
        QCOMPARE(parsed.plan->lineSetting, lineSetting);
        // Each item to read back needs its expected value, so the two lists must have the same
        // length.
        QCOMPARE(parsed.plan->verifyItems.size(), parsed.plan->expected.size());
    }
};
static TestRegistration<tst_CtlCommands> registration;

#include "tst_CtlCommands.moc"
