#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ProfileLoad.h"

// Asks each station of a range in turn, at the rate the port runs at, for its hardware ID and
// every settable item, one request at a time on the shared line (a ProfileLoad over an empty
// profile per station). A station that does not answer is passed over; one whose replies are
// not valid frames is listed with the reason, as two modules at one address garble each other.
class BusInventory : public QObject {
    Q_OBJECT
public:
    struct Found {
        std::uint8_t station = 0;
        std::optional<std::uint16_t> id;
        device::ModuleProfile settings;  // what it holds
        QString problem;                 // empty for a module read whole
    };

    BusInventory(LineArbiter& arbiter, ProfileLoad::Line line, std::uint8_t first,
                 std::uint8_t last, QObject* parent = nullptr);

    void start();
    void stop();
    bool running() const { return current_ != nullptr; }
    const std::vector<Found>& found() const { return found_; }
    // The list as CSV: a header, then one line per station.
    QString csv() const;

signals:
    void progress(int done, int total);
    void stationFound(int index);
    void finished();

private:
    void askNext();
    void stationDone(bool answered, const QString& why);

    LineArbiter& arbiter_;
    ProfileLoad::Line line_;
    std::uint8_t first_;
    std::uint8_t last_;
    int next_ = 0;
    ProfileLoad* current_ = nullptr;
    std::vector<Found> found_;
};
