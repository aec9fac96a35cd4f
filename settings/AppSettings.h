#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "PortTable.h"

class QSettings;

// The one owner of what the tool keeps between runs: the per-user settings store (organisation
// "TM48", application the executable's own name), every key, its default and how it reads back.
// It needs QtCore only, so that a tool without windows reads the same values as the window.
//
// [Config] ComPort, Baudrate: positions in the window's port and rate lists, decimal text;
//          ComPortName: the name of the port at that position when it was saved ("COM3"), so
//          that a tool without the window's list opens that port and not a neighbour.
// [Ports]  COMn = device path for port n (1..100); Defaults=false leaves only mapped ports.
// [Monitor] Timestamps: "true" puts the time before each frame in the monitor; else off.
// [Line]   RS485 ("true": the driver's RS-485 mode, RTS on send), RS485DelayMs (RTS before and
//          after sending), TurnaroundMs (a pause before each request): whole ms 0..1000; off.
// [Trend]  IntervalMs, Span (a position in the span list), ShowCh1/ShowCh2/ShowModule
//          ("false" hides), Folder (of the last file chosen), Geometry (the window's place),
//          FixedRange ("true": the value axis is FixedLow..FixedHigh, °C as "12.5", low < high),
//          LowCh1/HighCh1/LowCh2/HighCh2/LowModule/HighModule (a limit in °C; empty: none),
//          Beep ("true": a limit crossed beeps).
// [Folders] Profile, MonitorLog, Inventory: the folder of the last file of that kind chosen.
// [Commissioning] Log: the commissioning log's file (JSON Lines) that every load and address
//          change appends to; empty or missing: commissioning.jsonl in the user's data folder.
class AppSettings {
public:
    // What the trend window keeps between runs; the defaults are a first start's.
    struct Trend {
        static constexpr int kDefaultIntervalMs = 1000;
        static constexpr int kDefaultSpanPosition = 1;  // 10 min
        int intervalMs = kDefaultIntervalMs;
        int spanPosition = kDefaultSpanPosition;
        std::array<bool, 3> shown{true, true, true};  // CH1, CH2, the module
        QString folder;  // of the last file chosen; empty: none yet (dialogs start in Documents)
        QByteArray geometry;  // empty: placed beside the main window
        static constexpr double kDefaultFixedLow = 0;
        static constexpr double kDefaultFixedHigh = 50;
        bool fixedRange = false;  // the value axis as typed, not fitted to the readings
        double fixedLow = kDefaultFixedLow;
        double fixedHigh = kDefaultFixedHigh;
        std::array<std::optional<double>, 3> lowLimits;   // CH1, CH2, the module; none: no limit
        std::array<std::optional<double>, 3> highLimits;  // likewise
        bool beepOnLimit = false;
    };

    // How the line is driven for an RS-485 adapter; all off by default.
    struct Line {
        static constexpr int kMaxMs = 1000;
        bool rs485 = false;    // the driver's RS-485 mode: RTS drives the transmitter
        int rs485DelayMs = 0;  // RTS that long before and after sending
        int turnaroundMs = 0;  // a pause before each request
        bool operator==(const Line&) const = default;
    };

    static constexpr const char* kOrganization = "TM48";

    explicit AppSettings(QString application);

    // The application name of the running program: its executable's file name without folder
    // and extension, so that a renamed copy starts from the defaults.
    static QString executableName();
    // Names the running program (organisation and application) after its executable and
    // returns its settings.
    static AppSettings forThisExecutable();

    const QString& application() const { return application_; }

    // The saved position in a list of `count` entries. A missing key, and what the tool never
    // writes (text, a negative number, a position not below `count`), read as 0.
    int portPosition(int count) const;
    int ratePosition(int count) const;
    // Whether "打开" has ever saved the positions; before that the lists start at 0.
    bool hasSavedPositions() const;
    // Both positions as "打开" keeps them, port first, and the name of the port opened.
    void savePositions(int portPosition, int ratePosition, const QString& portName = {});
    // The name of the port "打开" opened last; empty when none was saved.
    QString savedPortName() const;

    // Whether the monitor stamps its frames with the time; only "true" (any case) turns it on.
    bool monitorTimestamps() const;
    void setMonitorTimestamps(bool on);

    // The [Line] settings. "true" (any case) turns RS-485 on; a delay that is not a whole number
    // of ms from 0 to Line::kMaxMs reads as 0.
    Line line() const;

    // What is kept of the trend window. An interval that is not a whole number of ms from
    // `minIntervalMs` to `maxIntervalMs`, or a span position not below `spanCount`, reads as
    // its default, and so does a fixed range that is not two numbers, low below high.
    Trend trend(int minIntervalMs, int maxIntervalMs, int spanCount) const;
    void setTrend(const Trend& trend);

    // The kinds of file the window's dialogs ask for, each with a folder of its own.
    enum class FileKind { Profile, MonitorLog, Inventory };
    // Where a dialog for that kind starts: the folder of the last file of the kind chosen, else
    // (and when that folder is gone) the user's Documents folder; never the program's own
    // folder, which is not writable under Program Files.
    QString fileFolder(FileKind kind) const;
    // Keeps the folder of `chosenFile` for the next dialog of the kind.
    void setFileFolder(FileKind kind, const QString& chosenFile);
    // The user's Documents folder (the home folder where there is none).
    static QString documentsFolder();
    // `folder` where it is one, else the user's Documents folder.
    static QString folderOrDocuments(const QString& folder);

    // The commissioning log's file, the saved one or the default in the user's data folder
    // (shared by the window and tm48ctl, whatever their application names).
    QString commissioningLog() const;
    void setCommissioningLog(const QString& path);
    static QString defaultCommissioningLog();

    // Which device stands behind each port number, from [Ports] over the default table.
    PortTable portTable() const;
    // Leads port `port` to `device` and leaves only mapped ports (a test line, a fixed adapter).
    void mapOnlyPort(int port, const QString& device);

    // The store itself, for what has no key here yet; the caller owns it.
    std::unique_ptr<QSettings> store() const;

private:
    int savedPosition(const QString& key, int count) const;

    QString application_;
};
