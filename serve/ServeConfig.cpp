#include "ServeConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <cmath>

#include "Global.h"
#include "StationList.h"

namespace serve {
namespace {

const QString kLinePrefix = QStringLiteral("line.");
constexpr double kMinIntervalS = 0.05;
constexpr double kMaxIntervalS = 86400;
constexpr int kMsPerSecond = 1000;
constexpr int kMinTimeoutMs = 10;
constexpr int kMaxTimeoutMs = 60000;
constexpr std::uint16_t kMqttDefaultPort = 1883;
constexpr std::uint16_t kMqttsDefaultPort = 8883;

const QStringList kLineKeys{"port",     "baud",    "parity", "stop",     "stations",
                            "interval", "timeout", "listen", "broadcast"};
const QStringList kMqttKeys{"url", "client_id", "credentials", "cafile", "certfile", "keyfile"};
const QStringList kTlsKeys{"cafile", "certfile", "keyfile"};
const QStringList kMetricsKeys{"listen"};

// QSettings reads "1,2,5-9" as a list of three; the file means the text as written.
QString textOf(const QVariant& value) {
    if (value.userType() == QMetaType::QStringList) return value.toStringList().join(',');
    return value.toString().trimmed();
}

// Collects the faults of one section, each named "[section] key: ...".
class SectionReader {
public:
    SectionReader(QSettings& file, QString section, QStringList& errors)
        : file_(file), section_(std::move(section)), errors_(errors) {}

    bool has(const QString& key) const { return file_.contains(section_ + '/' + key); }
    QString text(const QString& key) const { return textOf(file_.value(section_ + '/' + key)); }
    void fault(const QString& key, const QString& why) {
        errors_ << QStringLiteral("[%1] %2: %3").arg(section_, key, why);
    }
    void faultValue(const QString& key, const QString& accepted) {
        fault(key, QStringLiteral("'%1' is not %2").arg(text(key), accepted));
    }
    void refuseUnknownKeys(const QStringList& known) {
        file_.beginGroup(section_);
        const QStringList keys = file_.childKeys();
        file_.endGroup();
        for (const QString& key : keys)
            if (!known.contains(key))
                fault(key, QStringLiteral("unknown key (known: %1)").arg(known.join(", ")));
    }

private:
    QSettings& file_;
    QString section_;
    QStringList& errors_;
};

std::optional<bool> boolOf(const QString& text) {
    const QString word = text.toLower();
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    return std::nullopt;
}

LineConfig readLine(const QString& name, SectionReader& in) {
    LineConfig line;
    line.name = name;
    if (in.has("port") && !in.text("port").isEmpty())
        line.port = in.text("port");
    else
        in.fault("port", QStringLiteral("missing; any form --port takes"));
    if (in.has("baud")) {
        bool ok = false;
        line.baud = in.text("baud").toInt(&ok);
        // Only a rate the serial library can set: anything else would fail at every open.
        if (!ok || Global::BaudCode(line.baud) < 0)
            in.faultValue("baud", QStringLiteral("a standard rate in bit/s, e.g. 9600 or 19200"));
    }
    if (in.has("parity")) {
        const QString parity = in.text("parity").toLower();
        if (parity == "none")
            line.parity = QSerialPort::NoParity;
        else if (parity == "odd")
            line.parity = QSerialPort::OddParity;
        else if (parity == "even")
            line.parity = QSerialPort::EvenParity;
        else
            in.faultValue("parity", QStringLiteral("none, odd or even"));
    }
    if (in.has("stop")) {
        const QString stop = in.text("stop");
        if (stop == "1")
            line.stopBits = QSerialPort::OneStop;
        else if (stop == "2")
            line.stopBits = QSerialPort::TwoStop;
        else
            in.faultValue("stop", QStringLiteral("1 or 2"));
    }
    if (!in.has("stations")) {
        in.fault("stations", QStringLiteral("missing; e.g. 1,2,5-9"));
    } else {
        device::StationList::Parsed stations = device::StationList::parse(in.text("stations"));
        if (!stations.error.isEmpty())
            in.fault("stations", stations.error);
        else
            line.stations = std::move(stations.stations);
    }
    if (in.has("interval")) {
        bool ok = false;
        const double s = QLocale::c().toDouble(in.text("interval"), &ok);
        if (!ok || !std::isfinite(s) || s < kMinIntervalS || s > kMaxIntervalS)
            in.faultValue("interval", QStringLiteral("a time in seconds from 0.05 to 86400"));
        else
            line.intervalMs = int(std::lround(s * kMsPerSecond));
    }
    if (in.has("timeout")) {
        bool ok = false;
        line.timeoutMs = in.text("timeout").toInt(&ok);
        if (!ok || line.timeoutMs < kMinTimeoutMs || line.timeoutMs > kMaxTimeoutMs)
            in.faultValue(
                "timeout",
                QStringLiteral("a time in ms from %1 to %2").arg(kMinTimeoutMs).arg(kMaxTimeoutMs));
    }
    if (in.has("listen")) {
        line.listen = parseListenAddress(in.text("listen"));
        if (!line.listen) in.faultValue("listen", QStringLiteral("an address:port to listen on"));
    }
    if (in.has("broadcast")) {
        const auto broadcast = boolOf(in.text("broadcast"));
        if (!broadcast)
            in.faultValue("broadcast", QStringLiteral("true or false"));
        else
            line.broadcast = *broadcast;
    }
    in.refuseUnknownKeys(kLineKeys);
    return line;
}

MqttConfig readMqtt(SectionReader& in, const QString& configFolder) {
    MqttConfig mqtt;
    if (!in.has("url")) {
        in.fault("url", QStringLiteral("missing; e.g. mqtt://127.0.0.1:1883"));
    } else {
        const QUrl url(in.text("url"), QUrl::StrictMode);
        if (!url.userInfo().isEmpty())
            // Not repeated in the message: a password in the URL would end up in logs. It
            // goes in the credentials file.
            in.fault("url", QStringLiteral("holds a user or password; credentials go in a file "
                                           "named by the key credentials"));
        else if (!url.isValid() ||
                 (url.scheme() != QLatin1String("mqtt") &&
                  url.scheme() != QLatin1String("mqtts")) ||
                 url.host().isEmpty() || !url.path().isEmpty())
            in.faultValue("url", QStringLiteral("mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"));
        mqtt.tls = url.scheme() == QLatin1String("mqtts");
        mqtt.host = url.host();
        mqtt.port = std::uint16_t(url.port(mqtt.tls ? kMqttsDefaultPort : kMqttDefaultPort));
    }
    mqtt.clientId = in.has("client_id") ? in.text("client_id") : QStringLiteral("tm48-serve");
    const QDir folder(configFolder);
    if (in.has("credentials"))
        mqtt.credentialsFile = QFileInfo(folder, in.text("credentials")).filePath();
    // A CA or a certificate on a plain connection would look safe and be nothing of the kind.
    for (const QString& key : kTlsKeys)
        if (in.has(key) && !mqtt.tls && in.has("url"))
            in.fault(key, QStringLiteral("only for an mqtts:// url"));
    const auto file = [&](const QString& key) {
        if (!in.has(key)) return QString();
        const QString path = QFileInfo(folder, in.text(key)).filePath();
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
            in.fault(key, QStringLiteral("%1 cannot be read").arg(path));
        return path;
    };
    mqtt.caFile = file("cafile");
    mqtt.certFile = file("certfile");
    mqtt.keyFile = file("keyfile");
    if (in.has("certfile") != in.has("keyfile"))
        in.fault(in.has("certfile") ? "keyfile" : "certfile",
                 QStringLiteral("missing; certfile and keyfile go together"));
    in.refuseUnknownKeys(kMqttKeys);
    return mqtt;
}

}  // namespace

bool AllowedNetwork::contains(const QHostAddress& client) const {
    // An IPv4 client reached over an IPv6 socket comes as ::ffff:a.b.c.d.
    bool mapped = false;
    const QHostAddress v4(client.toIPv4Address(&mapped));
    return client.isInSubnet(address, prefixLength) ||
           (mapped && v4.isInSubnet(address, prefixLength));
}

QString ListenAddress::text() const {
    const QString address = host.protocol() == QAbstractSocket::IPv6Protocol
                                ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                : host.toString();
    return address + QLatin1Char(':') + QString::number(port);
}

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    constexpr int kMaxPort = 65535;
    ListenAddress address;
    // Port 0: any free port, which serve tells on start.
    if (!ok || port < 0 || port > kMaxPort || !address.host.setAddress(host)) return std::nullopt;
    address.port = std::uint16_t(port);
    return address;
}

ServeConfig::Loaded ServeConfig::load(const QString& path) {
    Loaded loaded;
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        loaded.errors << QStringLiteral("%1: cannot read the file").arg(path);
        return loaded;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        loaded.errors << QStringLiteral("%1: not an INI file").arg(path);
        return loaded;
    }
    ServeConfig config;
    QStringList& errors = loaded.errors;
    for (const QString& section : file.childGroups()) {
        SectionReader in(file, section, errors);
        if (section == QLatin1String("mqtt")) {
            config.mqtt = readMqtt(in, QFileInfo(path).absolutePath());
        } else if (section == QLatin1String("metrics")) {
            config.metrics = parseListenAddress(in.text("listen"));
            if (!config.metrics)
                in.faultValue("listen", QStringLiteral("an address:port to listen on"));
            in.refuseUnknownKeys(kMetricsKeys);
        } else if (section.startsWith(kLinePrefix) && section.size() > kLinePrefix.size()) {
            const QString name = section.mid(kLinePrefix.size());
            // The name goes into topics and labels as it is.
            static const QRegularExpression kNameShape(QStringLiteral("^[A-Za-z0-9_-]+$"));
            if (!kNameShape.match(name).hasMatch())
                errors << QStringLiteral(
                              "[%1]: the line's name may hold only letters, digits, "
                              "'_' and '-'")
                              .arg(section);
            config.lines.push_back(readLine(name, in));
        } else {
            errors << QStringLiteral("[%1]: unknown section (known: mqtt, metrics, line.NAME)")
                          .arg(section);
        }
    }
    if (config.lines.empty() && errors.isEmpty())
        errors << QStringLiteral("%1: no [line.NAME] section").arg(path);
    if (errors.isEmpty()) loaded.config = std::move(config);
    return loaded;
}

}  // namespace serve
