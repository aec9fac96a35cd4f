#pragma once

#include <QJsonObject>
#include <QTextStream>
#include <memory>

#include "CtlOptions.h"
#include "RtuTransport.h"

class SerialLine;

namespace ctl {

// Runs one tm48ctl command on an open line and prints what it found. Results go to `out`,
// messages to `err`; the return value is the exit code.
class CtlRunner {
public:
    CtlRunner(const CtlOptions& options, QTextStream& out, QTextStream& err);
    ~CtlRunner();

    int run();

private:
    int runPorts();
    int runFind();
    int runRead();
    int runSet();
    int runCommand(const device::RequestRow& row, const QString& name);
    int runWatch();
    int runBus();

    // Opens the port of the options; the exit code on failure.
    std::optional<int> openLine(int timeoutMs);
    // Sends one request frame and waits for its reply; the exit code on failure, after telling.
    std::optional<int> exchange(const Bytes& frame, const QString& what,
                                RtuTransport::Result& result, bool quiet = false);
    // Reads one item into `object` and prints it; the exit code on failure.
    std::optional<int> readItem(const ReadItem& item, QJsonObject& object);
    void printItem(const QString& name, const ShownValue& value, QJsonObject& object);
    void printJson(const QJsonObject& object);
    int fail(int code, const QString& message, QJsonObject* object = nullptr);

    const CtlOptions& options_;
    QTextStream& out_;
    QTextStream& err_;
    struct Line;
    std::unique_ptr<Line> line_;
};

}  // namespace ctl
