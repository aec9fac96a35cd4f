// tm48ctl's inventory of a line: the procedure over the blocking driver, worded for the command
// line and --json, with its table as CSV.

#include <QSaveFile>

#include "CtlRunner.h"
#include "ExitCode.h"
#include "Inventory.h"
#include "InventoryRules.h"
#include "ModuleItems.h"
#include "StopSignal.h"
#include "TransportLink.h"

namespace ctl {

namespace {

const QString kProgramName = QStringLiteral("tm48ctl: ");

QString nameOf(const device::Item& item) {
    return QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
}

}  // namespace

// Runs in three steps: open the line, let the procedure report stations through the observer, then
// turn its end into an exit code. Text or JSON goes out as stations are found, while the CSV rows
// are gathered and written only at the end.
int CtlRunner::runInventory() {
    std::vector<qint32> rates = options_.rates;
    procedure::InventoryPlan plan;
    plan.first = std::uint8_t(options_.busFrom);
    plan.last = std::uint8_t(options_.busTo);
    plan.endAtUnopenedRate = true;
    procedure::TransportLink::Hooks hooks;
    if (rates.empty()) {
        // The line's own rate: the one given, else the window's.
        if (const auto code = openLine(options_.timeoutMs, LineUse::EveryStation)) return *code;
        // 0 when no rate was given on the command line; the window's rate is not known here.
        hooks.rate = options_.baud.value_or(0);
    } else {
        // The line opens at each rate in turn and stays at the last.
        CtlOptions atRate = options_;
        // The line has to be open before the link is built, since the link takes transport().
        // Starting at the first rate of the list lets hooks.rate name the rate the line already
        // has.
        atRate.baud = rates.front();
        if (const auto code = reopenLine(atRate, true)) return *code;
        hooks.rate = rates.front();
        plan.rates = rates;
        plan.comeBack = false;
    }
    // Filled by the relink hook and read after the run. It holds the exit code of a failed
    // reopening and is empty again after one that worked.
    std::optional<int> relinkCode;
    hooks.relink = [&](const procedure::LineSettings& settings) -> RtuTransport* {
        CtlOptions atRate = options_;
        atRate.baud = settings.rate;
        relinkCode = reopenLine(atRate, true);
        return relinkCode ? nullptr : &transport();
    };
    hooks.serverRunsLine = lineIsNetwork();
    hooks.stopped = &StopSignal::requested;
    procedure::TransportLink link(transport(), hooks);

    QStringList csv{device::InventoryRules::csvColumns().join(',')};
    // The hardware ID, then the settings.
    std::vector<std::string_view> listed{"id"};
    listed.insert(listed.end(), device::InventoryRules::kListedSettings.begin(),
                  device::InventoryRules::kListedSettings.end());
    // With neither --rates nor a given rate, the object has no rate key and the CSV cell stays
    // blank.
    const bool ratesShown = !rates.empty() || options_.baud;
    procedure::InventoryObserver observer;
    observer.found = [&](const procedure::InventoryFound& found) {
        const qint32 rate = ratesShown ? found.rate : 0;
        QJsonObject object{{QStringLiteral("station"), int(found.station)}};
        if (rate != 0) object.insert(QStringLiteral("rate"), rate);
        QStringList row{rate != 0 ? QString::number(rate) : QString(),
                        QString::number(found.station)};
        QString text = (rate != 0 ? QStringLiteral("%1 bit/s  ").arg(rate) : QString()) +
                       QStringLiteral("station %1").arg(found.station);
        QString note;
        if (found.conflict) {
            note = QStringLiteral("possible address conflict: %1 replies in %1 failed their CRC")
                       .arg(device::InventoryRules::kConflictTries);
            object.insert(QStringLiteral("conflict"), true);
            object.insert(QStringLiteral("note"), note);
            // Five blanks stand in for the cells of listed, the ID and the settings. Their number
            // must equal the size of listed, or the note slips out of its column.
            row << QString() << QString() << QString() << QString() << QString() << note;
            text += QStringLiteral("  ") + note;
        } else {
            object.insert(QStringLiteral("conflict"), false);
            for (const std::string_view name : listed) {
                const device::Item& item = device::item(name);
                const QString key = nameOf(item);
                const auto raw =
                    name == "id" ? found.reading.hardwareId : found.reading.value(item);
                if (raw) {
                    const ShownValue shown = showValue(item, *raw);
                    object.insert(key, shown.json);
                    // The CSV cell keeps only the part before the first space: a text of "9600
                    // bit/s" would leave 9600.
                    row << shown.text.section(' ', 0, 0);
                    text += QStringLiteral("  %1 %2").arg(key, shown.text);
                } else {
                    // A value that was not read stays as a null key here and a blank cell below,
                    // so keys and columns are the same for each station without a conflict.
                    object.insert(key, QJsonValue::Null);
                    row << QString();
                    text += QStringLiteral("  %1 -").arg(key);
                }
            }
            if (found.garbledReads > 0) {
                note = QStringLiteral("%1 bad frame(s) before the answer").arg(found.garbledReads);
                object.insert(QStringLiteral("note"), note);
                text += QStringLiteral("  (") + note + ')';
            }
            row << note;
        }
        // The join adds no quotes, so a cell must not hold a comma.
        csv << row.join(',');
        if (options_.json) {
            printJson(object);
        } else {
            out_ << text << '\n';
            // Flushed per station, so that a reader of the output sees each one while the search
            // still runs.
            out_.flush();
        }
    };
    const procedure::InventoryResult result =
        link.run(procedure::takeInventory(link, plan, observer));

    // Each end other than Done returns from here, before the CSV is written; the stations already
    // printed stay printed.
    switch (result.end.why) {
        case procedure::RangeEnd::Why::Done:
            break;
        case procedure::RangeEnd::Why::RateNotOpened:
            // The failed reopening has its own exit code; PortFailed serves when the hook left
            // none.
            return relinkCode.value_or(ExitCode::PortFailed);
        case procedure::RangeEnd::Why::LineLost:
            return fail(ExitCode::PortFailed,
                        QStringLiteral("inventory: the line %1 was lost at station %2")
                            .arg(portName())
                            .arg(result.end.station));
        case procedure::RangeEnd::Why::Stopped:
            return fail(ExitCode::Stopped, QStringLiteral("inventory: stopped"));
    }
    // The server runs the line at its own rate: one round says all that the others would.
    if (result.askedOnce) {
        err_ << kProgramName
             << QStringLiteral(
                    "inventory: %1 is a network port; its server sets the rate, so it was asked "
                    "once\n")
                    .arg(portName());
        err_.flush();
    }
    // An inventory that found nobody failed: a table from an earlier run stays as it was.
    if (!options_.csvPath.isEmpty() && !result.found.empty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
        // failed open, write or commit leaves an earlier table in place.
        QSaveFile file(options_.csvPath);
        const QByteArray bytes = (csv.join('\n') + '\n').toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return fail(ExitCode::PortFailed,
                        QStringLiteral("--csv %1: %2").arg(options_.csvPath, file.errorString()));
    }
    if (result.found.empty())
        return fail(ExitCode::NoReply,
                    QStringLiteral("inventory: no station from %1 to %2 answered")
                        .arg(options_.busFrom)
                        .arg(options_.busTo));
    return ExitCode::Success;
}

}  // namespace ctl
