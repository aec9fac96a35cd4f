#pragma once

#include <QHostAddress>
#include <QSerialPort>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// What `tm48ctl serve` is told by its INI file:
//
//   [mqtt]          url = mqtt://127.0.0.1:1883 or mqtts://HOST:8883, client_id,
//                   credentials = FILE, cafile, certfile, keyfile
//   [metrics]       listen = 127.0.0.1:9848
//   [line.NAME]     port, baud, parity, stop, stations, interval, timeout, listen, broadcast
//
// NAME is the line's name in topics and labels. Every error names the section and the key.
namespace serve {

struct ListenAddress {
    QHostAddress host;
    std::uint16_t port = 0;
    QString text() const;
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
};

struct MqttConfig {
    QString host;
    std::uint16_t port = 0;
    QString clientId;
    QString credentialsFile;    // "user" and "password" lines; never on the command line
    bool tls = false;           // mqtts://: the broker's certificate is checked, or no connection
    QString caFile;             // the CA of the broker's certificate; empty: the system's CAs
    QString certFile, keyFile;  // the client's own certificate and key, when the broker asks
};

struct ServeConfig {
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

// "127.0.0.1:9848", "[::1]:9848": an address, not a name, so that nothing is looked up.
std::optional<ListenAddress> parseListenAddress(const QString& text);

}  // namespace serve
