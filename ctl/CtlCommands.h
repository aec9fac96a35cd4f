#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace ctl {

struct CtlOptions;
class CtlRunner;

// One tm48ctl command. Parsing, dispatch, the options' rules and both help texts walk this one
// table, so a new command is one row here and its run function.
struct CtlCommand {
    const char* name;
    // Takes the command's arguments (options.args) into the options: an error text, or empty
    // when taken. Null: the command takes no arguments.
    QString (*takeArgs)(CtlOptions& options);
    int (CtlRunner::*run)();
    const char* usage;       // "read [WHAT...]"
    const char* ownUsage;    // the usage in its own help; null: the same
    QString summary;         // its lines in the whole help, after the usage
    QString help;            // its own help (`tm48ctl read --help`)
    QStringList ownOptions;  // the options that only this command takes
    bool writes = false;     // a write: may go to station 0 with --broadcast
    // Why the command takes no line options, or no station; empty where it takes them.
    QString noLineOptions;
    QString noStation;
    bool stationList = false;  // -a takes a list of stations: one line or object each
};

std::span<const CtlCommand> commands();
// No result for a name that is no command.
const CtlCommand* findCommand(const QString& name);
QStringList commandNames();

}  // namespace ctl
