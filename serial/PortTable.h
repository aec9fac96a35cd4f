#pragma once

#include <QMap>
#include <QString>
#include <optional>

#include "PortEndpoint.h"
#include "SerialLibrary.h"

// Which device stands behind port number n (COMn). On Windows that is COMn itself. On Linux a
// fixed default table keeps the numbers stable when adapters come and go and puts the ports a
// bench uses most within 1..16, the range that the auto-find scans. The program's settings may
// map any number to a device path or a network endpoint (see PortEndpoint), and may turn the
// default table off to leave only the mapped ports; they fill the table through the constructor and
// map(). An entry that cannot be used is left out with a warning, as if it were not there.
class PortTable {
public:
    static constexpr int kFirstPort = sio::kFirstPort;
    static constexpr int kLastPort = sio::kLastPort;

    PortTable() = default;
    explicit PortTable(bool useDefaults) : useDefaults_(useDefaults) {}

    // Maps the port to the entry; false (and one warning naming the key) for an unusable one.
    bool map(int port, const QString& entry);

    // The device path or name to open for the port; empty when the port does not exist.
    QString device(int port) const;
    // What the port's entry names; none when the port does not exist.
    std::optional<PortEndpoint> endpoint(int port) const;

    // The Linux default for a port number, empty where the table has none.
    static QString linuxDefault(int port);

private:
    bool useDefaults_ = true;
    QMap<int, QString> mapped_;
};
