#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "InventoryRules.h"
#include "ProfileLoad.h"

// Asks each station of a range in turn for its hardware ID and every settable item, one request
// at a time on the shared line (a ProfileLoad over an empty profile per station), at the rate
// the port runs at or at each of a list of rates. A station that does not answer is passed
// over. Two modules at one address answer together and garble each other, so a station whose
// replies are not valid frames is asked again, and listed as a possible conflict only when
// every one of kConflictTries reads came back garbled.
//
// The inventory does not open the port itself: before a round at another rate it asks for the
// port at that rate (rateWanted) and goes on once told it is open there (lineOpenAt). When it
// ends or is stopped, it asks for the port back at the rate it had at the start.
class BusInventory : public QObject {
    Q_OBJECT
public:
    static constexpr int kConflictTries = device::InventoryRules::kConflictTries;

    struct Found {
        std::int32_t rate = 0;  // the port's rate in bit/s when it answered; 0: not known
        std::uint8_t station = 0;
        std::optional<std::uint16_t> id;
        device::ModuleProfile settings;  // what it holds
        QString problem;                 // empty for a module read whole
    };

    BusInventory(LineArbiter& arbiter, ProfileLoad::Line line, std::uint8_t first,
                 std::uint8_t last, QObject* parent = nullptr);

    // The module's rates that a PC's port can be set to, slowest first.
    static std::vector<std::int32_t> portRates();

    // Asks the range at each rate in turn; the port runs at `portRate` now. Without this call
    // the range is asked once at whatever rate the port runs at.
    void setRates(std::vector<std::int32_t> rates, std::int32_t portRate);

    void start();
    // Ends the inventory where it is and asks for the port back at its rate.
    void stop();
    bool running() const { return running_; }
    // The asks there are to make: every station at every rate.
    int total() const { return int(rates_.size()) * stationCount(); }
    const std::vector<Found>& found() const { return found_; }
    // The list as CSV: a header, then one line per station and rate.
    QString csv() const;

    // The answers to rateWanted: the port is open at the rate, or could not be opened there
    // (that rate's round is passed over).
    void lineOpenAt(std::int32_t rate);
    void lineNotOpened();
    // The port closed or a scan took the line, other than for a rate asked for: the inventory
    // ends where it is, and the port stays as it was left.
    void lineLost();

signals:
    void progress(int done, int total);
    void stationFound(int index);
    // Asks the owner to open the port at this rate, keeping its other line settings.
    void rateWanted(std::int32_t rate);
    void finished();

private:
    void startRound();
    void askNext();
    void stationDone(bool answered, const QString& why);
    void end(bool restoreRate);
    void dropCurrent();
    int stationCount() const { return last_ - first_ + 1; }

    LineArbiter& arbiter_;
    ProfileLoad::Line line_;
    std::uint8_t first_;
    std::uint8_t last_;
    // 0 stands for the rate the port runs at, whatever it is.
    std::vector<std::int32_t> rates_{0};
    std::int32_t homeRate_ = 0;
    std::int32_t portRate_ = 0;
    std::size_t round_ = 0;
    int next_ = 0;
    int garbled_ = 0;  // garbled reads of the station asked, running
    int done_ = 0;
    bool running_ = false;
    bool waitingRate_ = false;
    ProfileLoad* current_ = nullptr;
    std::vector<Found> found_;
};
