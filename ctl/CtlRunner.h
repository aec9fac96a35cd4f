#pragma once

#include <QJsonObject>
#include <QTextStream>
#include <memory>

#include "CtlOptions.h"
#include "OpenedLine.h"
#include "RtuTransport.h"
#include "TransportLink.h"

class SerialLine;

namespace ctl {

class WatchRecorder;

// Whether a reply shows a station there: a reply or the module's own exception, not a
// gateway's word that nobody answered.
bool stationAnswered(const RtuTransport::Result& reply);

// Runs one tm48ctl command on an open line and prints what it found. Results go to `out`,
// messages to `err`; the return value is the exit code.
class CtlRunner {
public:
    CtlRunner(const CtlOptions& options, QTextStream& out, QTextStream& err);
    ~CtlRunner();

    // Runs the command of the options.
    int run();

    // The commands, which the command table names.
    int runPorts();
    int runFind();
    int runRead();
    int runSet();
    int runCommand();  // reset and restart: the command's key to its register
    int runWatch();
    int runBus();
    int runServe();  // in CtlServe.cpp
    // In CtlProfileCommands.cpp:
    int runSave();
    int runDiff();
    int runLoad();
    int runReaddress();
    int runInventory();  // in CtlInventory.cpp

private:
    // read and watch over a list of stations: one line or object each (watch: each poll).
    int readEachStation();
    int watchEachStation(WatchRecorder& recorder, bool recordsOnStdout);  // in CtlWatch.cpp
    // One station of load; `record` gets what the commissioning log keeps of it, or stays
    // empty when nothing is to be kept (a dry run, a refusal before any write). `moved`: the
    // module was restarted at other settings, and the line followed it.
    int loadStation(procedure::TransportLink& link, std::uint8_t station, QJsonObject& record,
                    bool& moved);
    // Closes the line and opens it again at other settings (after a restart), as this runner.
    std::optional<int> reopenLine(const CtlOptions& settings, bool everyStation = false);
    // Closes the line and opens it again with `to`'s rate, stop bits and parity (the module's
    // codes), keeping what `to` leaves out; the transport there, none when it did not open.
    RtuTransport* relink(const procedure::LineSettings& to);
    // The hooks that let a procedure run on the open line reopen it.
    procedure::TransportLink::Hooks linkHooks();
    // The open line's transport.
    RtuTransport& transport();
    // Tells why a procedure's step got `failure` instead of its answer; the exit code.
    int failWith(const QString& what, std::uint8_t station, const procedure::Failure& failure);
    // Appends a record to the commissioning log; tells on failure, the record included.
    bool appendToLog(const QJsonObject& record);
    // Refuses before any write when the log cannot take a record; the exit code then.
    std::optional<int> checkLog();
    // The open line's transport.
    RtuTransport& transport() const;
    // The name of the open line's port ("COM3", a path, a URL).
    QString portName() const;
    // Whether the line is a network port, whose server runs the serial line at its own settings.
    bool lineIsNetwork() const;
    QString logPath() const;

    int finishWatch(WatchRecorder& recorder, bool anyReply);

    // One station, or every station in turn (bus): then each request carries its own station
    // and the wait follows the rate.
    enum class LineUse { OneStation, EveryStation };
    // Opens the port of the options; the exit code on failure.
    // `tell`: say why on failure (not while a lost line is tried again).
    // `at`: the rate, parity and stop bits to open at instead of the options'.
    std::optional<int> openLine(int timeoutMs, LineUse use = LineUse::OneStation, bool tell = true,
                                const OpenedLine::Settings* at = nullptr);
    // Tries the lost line again every kReconnectMs until it opens; false when stopped first.
    bool reconnect(const QString& reason);
    // The reply wait of bus at this rate.
    int busWaitMs(qint32 rate, bool network) const;
    // Sends one request frame and waits for its reply; the exit code on failure, after telling.
    std::optional<int> exchange(const Bytes& frame, const QString& what,
                                RtuTransport::Result& result, bool quiet = false);
    // Sends a station 0 write, which no module answers; the exit code on failure.
    std::optional<int> broadcast(const Bytes& frame, const QString& what);
    int reportSent(const QString& what);
    // Reads one item into the result and prints it; the exit code on failure.
    std::optional<int> readItem(const ReadItem& item);
    void printItem(const QString& name, const ShownValue& value);
    void printJson(const QJsonObject& object);
    // Tells what went wrong on standard error and, with --json, as one object on standard
    // output: what was found so far, `error` (a stable word), `message` and `exception`.
    struct Failure {
        QString word;  // empty: the word of the exit code
        std::optional<std::uint8_t> exception;
    };
    int fail(int code, const QString& message, const Failure& failure = {});

    const CtlOptions& options_;
    QJsonObject result_;  // the --json object of read, set, reset and restart
    QTextStream& out_;
    QTextStream& err_;
    struct Line;
    std::unique_ptr<Line> line_;
    // The exit code of the last reopen that failed, after telling.
    int relinkCode_ = 0;
    // What fail() told last, for the commissioning log's record.
    QString lastMessage_;
};

}  // namespace ctl
