// The command table drives parsing and both help texts: checked in process, nothing sent.
#include <QTest>

#include "CtlCommands.h"
#include "CtlOptions.h"
#include "TestRegistry.h"

using namespace ctl;

class tst_CtlCommands : public QObject {
    Q_OBJECT

private slots:
    // The whole help shows every command of the table, in its order, each on a line of its own.
    void helpListsEveryCommandInOrder() {
        const QString help = helpText();
        qsizetype at = help.indexOf(QLatin1String("\nCommands:\n"));
        QVERIFY(at > 0);
        for (const CtlCommand& command : commands()) {
            const QString line = QStringLiteral("\n  ") + QLatin1String(command.usage);
            const qsizetype found = help.indexOf(line, at);
            QVERIFY2(found > at, command.name);
            at = found;
        }
    }

    // The generated lines keep the layout the help has always had.
    void helpLinesAsBefore() {
        const QString help = helpText();
        QVERIFY(
            help.contains(QLatin1String("  read [WHAT...]         ch1 ch2 module-temp offset1 "
                                        "offset2 sensor station baud stop\n"
                                        "                         parity id (default: all)\n")));
        QVERIFY(help.contains(QLatin1String(
            "  watch [--interval S] [--count N] [--csv FILE]\n"
            "                         ch1, ch2 and module temperature, one line per poll\n")));
        QVERIFY(help.contains(QString::fromUtf8("(X in °C, -12.8..12.7); --no-verify")));
        QVERIFY(help.contains(QLatin1String(
            "  -b, --baud RATE        300 600 1200 2400 4800 9600 19200 38400 56000 57600 "
            "115200\n")));
        QCOMPARE(commandHelpText(QStringLiteral("read")),
                 QStringLiteral("Usage: tm48ctl [OPTIONS] read [WHAT...]\n"
                                "Reads the items, by default all of them: ch1 ch2 module-temp "
                                "offset1 offset2 sensor\nstation baud stop parity id.\n\n"
                                "The options of every command: tm48ctl --help\n"));
        for (const QString& line : help.split('\n')) QVERIFY2(line.size() <= 90, qPrintable(line));
    }

    // An option of one command is refused for every other, naming its command.
    void ownOptionsBelongToTheirCommand() {
        for (const CtlCommand& owner : commands()) {
            for (const QString& option : owner.ownOptions) {
                for (const CtlCommand& other : commands()) {
                    if (&other == &owner) continue;
                    QStringList args{option};
                    if (option != QLatin1String("--no-verify")) args << QStringLiteral("1");
                    args << QLatin1String(other.name);
                    const ParseOutcome outcome = parseArguments(args);
                    QCOMPARE(outcome.kind, ParseOutcome::Kind::Error);
                    QCOMPARE(outcome.error,
                             QStringLiteral("%1: only for the command %2").arg(option, owner.name));
                }
            }
        }
    }

    // A command without arguments refuses one; read and set take theirs through the table.
    void argumentsFollowTheTable() {
        for (const CtlCommand& command : commands()) {
            const ParseOutcome outcome =
                parseArguments({QLatin1String(command.name), QStringLiteral("x")});
            QCOMPARE(outcome.kind, ParseOutcome::Kind::Error);
            if (!command.takeArgs)
                QCOMPARE(outcome.error,
                         QStringLiteral("%1: unexpected argument 'x'").arg(command.name));
        }
        const ParseOutcome read = parseArguments({"read", "ch2", "id"});
        QCOMPARE(read.kind, ParseOutcome::Kind::Run);
        QCOMPARE(read.options.readList.size(), std::size_t(2));
        QCOMPARE(QLatin1String(read.options.readList[1]->name), QLatin1String("id"));
        const ParseOutcome set = parseArguments({"set", "offset1", "-0.5"});
        QCOMPARE(set.kind, ParseOutcome::Kind::Run);
        QVERIFY(set.options.setPlan);
    }
};
static TestRegistration<tst_CtlCommands> registration;

#include "tst_CtlCommands.moc"
