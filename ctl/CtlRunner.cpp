/*
 * Carries out one parsed command and returns its exit code. Apart from the port list and the
 * module search, commands first call openLine, which fills line_; exchange, transport and
 * linkHooks rely on it and must not run before. Helpers return an empty optional to go on or the
 * code to end with. In JSON mode result_ gathers fields until printJson writes them, and fail adds
 * the error to what was gathered so far. To open the same port again, line_ is reset first,
 * because it holds the port until then.
 */
#include "CtlRunner.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "CodeLists.h"
#include "CtlCommands.h"
#include "ExitCode.h"
#include "HexText.h"
#include "Inventory.h"
#include "InventoryRules.h"
#include "MonotonicClock.h"
#include "OpenedLine.h"
#include "PortAdapters.h"
#include "PortChoice.h"
#include "QtMsTimer.h"
#include "Requests.h"
#include "RoutedSerialLibrary.h"
#include "RtuFrame.h"
#include "SampleCsv.h"
#include "StationPoll.h"
#include "StopSignal.h"
#include "TemperatureSample.h"
#include "TransportLink.h"
#include "WatchRecorder.h"
#include "cAutoComm.h"
#include "cComm.h"

namespace ctl {
namespace {

// The verbose log's labels, in the tool's own language.
const QString kSentLabel = QStringLiteral("sent: ");
const QString kReceivedLabel = QStringLiteral("received: ");
const QString kProgramName = QStringLiteral("tm48ctl: ");
constexpr int kHexWidth = 2;
// How often watch tries a lost line again, as the window does.
constexpr int kReconnectMs = 500;
constexpr int kHexBase = 16;

QString hexText(const Bytes& frame) {
    return QString::fromStdString(codec::BytesToHex(frame));
}

// Two upper-case hex digits, padded with a zero: 2 gives 02 and 11 gives 0B.
QString exceptionText(std::uint8_t code) {
    return QStringLiteral("%1").arg(code, kHexWidth, kHexBase, QLatin1Char('0')).toUpper();
}

// The stable word of --json's `error` for each exit code.
QString errorWord(int code) {
    switch (code) {
        case ExitCode::NoReply:
            return QStringLiteral("no-reply");
        case ExitCode::Usage:
            return QStringLiteral("usage");
        case ExitCode::PortFailed:
            return QStringLiteral("port");
        case ExitCode::Exception:
            return QStringLiteral("exception");
        case ExitCode::Mismatch:
            return QStringLiteral("mismatch");
        case ExitCode::Stopped:
            return QStringLiteral("stopped");
        // Any code without a case ends here. A caller that knows a finer cause puts its own word
        // into Failure, and this function is then not asked.
        default:
            return QStringLiteral("failed");
    }
}

// The registers of a read's reply; the transport takes only replies of the length asked for.
std::vector<std::uint16_t> registerValues(const Bytes& reply) {
    // A frame that yields no registers gives an empty vector. The bus listing tests for that,
    // since its answers may be no reply at all; the others take front() only after exchange has
    // accepted a reply.
    return codec::RtuFrame::registerValues(reply).value_or(std::vector<std::uint16_t>{});
}

bool stderrIsTerminal() {
#ifdef Q_OS_WIN
    constexpr int kStderr = 2;
    // _isatty promises only some nonzero value for a terminal, while isatty below returns exactly
    // 1.
    return ::_isatty(kStderr) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

}  // namespace

// Everything that belongs to one open port. The transport is built on the serial line and the
// clock, so it is declared after them: members are destroyed in reverse order and the transport
// goes first.
struct CtlRunner::Line {
    std::unique_ptr<SerialLine> serial;
    SteadyClock clock;
    std::unique_ptr<RtuTransport> transport;
    QString portName;
    // The wait in force, which the messages name. It differs from askedTimeoutMs when the line is
    // opened for every station and openLine works out its own.
    int timeoutMs = 0;
    bool network = false;  // a tcp:// or modbus-tcp:// port, whose server runs the serial line
    // What it was opened with, for opening it again.
    OpenedLine::Settings settings;
    // Kept as the caller passed it, so that opening again starts from the same request and not
    // from a wait already worked out.
    int askedTimeoutMs = 0;
    LineUse use = LineUse::OneStation;
};

CtlRunner::CtlRunner(const CtlOptions& options, QTextStream& out, QTextStream& err)
    : options_(options), out_(out), err_(err) {}

// Defined here and not in the header because destroying line_ needs the complete type Line.
CtlRunner::~CtlRunner() = default;

// The command table holds pointers to member functions, so a new command needs an entry there and
// a method here, and no change to this function.
int CtlRunner::run() {
    const CtlCommand* command = findCommand(options_.command);
    if (command == nullptr)
        return fail(ExitCode::Usage, QStringLiteral("'%1' is not a command").arg(options_.command));
    return (this->*command->run)();
}

// Returns the code it was given, so a caller can report and return in one statement. The message
// is also kept in lastMessage_, where a load finds the reason for its log record.
int CtlRunner::fail(int code, const QString& message, const Failure& failure) {
    lastMessage_ = message;
    err_ << kProgramName << message << '\n';
    err_.flush();
    if (options_.json) {
        // Works on a copy of result_, so values read before the failure are printed along with the
        // error and result_ itself stays unchanged.
        QJsonObject object = result_;
        object.insert(QStringLiteral("error"),
                      failure.word.isEmpty() ? errorWord(code) : failure.word);
        object.insert(QStringLiteral("message"), message);
        if (failure.exception)
            object.insert(QStringLiteral("exception"), exceptionText(*failure.exception));
        printJson(object);
    }
    return code;
}

// One compact object per line, flushed at once, so a program reading a running watch gets each
// sample as it is taken.
void CtlRunner::printJson(const QJsonObject& object) {
    out_ << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    out_.flush();
}

// Text goes out at once and so stays visible if a later item fails. JSON fields wait in result_
// until printJson or fail writes them.
void CtlRunner::printItem(const QString& name, const ShownValue& value) {
    if (options_.json) {
        result_.insert(jsonKey(name), value.json);
        if (!value.error.isEmpty()) result_.insert(jsonKey(name) + "_error", value.error);
    } else {
        out_ << name << ' ' << value.text << '\n';
        out_.flush();
    }
}

// The wait per station on a line opened for every station. A timeout given on the command line is
// taken as it is; otherwise it follows from the rate and busWaitMs, with rate 0 for a network
// port.
int CtlRunner::busWaitMs(qint32 rate, bool network) const {
    if (options_.timeoutGiven) return options_.timeoutMs;
    // A network port adds its own round trip to the margin.
    return device::InventoryRules::replyWaitMs(network ? 0 : rate, options_.busWaitMs);
}

// Picks the port, then the settings, opens it and builds the transport. line_ is set only at the
// very end, so a failure at any step leaves no half-open line there. `tell` set to false keeps
// failures quiet, and `at` replaces the rate, parity and stop bits of the options.
std::optional<int> CtlRunner::openLine(int timeoutMs, LineUse use, bool tell,
                                       const OpenedLine::Settings* at) {
    // With `tell` off only the code is returned, so that the repeated tries after a lost line do
    // not print the same message each time.
    const auto refuse = [&](int code, const QString& message) {
        return tell ? fail(code, message) : code;
    };
    // A device path and a rate name all that the line needs: then the window's settings are
    // not read, which spares every such run the settings store's search and parse.
    const bool needsSettings = !options_.port || !options_.baud || isComName(*options_.port);
    // Stays empty for a call such as port /dev/ttyUSB0 with a rate. COM3 with a rate still reads
    // the settings, since the port table says what COM3 is. A missing port or rate forces the
    // reading too, which is what lets *settings be used below without a test.
    std::optional<AppSettings> settings;
    PortTable table;
    if (needsSettings) {
        settings.emplace(windowSettings());
        table = settings->portTable();
    }
    QString portText;
    if (options_.port) {
        portText = *options_.port;
    } else {
        // Without a port on the command line the saved one is used, and a problem with it ends the
        // run before anything is opened.
        const DefaultPort saved = windowDefaultPort(*settings, table);
        if (!saved.error.isEmpty()) return refuse(ExitCode::PortFailed, saved.error);
        portText = saved.text;
    }
    const ResolvedPort port = resolvePort(portText, table);
    if (!port.error.isEmpty()) return refuse(ExitCode::PortFailed, port.error);
    auto line = std::make_unique<Line>();
    line->portName = port.name;
    line->askedTimeoutMs = timeoutMs;
    line->use = use;
    OpenedLine::Settings lineSettings;
    // Settings passed in are complete and come from a line being opened again; the options would
    // bring back the old rate for a module that has just moved.
    if (at) {
        lineSettings = *at;
    } else {
        lineSettings.rate = options_.baud ? *options_.baud : windowDefaultRate(*settings);
        lineSettings.parity = options_.parity;
        lineSettings.stopBits = options_.stopBits;
    }
    // Remembered for relink, which starts from these and changes only what it is told to.
    line->settings = lineSettings;
    QString why;
    std::optional<PortEndpoint> endpoint = PortEndpoint::fromEntry(port.device, &why);
    if (!endpoint)
        return refuse(ExitCode::PortFailed,
                      QStringLiteral("cannot open %1 (%2): %3").arg(port.name, port.device, why));
    if (use == LineUse::EveryStation) {
        // Each request goes to the station it names, whatever unit the port entry gives.
        endpoint->unit.reset();
        timeoutMs = busWaitMs(lineSettings.rate, endpoint->isNetwork());
    }
    // Stored after the adjustment above, so it is the wait the transport really gets.
    line->timeoutMs = timeoutMs;
    line->network = endpoint->isNetwork();
    // The window's [Line] settings stand in for what the command line leaves out, where they
    // are read anyway; a network port has no RS-485 mode for them to ask.
    AppSettings::Line drive{options_.rs485, options_.rs485DelayMs, options_.turnaroundMs};
    // Records who asked for RS-485 mode: if the driver refuses it, a command-line request is an
    // error, while a saved setting gives only a warning.
    bool rs485FromSettings = false;
    if (settings) {
        const AppSettings::Line saved = settings->line();
        // Mode and delay are taken together from the settings, so a saved delay is never mixed
        // with --rs485 from the command line. The turnaround is decided separately below.
        if (!options_.rs485Given && saved.rs485 && !endpoint->isNetwork()) {
            drive.rs485 = true;
            drive.rs485DelayMs = saved.rs485DelayMs;
            rs485FromSettings = true;
        }
        if (!options_.turnaroundGiven) drive.turnaroundMs = saved.turnaroundMs;
    }
    // Only the command line can bring a network port here with RS-485 on, as the saved setting was
    // passed over for network ports above.
    if (endpoint->isNetwork() && drive.rs485)
        return refuse(ExitCode::Usage,
                      QStringLiteral("--rs485: %1 is a network port; its server drives the line")
                          .arg(port.name));
    // The server of a network port owns the line: the rate, parity and stop bits do nothing.
    OpenedLine::Opening opening = OpenedLine::open(*endpoint, lineSettings);
    if (!opening.line) {
        if (endpoint->isNetwork())
            return refuse(ExitCode::PortFailed, QStringLiteral("cannot open %1 (%2): %3")
                                                    .arg(port.name, port.device, opening.error));
        return refuse(ExitCode::PortFailed, QStringLiteral("cannot open %1 (%2) at %3 bit/s: %4")
                                                .arg(port.name, port.device)
                                                .arg(lineSettings.rate)
                                                .arg(opening.error));
    }
    if (drive.rs485) {
        // The same delay is used before and after sending. A returned text is the error; an empty
        // result means that the mode is on.
        if (const auto error = opening.line->enableRs485(drive.rs485DelayMs, drive.rs485DelayMs)) {
            if (!rs485FromSettings)
                return refuse(
                    ExitCode::PortFailed,
                    QStringLiteral("--rs485: %1 (%2): %3").arg(port.name, port.device, *error));
            // As in the window: the saved setting is told about, and the line works on.
            if (tell) {
                err_ << kProgramName
                     << QStringLiteral("[Line] RS485: %1 (%2): %3; going on without it\n")
                            .arg(port.name, port.device, *error);
                err_.flush();
            }
        }
    }
    // Moved into the Line first, because the transport on the next statement is built on
    // *line->serial.
    line->serial = std::move(opening.line);
    line->transport =
        std::make_unique<RtuTransport>(*line->serial, line->clock, timeoutMs, options_.retries);
    line->transport->setEchoExpected(options_.echo);
    line->transport->setTurnaroundMs(drive.turnaroundMs);
    // Ctrl+C and SIGTERM end any wait within a moment; the port closes as the program ends.
    StopSignal::install();
    // The transport asks this while it waits, which is how a stop shows up as Status::Stopped
    // instead of a timeout.
    line->transport->setStopCheck(&StopSignal::requested);
    if (options_.verbose) {
        line->transport->setFrameObserver([this](bool sent, const Bytes& frame) {
            err_ << (sent ? kSentLabel : kReceivedLabel) << hexText(frame) << '\n';
            err_.flush();
        });
    }
    // Takes the place of any earlier line only after every step has worked.
    line_ = std::move(line);
    return std::nullopt;
}

// Sends one request and waits for its answer. An empty return means that `result` holds a reply;
// whether a write's echo matches the request is left to the caller. With `quiet` on, nothing is
// printed and only the code comes back.
std::optional<int> CtlRunner::exchange(const Bytes& frame, const QString& what,
                                       RtuTransport::Result& result, bool quiet) {
    result = line_->transport->transact(frame);
    const auto tell = [&](int code, const QString& message, const Failure& failure = {}) {
        return quiet ? code : fail(code, message, failure);
    };
    // The first byte of an RTU frame is the station, so the messages name the one this frame was
    // sent to.
    const unsigned station = frame[0];
    // Comes before the status is looked at, so the hint about --echo also appears when a proper
    // answer followed the echo.
    if (result.echoSeen && !quiet) {
        err_ << kProgramName
             << QStringLiteral("%1: the request came back as it was sent: local echo? try --echo\n")
                    .arg(what);
        err_.flush();
    }
    switch (result.status) {
        case RtuTransport::Status::Reply:
            return std::nullopt;
        case RtuTransport::Status::Exception:
            return tell(ExitCode::Exception,
                        QStringLiteral("%1: station %2 answered with exception %3")
                            .arg(what)
                            .arg(station)
                            .arg(exceptionText(result.exceptionCode)),
                        {{}, result.exceptionCode});
        case RtuTransport::Status::LineLost:
            return tell(ExitCode::PortFailed,
                        QStringLiteral("%1: the line %2 was lost: %3")
                            .arg(what, line_->portName, QString::fromStdString(result.lostReason)),
                        {QStringLiteral("line-lost"), {}});
        case RtuTransport::Status::Stopped:
            return tell(ExitCode::Stopped, QStringLiteral("%1: stopped").arg(what),
                        {QStringLiteral("stopped"), {}});
        // Leaves the switch because this status also covers a port that did not take the request;
        // writeFailed below tells the two apart.
        case RtuTransport::Status::NoReply:
            break;
    }
    if (result.writeFailed)
        return tell(ExitCode::PortFailed,
                    QStringLiteral("%1: %2 refused the request").arg(what, line_->portName),
                    {QStringLiteral("write"), {}});
    // The most telling cause wins: echo, then late replies, then bad frames. The text can name
    // more than one: with both an echo and a bad frame the word is "echo" and the message says
    // "only bad frames (CRC, station or function) but the echo of the request".
    const QString word = result.echoSeen          ? QStringLiteral("echo")
                         : result.lateReplies > 0 ? QStringLiteral("late-reply")
                         : result.droppedBadFrame ? QStringLiteral("bad-frame")
                                                  : QStringLiteral("no-reply");
    QString why = result.droppedBadFrame
                      ? QStringLiteral("only bad frames (CRC, station or function)")
                      : QStringLiteral("no reply");
    if (result.echoSeen) why += QStringLiteral(" but the echo of the request");
    if (result.lateReplies > 0)
        why += QStringLiteral(" (%1 late answer(s) to earlier requests dropped: raise -t)")
                   .arg(result.lateReplies);
    return tell(ExitCode::NoReply,
                QStringLiteral("%1: %2 from station %3 on %4 within %5 ms after %6 tries")
                    .arg(what, why)
                    .arg(station)
                    .arg(line_->portName)
                    .arg(line_->timeoutMs)
                    .arg(options_.retries + 1),
                {word, {}});
}

// Nobody answers a request to station 0, so success means only that the frame was sent. The note
// on standard error says so, and nothing here can tell whether a module obeyed.
std::optional<int> CtlRunner::broadcast(const Bytes& frame, const QString& what) {
    const RtuTransport::Result result = line_->transport->send(frame);
    if (result.status == RtuTransport::Status::LineLost)
        return fail(ExitCode::PortFailed,
                    QStringLiteral("%1: the line %2 was lost: %3")
                        .arg(what, line_->portName, QString::fromStdString(result.lostReason)),
                    {QStringLiteral("line-lost"), {}});
    // For a frame sent without waiting, Status::Reply stands for "sent"; anything else but a lost
    // line counts as a refused write.
    if (result.status != RtuTransport::Status::Reply)
        return fail(ExitCode::PortFailed,
                    QStringLiteral("%1: %2 refused the request").arg(what, line_->portName),
                    {QStringLiteral("write"), {}});
    err_ << kProgramName
         << QStringLiteral("%1: sent to station 0, every module on %2; no reply is expected\n")
                .arg(what, line_->portName);
    err_.flush();
    return std::nullopt;
}

// Used for a single station. The item is the first register of the reply; printItem shows it or
// keeps it for the JSON object.
std::optional<int> CtlRunner::readItem(const ReadItem& item) {
    RtuTransport::Result result;
    const QString name = QLatin1String(item.name);
    if (const auto code = exchange(frameOf(*item.row, options_.station), name, result)) return code;
    const auto values = registerValues(result.frame);
    printItem(name, showValue(*item.item, values.front()));
    return std::nullopt;
}

// With one station the first failing item ends the command. What was read before it is already
// printed, or goes out inside the error's JSON object.
int CtlRunner::runRead() {
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    if (options_.stations.size() > 1) return readEachStation();
    for (const ReadItem* item : options_.readList) {
        if (const auto code = readItem(*item)) return *code;
    }
    if (options_.json) printJson(result_);
    return ExitCode::Success;
}

// A station's text line is printed only when all its items were read, and a failure moves on to
// the next station. The first failure sets the exit code: with stations 1, 2 and 3 and only 1
// answering, its line appears and the result is NoReply.
int CtlRunner::readEachStation() {
    int exitCode = ExitCode::Success;
    for (const std::uint8_t station : options_.stations) {
        if (StopSignal::requested())
            return fail(ExitCode::Stopped, QStringLiteral("read: stopped"));
        // Cleared for each station so that no value of the previous one shows up under this
        // number.
        result_ = QJsonObject{{QStringLiteral("station"), station}};
        QStringList shown;
        std::optional<int> failed;
        for (const ReadItem* item : options_.readList) {
            RtuTransport::Result result;
            const QString name = QLatin1String(item->name);
            // Declared outside the inner loop because the code has to outlive the break: it tells
            // the part below whether the station was read to the end.
            failed = exchange(frameOf(*item->row, station), name, result);
            if (failed) break;
            const ShownValue value = showValue(*item->item, registerValues(result.frame).front());
            result_.insert(jsonKey(name), value.json);
            if (!value.error.isEmpty()) result_.insert(jsonKey(name) + "_error", value.error);
            shown << name + ' ' + value.text;
        }
        // A station that does not answer has had its say on standard error (and --json).
        if (failed) {
            if (exitCode == ExitCode::Success) exitCode = *failed;
            continue;
        }
        if (options_.json) {
            printJson(result_);
        } else {
            out_ << QStringLiteral("station %1  ").arg(station) << shown.join(QStringLiteral("  "))
                 << '\n';
            out_.flush();
        }
    }
    return exitCode;
}

// Writes, checks the echo, then reads back what was written. A mistake at any of these ends the
// command with its own message.
int CtlRunner::runSet() {
    const SetPlan& plan = *options_.setPlan;
    const QString what = QStringLiteral("set ") + options_.args.front();
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    // A broadcast gets no echo and cannot be read back, so it ends right after sending, whatever
    // `verify` says.
    if (options_.broadcast) {
        if (const auto code = broadcast(plan.request, what)) return *code;
        return reportSent(what);
    }
    RtuTransport::Result result;
    if (const auto code = exchange(plan.request, what, result)) return *code;
    const Bytes& request = plan.request;
    // A reply has arrived, but it also has to confirm this very write; if it does not, the value
    // counts as not set.
    if (!codec::RtuFrame::answersWrite(request, result.frame))
        return fail(ExitCode::Mismatch,
                    what + QStringLiteral(": the echo %1 differs from the request %2")
                               .arg(hexText(result.frame), hexText(request)));
    // The notice goes to standard error, which keeps standard output to the values. As the new
    // setting waits for a restart, the read-back below still works on the same line and station.
    if (plan.lineSetting)
        err_ << kProgramName
             << QStringLiteral("the new %1 takes effect after `tm48ctl restart`\n")
                    .arg(options_.args.front());
    // verifyItems and expected run in parallel: entry i of one belongs to entry i of the other, so
    // both must have the same length and order.
    for (std::size_t i = 0; i < plan.verifyItems.size(); ++i) {
        const ReadItem& item = *plan.verifyItems[i];
        const QString name = QLatin1String(item.name);
        // Without verifying, the accepted echo is enough, and the value shown is the one from the
        // plan, not one read from the module.
        if (!options_.verify) {
            printItem(name, showValue(*item.item, plan.expected[i]));
            continue;
        }
        RtuTransport::Result readBack;
        if (const auto code = exchange(frameOf(*item.row, options_.station),
                                       what + QStringLiteral(" read-back"), readBack))
            return *code;
        const std::uint16_t got = registerValues(readBack.frame).front();
        printItem(name, showValue(*item.item, got));
        // The value is printed before it is compared, so on a mismatch the output shows what the
        // module really holds.
        if (got != plan.expected[i])
            return fail(ExitCode::Mismatch, QStringLiteral("%1: read back %2, wrote %3")
                                                .arg(what, showValue(*item.item, got).text,
                                                     showValue(*item.item, plan.expected[i]).text));
    }
    if (options_.json) printJson(result_);
    return ExitCode::Success;
}

int CtlRunner::reportSent(const QString& what) {
    if (options_.json) {
        result_.insert(QStringLiteral("sent"), what);
        printJson(result_);
    } else {
        out_ << what << " sent to every station\n";
    }
    return ExitCode::Success;
}

int CtlRunner::runCommand() {
    const QString& name = options_.command;
    const QByteArray item = name.toLatin1();
    // The command's own word is the key of its row in the request table, so every command that
    // runs through here must have a row of that name.
    const device::RequestRow& row = rowOf(item.constData(), device::Operation::Command);
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    const Bytes request = frameOf(row, options_.station);
    if (options_.broadcast) {
        if (const auto code = broadcast(request, name)) return *code;
        return reportSent(name);
    }
    RtuTransport::Result result;
    if (const auto code = exchange(request, name, result)) return *code;
    // Station, function and length match, so only a frame spoilt on the way can differ.
    if (result.frame != request)
        return fail(ExitCode::NoReply,
                    QStringLiteral("%1: the echo %2 differs from the request: a bad frame")
                        .arg(name, hexText(result.frame)),
                    {QStringLiteral("bad-frame"), {}});
    if (options_.json) {
        result_.insert(name, QStringLiteral("done"));
        printJson(result_);
    } else {
        out_ << name << " done\n";
    }
    return ExitCode::Success;
}

// Polls until the count is reached, a stop is asked for or a record cannot be written. A lost line
// does not end it: the poll is still recorded, then the line is tried until it is back.
int CtlRunner::runWatch() {
    WatchRecorder recorder;
    const QString& outputPath = options_.outputPath;
    if (!outputPath.isEmpty()) {
        const QString option = options_.outputOption + QLatin1Char(' ') + outputPath;
        // Looked at before the port is opened and before anything is appended, so records are not
        // added to a file that holds something else. An output path needs a format to go with it,
        // since *options_.format is read here.
        if (const QString why = WatchRecords::foreignFile(*options_.format, outputPath);
            !why.isEmpty())
            return fail(ExitCode::Usage,
                        QStringLiteral("%1: %2; nothing was appended").arg(option, why));
        recorder.recordTo(outputPath, *options_.format);
    }
    // With --format and no file the records take the place of the lines for people.
    const bool recordsOnStdout = options_.format && outputPath.isEmpty();
    if (const auto code = openLine(options_.timeoutMs)) return *code;
    if (options_.stations.size() > 1) return watchEachStation(recorder, recordsOnStdout);
    namespace Note = device::SampleNote;
    // One answered poll in the whole run is enough for Success in the end; NoReply means that none
    // was.
    bool anyReply = false;
    bool lineBack = false;
    // The count goes up in the body, not in the loop head. A poll that lost the line counts as
    // well, because the increment comes before reconnect.
    for (int polls = 0; !options_.count || polls < *options_.count;) {
        const std::int64_t startedMs = line_->clock.nowMs();
        // Made for each poll, as reconnect replaces the transport and an older link would still
        // point at the one that is gone.
        procedure::TransportLink link(*line_->transport);
        procedure::PollOutcome outcome =
            link.run(procedure::pollStation(link, options_.station, QDateTime::currentDateTime()));
        // A poll cut short is no sample: the CSV ends on the last whole one.
        if (outcome.stopped) return finishWatch(recorder, anyReply);
        device::TemperatureSample& sample = outcome.sample;
        // The first sample after a reconnect is marked, with that note ahead of the poll's own.
        // The flag is cleared just below, so later samples do not carry it.
        if (lineBack) {
            QString note;
            Note::append(note, Note::lineBack());
            Note::append(note, sample.note);
            sample.note = note;
        }
        lineBack = false;
        std::optional<QString> lostReason;
        if (outcome.lineLost) lostReason = QString::fromStdString(outcome.lostReason);
        QJsonObject object{{QStringLiteral("time"), device::SampleCsv::timeText(sample.time)}};
        QStringList shown;
        // showPoll stands on the left on purpose: it fills `object` and `shown`, and with anyReply
        // first it would be skipped after the first answer.
        anyReply = showPoll(outcome, object, shown) || anyReply;
        const QByteArray record =
            options_.format
                ? WatchRecords::record(*options_.format, sample, options_.station, line_->portName)
                : QByteArray();
        if (recordsOnStdout) {
            // The header belongs to the first poll only, so a line that was lost and came back
            // does not put a second one into the stream.
            if (polls == 0) out_ << QString::fromUtf8(WatchRecords::streamHeader(*options_.format));
            out_ << QString::fromUtf8(record);
            out_.flush();
        } else if (options_.json) {
            object.insert(QStringLiteral("note"), sample.note);
            printJson(object);
        } else {
            out_ << device::SampleCsv::timeText(sample.time) << "  " << shown.join("  ");
            if (!sample.note.isEmpty()) out_ << "  (" << sample.note << ')';
            out_ << '\n';
            out_.flush();
        }
        if (recorder.isRecording()) {
            // The sample has been shown by now, so a full disk or a similar error loses it from
            // the file but not from the screen. The watch ends instead of going on with gaps.
            if (const auto error = recorder.write(record))
                return fail(
                    ExitCode::PortFailed,
                    QStringLiteral("%1 %2: %3").arg(options_.outputOption, outputPath, *error));
        }
        ++polls;
        // Tested before the lost line is dealt with, so that after the last poll the command ends
        // instead of waiting for a line it no longer needs.
        if (StopSignal::requested() || (options_.count && polls >= *options_.count)) break;
        if (lostReason) {
            // False means that a stop was asked for while waiting; reconnect itself does not give
            // up.
            if (!reconnect(*lostReason)) break;
            lineBack = true;
            continue;  // poll again at once
        }
        // The interval runs from start to start: at 1000 ms, a poll that took 300 ms is followed
        // by a wait of 700 ms. A poll longer than the interval gives a negative rest, which is
        // raised to 0, and the next one starts at once.
        const std::int64_t leftMs = options_.intervalMs - (line_->clock.nowMs() - startedMs);
        if (StopSignal::waitFor(int(std::max<std::int64_t>(leftMs, 0)))) break;
    }
    return finishWatch(recorder, anyReply);
}

bool CtlRunner::reconnect(const QString& reason) {
    // Both are copied first, because the reset below destroys the Line they are stored in.
    const QString portName = line_->portName;
    const int timeoutMs = line_->timeoutMs;
    line_.reset();  // closes the port and lets go of its lock
    err_ << kProgramName
         << QStringLiteral("watch: the line %1 was lost (%2); trying again every %3 ms\n")
                .arg(portName, reason)
                .arg(kReconnectMs);
    err_.flush();
    // waitFor returns true when a stop is asked for, which ends the loop. The wait comes before
    // the first try as well, so the port gets half a second before it is opened again.
    while (!StopSignal::waitFor(kReconnectMs)) {
        // An empty result means that the line is open and line_ is filled again. The last argument
        // keeps failed tries quiet.
        if (!openLine(timeoutMs, LineUse::OneStation, false)) {
            err_ << kProgramName << QStringLiteral("watch: the line %1 is back\n").arg(portName);
            err_.flush();
            return true;
        }
    }
    return false;
}

// Closes the record file and picks the exit code, for a watch that ran to its count as well as for
// one that was stopped.
int CtlRunner::finishWatch(WatchRecorder& recorder, bool anyReply) {
    recorder.close();
    return anyReply ? ExitCode::Success : ExitCode::NoReply;
}

// A gateway answers for a station that is not there with exception 0A (no path) or 0B (the
// target did not answer): neither is a station.
bool stationAnswered(const RtuTransport::Result& reply) {
    constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
    constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
    if (reply.status == RtuTransport::Status::Reply) return true;
    // Any other exception was sent by the module itself, so it proves that one is there: exception
    // 02 counts as an answer, 0B does not.
    return reply.status == RtuTransport::Status::Exception &&
           reply.exceptionCode != kGatewayPathUnavailable &&
           reply.exceptionCode != kGatewayTargetFailed;
}

// Lists the stations that answer in a range. The procedure calls the observer as it goes, so each
// station is printed when it is found and stays on the screen if the search is cut short.
int CtlRunner::runBus() {
    // For every station openLine puts its own result from busWaitMs() in place of the wait passed
    // here.
    if (const auto code = openLine(options_.busWaitMs, LineUse::EveryStation)) return *code;
    // The running count rewrites one screen line. In a file that would be clutter, and with the
    // verbose log the frames would break into it.
    const bool progress = stderrIsTerminal() && !options_.verbose;
    procedure::BusListObserver observer;
    // The carriage return goes back to the start of the line, so each station overwrites the text
    // of the one before.
    observer.asking = [&](std::uint8_t station, int found) {
        if (!progress) return;
        err_ << QStringLiteral("\rstation %1 of %2..%3, %4 found ")
                    .arg(station)
                    .arg(options_.busFrom)
                    .arg(options_.busTo)
                    .arg(found);
        err_.flush();
    };
    observer.found = [&](const procedure::BusStation& found) {
        QJsonObject object{{QStringLiteral("station"), int(found.station)}};
        QString line = QStringLiteral("station %1").arg(found.station);
        // A value that could not be read becomes null, with the reason under the same key plus
        // "_error", so the station is listed and its keys stay the same. A reply without registers
        // is treated as no reply.
        const auto addValue = [&](const char* name, const procedure::Answer& answer) {
            const QString key = QLatin1String(name);
            const std::vector<std::uint16_t> values = registerValues(answer.frame);
            if (answer.is(procedure::Answer::Kind::Reply) && !values.empty()) {
                const ShownValue value = showValue(device::item(name), values.front());
                object.insert(key, value.json);
                line += QStringLiteral("  %1 %2").arg(key, value.text);
            } else {
                const QString why =
                    answer.is(procedure::Answer::Kind::Exception)
                        ? QStringLiteral("exception ") + exceptionText(answer.exceptionCode)
                        : QStringLiteral("no reply");
                object.insert(key, QJsonValue::Null);
                object.insert(key + QStringLiteral("_error"), why);
                line += QStringLiteral("  %1 (%2)").arg(key, why);
            }
        };
        addValue("id", found.id);
        addValue("sensor", found.sensor);
        // Goes back to the start and erases to the end of the line, so the found station is not
        // printed into the rest of the progress text.
        if (progress) err_ << "\r\033[K";
        if (options_.json) {
            printJson(object);
        } else {
            out_ << line << '\n';
            out_.flush();
        }
    };
    procedure::TransportLink::Hooks hooks;
    hooks.stopped = &StopSignal::requested;
    procedure::TransportLink link(transport(), hooks);
    const procedure::BusListResult result = link.run(procedure::listBus(
        link, std::uint8_t(options_.busFrom), std::uint8_t(options_.busTo), std::move(observer)));
    if (progress) {
        err_ << "\r\033[K";
        err_.flush();
    }
    const int found = int(result.found.size());
    // Tested ahead of the stop, so a lost line is reported as such even if Ctrl+C came as well.
    if (result.end.why == procedure::RangeEnd::Why::LineLost)
        return fail(ExitCode::PortFailed,
                    QStringLiteral("bus: the line %1 was lost at station %2: %3")
                        .arg(line_->portName)
                        .arg(result.end.station)
                        .arg(QString::fromStdString(result.end.lostReason)),
                    {QStringLiteral("line-lost"), {}});
    // The last station asked to the end.
    const int last = result.lastAsked != 0 ? result.lastAsked : options_.busFrom - 1;
    // The signal is asked again because it may have come after the last station, when the listing
    // itself ended normally. If nothing was asked yet, `last` is one below the start: a range from
    // 1 reads "after station 0".
    if (result.end.why == procedure::RangeEnd::Why::Stopped || StopSignal::requested())
        return fail(ExitCode::Stopped,
                    QStringLiteral("bus: stopped after station %1 of %2..%3, %4 found")
                        .arg(last)
                        .arg(options_.busFrom)
                        .arg(options_.busTo)
                        .arg(found),
                    {QStringLiteral("stopped"), {}});
    // An empty list counts as a failure, so a script can tell from the exit code whether a module
    // was found.
    if (found == 0)
        return fail(ExitCode::NoReply, QStringLiteral("no station from %1 to %2 answered on %3")
                                           .arg(options_.busFrom)
                                           .arg(last)
                                           .arg(line_->portName));
    return ExitCode::Success;
}

RtuTransport& CtlRunner::transport() const {
    return *line_->transport;
}

int CtlRunner::runPorts() {
    const PortTable table = windowSettings().portTable();
    const PortAdapters adapters = PortAdapters::ofSystem();
    QJsonArray list;
    // Works from the saved port table and the system's adapters, without line_. JSON entries are
    // gathered and printed as one object at the end, text lines one by one.
    for (const int port : portsThatOpen(table)) {
        const QString device = table.device(port);
        const PortAdapter* adapter = adapters.forDevice(device);
        if (options_.json) {
            QJsonObject entry{{QStringLiteral("port"), comName(port)},
                              {QStringLiteral("device"), device}};
            // A port without a known adapter gets null here, so the key is there for every port.
            entry.insert(QStringLiteral("adapter"),
                         adapter ? QJsonValue(adapter->name) : QJsonValue());
            entry.insert(QStringLiteral("hardware_id"), adapter && !adapter->hardwareId.isEmpty()
                                                            ? QJsonValue(adapter->hardwareId)
                                                            : QJsonValue());
            list.append(entry);
            continue;
        }
        // On Windows COMn is its own device: the name says it once.
        QStringList columns{comName(port)};
        if (device != comName(port)) columns << device;
        if (adapter) columns << adapter->name;
        out_ << columns.join(QStringLiteral("  ")) << '\n';
    }
    if (options_.json) printJson(QJsonObject{{QStringLiteral("ports"), list}});
    return ExitCode::Success;
}

// Searches ports and rates with a detector that has its own line, so line_ stays empty. The
// detector works through signals: the handlers below are connected first, then the search is
// started and an event loop runs until it reports its end.
int CtlRunner::runFind() {
    const PortTable table = windowSettings().portTable();
    RoutedSerialLibrary library(table);
    SteadyClock clock;
    cComm comm(library, clock);
    QtMsTimer pollTimer;
    QtMsTimer detectTimer;
    comm.InitObject(&pollTimer);
    cAutoComm detector([] { QCoreApplication::processEvents(); });
    detector.InitComm(&comm, &detectTimer, device::probeFrame());
    struct Found {
        int port = 0;
        int rate = 0;
        Bytes reply;
    };
    // Empty until a module answers. The handler below fills it by reference, so it has to live as
    // long as the loop does.
    std::optional<Found> found;
    QEventLoop loop;
    // isContinue is an answer to the detector, given through a reference. The handler therefore
    // has to run inside the signal, as it does for objects of one thread; a queued call would set
    // it too late.
    QObject::connect(&detector, &cAutoComm::RecvData, &loop, [&](Bytes& reply, bool& isContinue) {
        // Only the probe's own answer is a module: noise or an adapter's echo scans on.
        isContinue = !device::answersProbe(reply);
        if (options_.verbose)
            err_ << kReceivedLabel << hexText(reply) << (isContinue ? " (not an answer)\n" : "\n");
        // Port and rate are read at the moment of the answer, while the detector is still on the
        // pair that worked.
        if (!isContinue) found = Found{detector.ComPort(), detector.Baudrate(), reply};
    });
    if (options_.verbose) {
        QObject::connect(&detector, &cAutoComm::StartDetect, &loop, [this](int port, int rate) {
            err_ << QStringLiteral("trying %1 at %2 bit/s\n").arg(comName(port)).arg(rate);
            err_.flush();
        });
    }
    // Queued, because quitting a loop that is not running yet has no effect: if the detector
    // finishes inside StartAutoDetect, the quit waits until exec() runs.
    QObject::connect(&detector, &cAutoComm::AllOK, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    detector.StartAutoDetect();
    loop.exec();
    comm.CloseComm();
    if (!found) return fail(ExitCode::NoReply, QStringLiteral("no module answered on COM1..COM16"));
    if (options_.json) {
        printJson(QJsonObject{{QStringLiteral("port"), comName(found->port)},
                              {QStringLiteral("device"), table.device(found->port)},
                              {QStringLiteral("baud"), found->rate}});
    } else {
        out_ << comName(found->port) << "  " << table.device(found->port) << "  " << found->rate
             << '\n';
    }
    return ExitCode::Success;
}

// Empty when no line is open, as after a relink that failed.
QString CtlRunner::portName() const {
    return line_ ? line_->portName : QString();
}

bool CtlRunner::lineIsNetwork() const {
    return line_ && line_->network;
}

// Brings the line back to the settings passed in, not to those it last had, so that after a load
// has moved one station the next is reached at the old rate. The asked timeout is read first, as
// the reset destroys it.
std::optional<int> CtlRunner::reopenLine(const CtlOptions& settings, bool everyStation) {
    const int timeoutMs = line_ ? line_->askedTimeoutMs : settings.timeoutMs;
    line_.reset();  // lets go of the port before it opens again
    OpenedLine::Settings at;
    at.rate = settings.baud ? *settings.baud : windowDefaultRate(windowSettings());
    at.parity = settings.parity;
    at.stopBits = settings.stopBits;
    return openLine(timeoutMs, everyStation ? LineUse::EveryStation : LineUse::OneStation, true,
                    &at);
}

// Follows a module to new line settings on the same port. Only the parts given in `to` change. The
// result is a new transport, and the earlier one is gone; on failure the result is null, line_ is
// empty and relinkCode_ holds the reason.
RtuTransport* CtlRunner::relink(const procedure::LineSettings& to) {
    if (!line_) return nullptr;
    // Everything needed from the present line is copied here, before the reset further down
    // destroys it.
    OpenedLine::Settings at = line_->settings;
    const int timeoutMs = line_->askedTimeoutMs;
    const LineUse use = line_->use;
    if (to.rate) at.rate = *to.rate;
    if (to.parityCode)
        if (const auto position =
                device::positionOfCode(device::CodeList::Parity, *to.parityCode)) {
            static const QSerialPort::Parity kParities[] = {
                QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity};
            // The position in the parity code list is the index into this table, so both must keep
            // the order none, odd, even. A code that is not in the list leaves the parity as it
            // was.
            at.parity = kParities[*position];
        }
    if (to.stopCode)
        at.stopBits = device::stopBitsSentFor(*to.stopCode) == 1 ? QSerialPort::OneStop
                                                                 : QSerialPort::TwoStop;
    line_.reset();  // lets go of the port before it opens again
    if (const auto code = openLine(timeoutMs, use, true, &at)) {
        relinkCode_ = *code;
        return nullptr;
    }
    return line_->transport.get();
}

RtuTransport& CtlRunner::transport() {
    return *line_->transport;
}

// Needs an open line, since the rate is read from it. The rate and the network flag are copied as
// they are now, so after the line is opened again a new link should get fresh hooks. A network
// port gives rate 0, because its server sets the real one.
procedure::TransportLink::Hooks CtlRunner::linkHooks() {
    procedure::TransportLink::Hooks hooks;
    hooks.relink = [this](const procedure::LineSettings& to) { return relink(to); };
    hooks.serverRunsLine = lineIsNetwork();
    hooks.rate = lineIsNetwork() ? 0 : line_->settings.rate;
    return hooks;
}

}  // namespace ctl
