// tm48ctl against a line that misbehaves: a peer on 127.0.0.1 that answers late, sends noise,
// echoes, floods, drips, resets or closes, answers as another station, or is a gateway that
// answers absent stations with an exception. Nothing wrong is ever printed as a value, and
// each run ends in its own time.
#include <signal.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

#include "CtlProcess.h"
#include "LinePeer.h"
#include "TestRegistry.h"

namespace {

// An upper bound on waiting, so that a hung program fails the test instead of blocking it. Where
// promptness matters the elapsed time is checked apart from this, against kStopLimitMs.
constexpr int kRunLimitMs = 10000;
// The program ends within 200 ms of a signal; the rest is for a busy test machine.
constexpr int kStopLimitMs = 500;

// The faults come back by value, so a test may change fields of its own copy, such as station or
// floodBytes, as long as it does so before start().
LinePeer::Faults faultsNamed(const QString& name) {
    return LinePeer::preset(name);
}

}  // namespace

// Each test builds its own peer and its own CtlProcess, so no row depends on an earlier one. The
// order is the same throughout: the peer is started with its faults, the program is then pointed
// at peer.entry(), and the test judges exit code, output and, in places, the time taken.
// peer.requests() tells how far the program has got while it is still running, or whether it sent
// anything at all.
class tst_HostileLine : public QObject {
    Q_OBJECT
private slots:
    // One row for each fault: the exit code, the whole standard output, a word of the message,
    // and how long the run may take at most.
    void endsRightAndInTime_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("portSuffix");
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errWord");
        QTest::addColumn<int>("maxMs");
        // The run fails as a whole, yet the value read before the failure stays printed: ch1 is
        // expected on standard output together with exit code 1.
        QTest::newRow("a late answer is never the next item's")
            << "late"
            << ""
            << "-t 500 -r 1 read ch1 ch2" << 1 << "ch1 14.0 °C\n"
            << "late answer" << 5000;
        // Bytes keep arriving here, so a wait that began anew with each byte would not end. No -t
        // is given, which puts the program's own default time-out under the 3000 ms limit.
        QTest::newRow("a flood keeps the time-out") << "flood"
                                                    << ""
                                                    << "read ch1" << 1 << ""
                                                    << "only bad frames" << 3000;
        QTest::newRow("two noise bytes before the answer") << "noise before"
                                                           << ""
                                                           << "read ch1" << 0 << "ch1 14.0 °C\n"
                                                           << "" << 3000;
        // A reader that took the claimed length at its word would swallow the real answer while
        // waiting for the 255 bytes. Reading two channels also shows that nothing left from the
        // first exchange spoils the second.
        QTest::newRow("a false start claiming 255 bytes before the answer")
            << "false start before"
            << ""
            << "read ch1 ch2" << 0 << "ch1 14.0 °C\nch2 14.1 °C\n"
            << "" << 3000;
        // The second channel is the point of this row: noise trailing ch1's answer may still be
        // waiting to be read when ch2 is asked.
        QTest::newRow("noise after each answer")
            << "noise after"
            << ""
            << "read ch1 ch2" << 0 << "ch1 14.0 °C\nch2 14.1 °C\n"
            << "" << 3000;
        QTest::newRow("an echo alone is not an answer") << "echo only"
                                                        << ""
                                                        << "read ch2" << 1 << ""
                                                        << "local echo" << 3000;
        // The values are right even without the flag, but standard error has to mention the echo.
        // The next row gives --echo and expects the same values.
        QTest::newRow("an echo and the answer, without --echo")
            << "echo"
            << ""
            << "read ch1 ch2" << 0 << "ch1 14.0 °C\nch2 14.1 °C\n"
            << "local echo" << 3000;
        QTest::newRow("an echo and the answer, with --echo")
            << "echo"
            << ""
            << "--echo read ch1 ch2" << 0 << "ch1 14.0 °C\nch2 14.1 °C\n"
            << "" << 3000;
        // Modbus answers a write of a single register with a copy of the request, so for such a
        // write an echo cannot be told from a reply by its content. With --echo the first copy has
        // to count as the echo, and silence after it as no reply.
        QTest::newRow("an echo alone, with --echo, is no reply to a write")
            << "echo only"
            << ""
            << "--echo -t 300 reset" << 1 << ""
            << "no reply" << 3000;
        QTest::newRow("an answer dripped byte by byte") << "drip"
                                                        << ""
                                                        << "read ch1" << 0 << "ch1 14.0 °C\n"
                                                        << "" << 3000;
        // One time-out of 10000 ms is already far longer than the 1500 ms allowed, so the row
        // passes only if the loss itself ends the wait and the three retries are not sat through.
        QTest::newRow("a reset connection ends the wait at once")
            << "reset"
            << ""
            << "-t 10000 -r 3 read ch1" << 3 << ""
            << "was lost" << 1500;
        QTest::newRow("a closed connection ends the wait at once")
            << "close"
            << ""
            << "-t 10000 -r 3 read ch1" << 3 << ""
            << "was lost" << 1500;
        QTest::newRow("another station's frame") << "other station"
                                                 << ""
                                                 << "-t 300 read ch1" << 1 << ""
                                                 << "only bad frames" << 3000;
        // For the bus rows the empty output column is not compared. The test body asks for exactly
        // one station line instead, so an exception counted as a station would show up as an extra
        // line.
        QTest::newRow("a gateway's 0B is no station") << "gateway 0B"
                                                      << ""
                                                      << "bus --to 4" << 0 << ""
                                                      << "" << 5000;
        QTest::newRow("a gateway's 0A is no station") << "gateway 0A"
                                                      << ""
                                                      << "bus --to 4" << 0 << ""
                                                      << "" << 5000;
        // If the unit in the entry overrode the station being asked, stations 1, 2 and 3 would all
        // be answered by the module at 1 and three lines would come out instead of one.
        QTest::newRow("bus asks each station, whatever ?unit= says")
            << "gateway 0B"
            << "?unit=1"
            << "--json bus --to 3" << 0 << ""
            << "" << 5000;
        // Unlike the plain late row, not even ch1 is printed here: standard output must stay
        // empty.
        QTest::newRow("a gateway's late answer is not the next one's")
            << "gateway late"
            << ""
            << "-t 500 -r 1 read ch1 ch2" << 1 << ""
            << "only bad frames" << 5000;
        QTest::newRow("a gateway's frame of another transaction is a bad frame")
            << "gateway foreign id"
            << ""
            << "-t 300 read ch1" << 1 << ""
            << "only bad frames" << 3000;
    }
    void endsRightAndInTime() {
        QFETCH(QString, fault);
        QFETCH(QString, portSuffix);
        QFETCH(QString, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, errWord);
        QFETCH(int, maxMs);
        LinePeer peer;
        QVERIFY(peer.start(faultsNamed(fault)));
        CtlProcess ctl;
        QElapsedTimer elapsed;
        // The clock starts before the program is launched, so maxMs has to cover process start-up
        // as well as the exchange on the line.
        elapsed.start();
        // The suffix is joined to the entry to form a single argument, while args is cut at
        // spaces, so no argument in a row can itself contain a space.
        const auto run = ctl.run(QStringList{"-p", peer.entry() + portSuffix} +
                                 args.split(' ', Qt::SkipEmptyParts));
        const qint64 tookMs = elapsed.elapsed();
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
        if (args.contains(QLatin1String("bus"))) {
            // Only the module's own station, once.
            const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
            // This comes before front() because a failed QCOMPARE leaves the function, which keeps
            // an empty list from being read.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.front().contains(QLatin1String("station")) &&
                         lines.front().contains(QLatin1String("1")),
                     qPrintable(run.out));
        } else {
            QCOMPARE(run.out, out);
        }
        // An empty word means that standard error is not looked at, not that it must be empty.
        if (!errWord.isEmpty()) QVERIFY2(run.err.contains(errWord), qPrintable(run.err));
        QVERIFY2(tookMs <= maxMs, qPrintable(QString::number(tookMs)));
    }

    // Ctrl+C or SIGTERM ends a command in the middle of its wait, at once, and bus says where
    // it stopped.
    void signalEndsTheWaitAtOnce_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("errWord");
        // Left alone, this read would wait 10000 ms for its first try, so ending within
        // kStopLimitMs can only come from the signal.
        QTest::newRow("SIGTERM, read") << int(SIGTERM) << "-t 10000 -r 5 read ch1"
                                       << "stopped";
        // Station 1 has been given up after its 2000 ms and station 2 is being waited for when the
        // signal comes, hence "after station 1".
        QTest::newRow("SIGINT, bus") << int(SIGINT) << "-t 2000 bus --to 247"
                                     << "stopped after station 1 of 1..247, 0 found";
    }
    void signalEndsTheWaitAtOnce() {
        QFETCH(int, signal);
        QFETCH(QString, args);
        QFETCH(QString, errWord);
        LinePeer peer;
        // With --echo on the command line the returned request is not taken for an answer, so the
        // program stays in its wait until the signal arrives.
        QVERIFY(peer.start(faultsNamed("echo only")));
        CtlProcess ctl;
        QProcess process;
        ctl.start(process, QStringList{"--echo", "-p", peer.entry()} + args.split(' '));
        // The signal must land in the middle of a wait. One request is enough for read, but bus
        // needs a second, which shows that station 1 is finished.
        QTRY_VERIFY(peer.requests() >= 2 || (peer.requests() == 1 && !args.contains("bus")));
        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(kRunLimitMs));
        const qint64 tookMs = elapsed.elapsed();
        // 130 is the shell's 128 + 2 for SIGINT. The SIGTERM row expects the same code, so a
        // caller cannot tell the two signals apart by it.
        QCOMPARE(process.exitCode(), 130);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(errWord), qPrintable(err));
        QVERIFY2(tookMs < kStopLimitMs, qPrintable(QString::number(tookMs)));
    }

    // A gateway restarted under a running watch: the loss goes to standard error and into a
    // note, the line is tried again, and polling goes on once it is back.
    void watchComesBackAfterALoss() {
        LinePeer peer;
        QVERIFY(peer.start(faultsNamed("module")));
        const QString entry = peer.entry();
        CtlProcess ctl;
        QProcess process;
        ctl.start(process, {"-p", entry, "-t", "300", "watch", "--interval", "0.1"});
        QTRY_VERIFY(peer.requests() >= 4);
        // The port is noted before the stop because the running program knows only the entry it
        // was given, so the new peer has to listen on the same port.
        const std::uint16_t port = peer.port();
        peer.stop();  // the connection goes with the server
        // The pause spans eight polling intervals of 0.1 s, so the program meets the loss while
        // nothing is listening.
        QTest::qWait(800);
        LinePeer::Faults faults = faultsNamed("module");
        QVERIFY(peer.startOn(port, faults));
        // Counted after the restart, so that the four further requests waited for can only come
        // from polling on the new connection.
        const int before = peer.requests();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests() >= before + 4, kRunLimitMs);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(kRunLimitMs));
        // Ctrl+C is the normal way to end a watch, so it exits with 0, where an interrupted read
        // or bus gives 130.
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(out.contains(QLatin1String("(line lost)")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("(line back)")), qPrintable(out));
        QVERIFY2(err.contains(QLatin1String("was lost")) && err.contains(QLatin1String("is back")),
                 qPrintable(err));
        // The last thing printed must be a reading, which shows that values follow the note about
        // the line coming back.
        QVERIFY2(out.trimmed().endsWith(QStringLiteral("°C")), qPrintable(out));
    }

    // Station 0 writes every module and none answers: refused without --broadcast, nothing
    // sent; with it, sent once and done without waiting for a reply.
    void broadcastNeedsItsFlag() {
        LinePeer peer;
        QVERIFY(peer.start(faultsNamed("module")));
        CtlProcess ctl;
        const auto refused = ctl.run({"-p", peer.entry(), "-a", "0", "set", "station", "7"});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QLatin1String("--broadcast")), qPrintable(refused.err));
        // A request sent by mistake gets time to arrive. Without the pause, a count of 0 could
        // merely mean that the peer had not seen it yet.
        QTest::qWait(100);
        QCOMPARE(peer.requests(), 0);
        const auto sent =
            ctl.run({"-p", peer.entry(), "-a", "0", "--broadcast", "--json", "reset"});
        QCOMPARE(sent.exitCode, 0);
        QVERIFY2(sent.err.contains(QLatin1String("no reply is expected")), qPrintable(sent.err));
        QCOMPARE(QJsonDocument::fromJson(sent.out.toUtf8()).object().value("sent").toString(),
                 QStringLiteral("reset"));
        // The program does not wait for a reply and may exit before the peer has counted the
        // request, so the count is retried rather than read once. The refused run left it at 0, so
        // 1 stands for this run alone.
        QTRY_COMPARE(peer.requests(), 1);
    }

    // With --json every failure is one object: a stable word, the message, and the exception
    // where there is one.
    void jsonFailureIsOneObject_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("error");
        // Two items are asked for, yet the failure must still be a single object and not one for
        // each channel.
        QTest::newRow("no reply") << "echo only"
                                  << "--json --echo -t 300 read ch1 ch2"
                                  << "no-reply";
        QTest::newRow("lost") << "close"
                              << "--json read ch1"
                              << "line-lost";
        QTest::newRow("bad frames") << "other station"
                                    << "--json -t 300 reset"
                                    << "bad-frame";
        QTest::newRow("set") << "echo only"
                             << "--json --echo -t 300 set sensor K"
                             << "no-reply";
        // The range leaves out station 1, where the module answers, so nothing is found and bus
        // fails. The same fault with a range starting at 1 exits with 0.
        QTest::newRow("bus") << "gateway 0B"
                             << "--json bus --from 2 --to 3"
                             << "no-reply";
    }
    void jsonFailureIsOneObject() {
        QFETCH(QString, fault);
        QFETCH(QString, args);
        QFETCH(QString, error);
        LinePeer peer;
        QVERIFY(peer.start(faultsNamed(fault)));
        CtlProcess ctl;
        const auto run = ctl.run(QStringList{"-p", peer.entry()} + args.split(' '));
        // The exit code differs between the rows, so only failure is required here; the stable
        // word in "error" tells the cases apart.
        QVERIFY(run.exitCode != 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QJsonObject object = QJsonDocument::fromJson(lines.front().toUtf8()).object();
        QCOMPARE(object.value("error").toString(), error);
        QVERIFY(!object.value("message").toString().isEmpty());
    }

    // A code the module's list does not have keeps the item's type: null, and the code beside.
    void jsonUnknownCodeIsNull() {
        LinePeer peer;
        QVERIFY(peer.start(faultsNamed("module")));
        CtlProcess ctl;
        const auto run = ctl.run({"-p", peer.entry(), "--json", "read", "baud", "parity"});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // isNull() is false for a key that is absent, since QJsonObject then returns an undefined
        // value. The key must therefore be present and hold null.
        QVERIFY2(object.value("baud").isNull(), qPrintable(run.out));
        QVERIFY2(object.value("baud_error").toString().startsWith(QLatin1String("code ")),
                 qPrintable(run.out));
    }

    // A gateway's exception comes with its code.
    void jsonCarriesTheException() {
        LinePeer peer;
        LinePeer::Faults faults = faultsNamed("gateway 0B");
        // With the module moved to station 9, the read below, which names no station, reaches an
        // absent one and draws the gateway's exception.
        faults.station = 9;
        QVERIFY(peer.start(faults));
        CtlProcess ctl;
        const auto run = ctl.run({"-p", peer.entry(), "--json", "read", "ch1"});
        QCOMPARE(run.exitCode, 4);
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(object.value("error").toString(), QStringLiteral("exception"));
        // The code is a string of two hexadecimal digits, not the number 11.
        QCOMPARE(object.value("exception").toString(), QStringLiteral("0B"));
    }

    // find credits a port only with a whole answer to its probe; noise or an echo is nothing.
    void findTakesOnlyAnAnswer_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("echo") << "echo only" << 1;
        QTest::newRow("noise") << "flood" << 1;
        QTest::newRow("module") << "module" << 0;
    }
    void findTakesOnlyAnAnswer() {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        LinePeer::Faults faults = faultsNamed(fault);
        // Caps the flood at 64 bytes for each probe; a preset with a smaller count, zero included,
        // keeps its own.
        faults.floodBytes = std::min<std::size_t>(faults.floodBytes, 64);
        faults.station = 0;  // the probe's station
        LinePeer peer;
        QVERIFY(peer.start(faults));
        CtlProcess ctl;
        {
            // The inner scope matters: QSettings writes its changes out when it is destroyed, so
            // the file is complete before the program starts.
            QSettings settings(ctl.windowSettingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Ports/COM1"), peer.entry());
            settings.setValue(QStringLiteral("Ports/Defaults"), false);
        }
        // No -p is given, so the peer's entry reaches the program only through the settings file
        // written above.
        const auto run = ctl.run({"find"});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    }
};

static TestRegistration<tst_HostileLine> registration;

#include "tst_HostileLine.moc"
