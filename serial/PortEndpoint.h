#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// What one port entry names: a serial device, or a network endpoint that stands in for one.
//   /dev/ttyUSB0, COM3                 a serial device: any entry without "scheme://"
//   tcp://HOST:PORT                    transparent: the socket carries the line's own bytes
//   modbus-tcp://HOST:PORT[?unit=N]    a Modbus TCP gateway: MBAP on the socket, RTU on its line
// HOST is a name, an IPv4 address or an IPv6 literal in brackets (tcp://[::1]:4001).
struct PortEndpoint {
    enum class Kind { Serial, Transparent, ModbusTcp };

    Kind kind = Kind::Serial;
    QString device;  // Serial: the path or name to open
    QString host;    // network: the name or address, without brackets
    std::uint16_t tcpPort = 0;
    // Modbus TCP: the unit id every request carries; none: the RTU frame's station address.
    std::optional<std::uint8_t> unit;

    bool isNetwork() const { return kind != Kind::Serial; }
    // host:port, with brackets around an IPv6 address.
    QString address() const;
    // The entry that names this endpoint, as fromEntry reads it.
    QString entry() const;

    // Resolves one entry. No result for an entry that cannot be used; then *why says what is
    // wrong with it.
    static std::optional<PortEndpoint> fromEntry(const QString& entry, QString* why = nullptr);
};
