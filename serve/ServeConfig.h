#pragma once

#include <QHostAddress>
#include <QSerialPort>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// What `tm48ctl serve` is told by its INI file:
//
//   [serve]         name (this instance on a shared broker; default the host name)
//   [mqtt]          url = mqtt://127.0.0.1:1883 or mqtts://HOST:8883, client_id (default
//                   tm48-serve-NAME), credentials = FILE, cafile, certfile, keyfile, topic,
//                   discovery_prefix
//   [metrics]       listen = 127.0.0.1:9848
//   [line.NAME]     port, baud, parity, stop, stations, interval, timeout, listen, broadcast,
//                   idle_timeout, max_clients, read_only, allow
//
// NAME is the line's name in topics and labels. Every error names the section and the key;
// a key or a section given twice, two lines on one port and two listeners on one address are
// refused too.
namespace serve {

struct ListenAddress {
    QHostAddress host;
    std::uint16_t port = 0;
    QString text() const;
    bool operator==(const ListenAddress&) const = default;
};

// A client address or network a shared line lets in: "192.0.2.7", "10.1.0.0/16", "::1".
struct AllowedNetwork {
    QHostAddress address;
    int prefixLength = 0;
    bool contains(const QHostAddress& client) const;
    bool operator==(const AllowedNetwork&) const = default;
};

struct LineConfig {
    QString name;
    QString port;  // any form --port takes: COMn, a device path, tcp://, modbus-tcp://
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    std::vector<std::uint8_t> stations;
    int intervalMs = 1000;
    int timeoutMs = 500;
    std::optional<ListenAddress> listen;  // share the line over Modbus TCP
    bool broadcast = false;               // let Modbus TCP clients send to unit 0
    // The Modbus TCP share's bounds: a client silent this long is dropped, at most this many
    // at once, writes refused with exception 01 when read-only, and only these networks let
    // in (anyone when empty).
    int idleTimeoutMs = 60000;
    int maxClients = 16;
    bool readOnly = false;
    std::vector<AllowedNetwork> allow;

    bool operator==(const LineConfig&) const = default;
};

struct MqttConfig {
    QString host;
    std::uint16_t port = 0;
    QString clientId;
    QString credentialsFile;    // "user" and "password" lines; never on the command line
    bool tls = false;           // mqtts://: the broker's certificate is checked, or no connection
    QString caFile;             // the CA of the broker's certificate; empty: the system's CAs
    QString certFile, keyFile;  // the client's own certificate and key, when the broker asks
    QString topic = QStringLiteral("tm48");  // the base of every topic of ours
    QString discoveryPrefix = QStringLiteral("homeassistant");

    bool operator==(const MqttConfig&) const = default;
};

struct ServeConfig {
    // This instance among others on one broker: in its status topic, client id and discovery.
    QString name;
    std::optional<MqttConfig> mqtt;
    std::optional<ListenAddress> metrics;
    std::vector<LineConfig> lines;

    // The file read and checked, or every fault found in it, one a line.
    struct Loaded;
    static Loaded load(const QString& path);
};

struct ServeConfig::Loaded {
    std::optional<ServeConfig> config;
    QStringList errors;  // "[line.bench] stations: 'x' is not a station from 1 to 247"
};

// The instance's name when [serve] gives none: the host's, with any character other than a
// letter, a digit, '_' or '-' made '_' ("tm48" for none).
QString instanceNameFrom(const QString& hostName);

// "127.0.0.1:9848", "[::1]:9848": an address, not a name, so that nothing is looked up.
std::optional<ListenAddress> parseListenAddress(const QString& text);

}  // namespace serve
