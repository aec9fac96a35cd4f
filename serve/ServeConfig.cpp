/*
 * Turns an INI file into a checked configuration, or into a list of faults and no configuration at
 * all. Loading first makes sure the file can be read and settles the instance name, then hands the
 * sections to their readers. These share one error list and carry on after a bad value, so a
 * single run can report many faults. Checks across sections, for ports or listen addresses used
 * twice, run once the sections are read. One fault is enough to withhold the result.
 */
#include "ServeConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <cmath>

#include "Global.h"
#include "IniOutline.h"
#include "PortEndpoint.h"
#include "StationList.h"

namespace serve {
namespace {

const QString kLinePrefix = QStringLiteral("line.");
constexpr double kMinIntervalS = 0.05;
constexpr double kMaxIntervalS = 86400;
constexpr int kMsPerSecond = 1000;
constexpr int kMinTimeoutMs = 10;
constexpr int kMaxTimeoutMs = 60000;
constexpr double kMinIdleTimeoutS = 1;
constexpr double kMaxIdleTimeoutS = 86400;
constexpr int kMinClients = 1;
constexpr int kMaxClients = 1024;
constexpr qsizetype kIpv4Dots = 3;
constexpr std::uint16_t kMqttDefaultPort = 1883;
constexpr std::uint16_t kMqttsDefaultPort = 8883;
// MQTT carries a topic and a client id as a string of at most this many UTF-8 bytes.
constexpr qsizetype kMaxMqttStringBytes = 65535;

const QString kServeSection = QStringLiteral("serve");
const QString kMqttSection = QStringLiteral("mqtt");
const QString kMetricsSection = QStringLiteral("metrics");
const QString kDefaultName = QStringLiteral("tm48");
const QString kClientIdPrefix = QStringLiteral("tm48-serve-");

// refuseUnknownKeys compares a line's section with this list, so a key that readLine or
// readShareBounds learns to read must be added here too, or it is faulted as unknown.
const QStringList kLineKeys{"port",        "baud",      "parity", "stop",      "stations",
                            "interval",    "timeout",   "listen", "broadcast", "idle_timeout",
                            "max_clients", "read_only", "allow"};
// The bounds of a Modbus TCP share: nothing to bound without one.
const QStringList kShareKeys{"idle_timeout", "max_clients", "read_only", "allow"};
const QStringList kMqttKeys{"url",      "client_id", "credentials", "cafile",
                            "certfile", "keyfile",   "topic",       "discovery_prefix"};
const QStringList kTlsKeys{"cafile", "certfile", "keyfile"};
const QStringList kMetricsKeys{"listen"};
const QStringList kServeKeys{"name"};

// An instance, a line: the name goes into topics, ids and labels as it is.
const QRegularExpression kNameShape(QStringLiteral("^[A-Za-z0-9_-]+$"));

// QSettings reads "1,2,5-9" as a list of three; the file means the text as written.
QString textOf(const QVariant& value) {
    if (value.userType() == QMetaType::QStringList) return value.toStringList().join(',');
    return value.toString().trimmed();
}

// Collects the faults of one section, each named "[section] key: ...".
class SectionReader {
public:
    // Keeps references only: the settings and the error list must outlive the reader. Readers
    // given the same list add to it in the order the faults are found.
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
        // childKeys lists the keys of the open group. The group must be closed again, because has
        // and text spell out section/key from the root and would otherwise look one level too
        // deep.
        file_.beginGroup(section_);
        const QStringList keys = file_.childKeys();
        file_.endGroup();
        for (const QString& key : keys)
            // QSettings reads "# listen = ..." as a key named "# listen": a comment all the same.
            if (!known.contains(key) && !key.startsWith(QLatin1Char('#')))
                fault(key, QStringLiteral("unknown key (known: %1)").arg(known.join(", ")));
    }

private:
    QSettings& file_;
    QString section_;
    QStringList& errors_;
};

// Gives nothing for any other word, so that the caller reports a fault and keeps the default
// instead of reading a typo as false.
std::optional<bool> boolOf(const QString& text) {
    const QString word = text.toLower();
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    return std::nullopt;
}

// Why `topic` cannot be published to, or nothing: MQTT's rules for a topic name, and no level
// of ours left empty.
QString topicFault(const QString& topic) {
    // The first rule broken gives the answer, and an empty answer means the topic will do:
    // plant/line1 passes, plant//line1 has an empty level.
    if (topic.isEmpty()) return QStringLiteral("empty");
    const QString quoted = QLatin1Char('\'') + topic + QLatin1Char('\'');
    if (topic.contains(QLatin1Char('+')) || topic.contains(QLatin1Char('#')))
        return quoted + QStringLiteral(" holds a wildcard ('+' or '#'), which is for subscribing");
    if (topic.contains(QChar(0))) return quoted + QStringLiteral(" holds a NUL");
    if (topic.startsWith(QLatin1Char('$')))
        return quoted + QStringLiteral(" starts with '$', which brokers keep for themselves");
    if (topic.startsWith(QLatin1Char('/')) || topic.endsWith(QLatin1Char('/')))
        return quoted + QStringLiteral(" starts or ends with '/'");
    if (topic.contains(QStringLiteral("//"))) return quoted + QStringLiteral(" has an empty level");
    // The limit counts bytes after the conversion to UTF-8, not characters: 40000 letters é make
    // 80000 bytes and are too many. The message leaves out the topic because of its length.
    if (topic.toUtf8().size() > kMaxMqttStringBytes)
        return QStringLiteral("over %1 bytes").arg(kMaxMqttStringBytes);
    return {};
}

// "127.0.0.1, 10.1.0.0/16, ::1": each a whole address, with or without a prefix length, so
// that "10" is not taken for 10.0.0.0/8.
std::vector<AllowedNetwork> readAllow(SectionReader& in) {
    std::vector<AllowedNetwork> allow;
    // Splitting an empty text gives one empty piece, which fails below: allow without a value is a
    // fault, not an empty list.
    for (const QString& piece : in.text("allow").split(QLatin1Char(','))) {
        const QString entry = piece.trimmed();
        const auto [address, prefixLength] = QHostAddress::parseSubnet(entry);
        // parseSubnet accepts shortened forms, so the part before the slash must also be an
        // address by itself, with three dots if it is IPv4. For 10.1/16 that part is 10.1, with
        // one dot, and is refused; for ::1 no dots are counted.
        const QString written = entry.section(QLatin1Char('/'), 0, 0);
        QHostAddress whole;
        const bool complete =
            whole.setAddress(written) && (whole.protocol() != QAbstractSocket::IPv4Protocol ||
                                          written.count(QLatin1Char('.')) == kIpv4Dots);
        if (prefixLength < 0 || !complete) {
            in.fault("allow", QStringLiteral("'%1' is not an address or network, e.g. 127.0.0.1, "
                                             "10.1.0.0/16 or ::1")
                                  .arg(entry));
            continue;
        }
        allow.push_back({address, prefixLength});
    }
    return allow;
}

void readShareBounds(LineConfig& line, SectionReader& in) {
    // Asks whether listen was given, not whether it could be parsed: a misspelt address then
    // brings one fault, without another for each bound beside it.
    if (!in.has("listen")) {
        for (const QString& key : kShareKeys)
            if (in.has(key)) in.fault(key, QStringLiteral("only with listen"));
        return;
    }
    if (in.has("idle_timeout")) {
        bool ok = false;
        const double s = QLocale::c().toDouble(in.text("idle_timeout"), &ok);
        if (!ok || !std::isfinite(s) || s < kMinIdleTimeoutS || s > kMaxIdleTimeoutS)
            in.faultValue("idle_timeout", QStringLiteral("a time in seconds from 1 to 86400"));
        else
            line.idleTimeoutMs = int(std::lround(s * kMsPerSecond));
    }
    if (in.has("max_clients")) {
        bool ok = false;
        const int clients = in.text("max_clients").toInt(&ok);
        if (!ok || clients < kMinClients || clients > kMaxClients)
            in.faultValue("max_clients", QStringLiteral("a number of clients from %1 to %2")
                                             .arg(kMinClients)
                                             .arg(kMaxClients));
        else
            line.maxClients = clients;
    }
    if (in.has("read_only")) {
        const auto readOnly = boolOf(in.text("read_only"));
        if (!readOnly)
            in.faultValue("read_only", QStringLiteral("true or false"));
        else
            line.readOnly = *readOnly;
    }
    if (in.has("allow")) line.allow = readAllow(in);
}

// Reads one line's section key by key; only port and stations are required, and an absent optional
// key leaves the default of LineConfig. Some values are stored before they are checked, which
// relies on load giving out no config once a fault is noted.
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
        // The bounds keep the product within an int: 0.05 s becomes 50 ms, and 86400 s becomes
        // 86400000 ms.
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
    readShareBounds(line, in);
    in.refuseUnknownKeys(kLineKeys);
    return line;
}

// configFolder is the base for relative file names, and name goes into the default client id, so
// load must settle the instance name before it calls this.
MqttConfig readMqtt(SectionReader& in, const QString& configFolder, const QString& name) {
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
    // Two instances on one broker with one client id would throw each other off in turn.
    mqtt.clientId = kClientIdPrefix + name;
    // A given id replaces the default whole, prefix and instance name included, so keeping it
    // different from other instances' ids is then up to whoever writes the file.
    if (in.has("client_id")) {
        mqtt.clientId = in.text("client_id");
        if (mqtt.clientId.isEmpty())
            in.fault("client_id",
                     QStringLiteral("empty; leave it out for %1NAME").arg(kClientIdPrefix));
        else if (mqtt.clientId.contains(QChar(0)))
            in.fault("client_id", QStringLiteral("holds a NUL"));
        else if (mqtt.clientId.toUtf8().size() > kMaxMqttStringBytes)
            in.fault("client_id", QStringLiteral("over %1 bytes").arg(kMaxMqttStringBytes));
    }
    // Pairs each key with the address of the member it fills, so that both texts pass the same
    // check. An absent key leaves the default as it is, unchecked.
    for (const auto& [key, topic] :
         {std::pair{"topic", &mqtt.topic}, std::pair{"discovery_prefix", &mqtt.discoveryPrefix}}) {
        if (!in.has(key)) continue;
        *topic = in.text(key);
        const QString why = topicFault(*topic);
        if (!why.isEmpty()) in.fault(key, why + QStringLiteral("; a topic to publish to"));
    }
    // Relative names count from the config file's folder, not from the working directory; absolute
    // ones stay as they are. With /etc/serve as the folder, ca.pem becomes /etc/serve/ca.pem.
    const QDir folder(configFolder);
    if (in.has("credentials"))
        mqtt.credentialsFile = QFileInfo(folder, in.text("credentials")).filePath();
    // A CA or a certificate on a plain connection would look safe and be nothing of the kind.
    for (const QString& key : kTlsKeys)
        if (in.has(key) && !mqtt.tls && in.has("url"))
            in.fault(key, QStringLiteral("only for an mqtts:// url"));
    // Gives an empty path for an absent key. A file that cannot be read is faulted here, while the
    // config is loaded, and not left to fail when it is first used.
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
    // The fault is noted on the absent key of the two: certfile alone gives "[mqtt] keyfile:
    // missing".
    if (in.has("certfile") != in.has("keyfile"))
        in.fault(in.has("certfile") ? "keyfile" : "certfile",
                 QStringLiteral("missing; certfile and keyfile go together"));
    in.refuseUnknownKeys(kMqttKeys);
    return mqtt;
}

// The names by which a line's port may be known: as written, a network port's host:port, and a
// device's own path behind any symlink (/dev/serial/by-id/... is /dev/ttyUSB0).
QStringList portIdentities(const QString& port) {
    QStringList names{port};
    const std::optional<PortEndpoint> endpoint = PortEndpoint::fromEntry(port);
    if (!endpoint) return names;
    if (endpoint->isNetwork()) {
        names << QStringLiteral("tcp:") + endpoint->address().toLower();
    } else if (QFileInfo(endpoint->device).isAbsolute()) {
        // canonicalFilePath is empty for a path that does not exist, so a device that is not
        // plugged in is known only by its name as written. A name that is not absolute is left
        // alone, as it would be looked up in the working directory.
        const QString canonical = QFileInfo(endpoint->device).canonicalFilePath();
        if (!canonical.isEmpty()) names << canonical;
    }
    return names;
}

// Two lines on one port would each take the other's replies for their own.
QStringList sharedPorts(const std::vector<LineConfig>& lines) {
    QStringList faults;
    std::vector<QStringList> identities;
    for (const LineConfig& line : lines) identities.push_back(portIdentities(line.port));
    // Each line is compared with those before it, up to the first match. Of three lines on one
    // port, the second and the third get one fault each, both naming the first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Two empty ports would match each other, and readLine has already faulted them as
        // missing.
        if (lines[i].port.isEmpty()) continue;
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            const bool same = std::any_of(
                identities[i].begin(), identities[i].end(),
                [&](const QString& name) { return identities[earlier].contains(name); });
            if (!same || lines[earlier].port.isEmpty()) continue;
            QString fault =
                QStringLiteral("[%1%2] port: %3 is line %4's port too")
                    .arg(kLinePrefix, lines[i].name, lines[i].port, lines[earlier].name);
            // Adds the other spelling when the match came through a resolved name, since the two
            // texts in the file may look unrelated.
            if (lines[earlier].port != lines[i].port)
                fault += QStringLiteral(" (%1)").arg(lines[earlier].port);
            faults << fault;
            break;
        }
    }
    return faults;
}

bool isWildcard(const QHostAddress& host) {
    return host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6;
}

// Each listener with the section it is given in, the lines' first and [metrics] last, as the
// faults name them.
QStringList sharedListenAddresses(const ServeConfig& config) {
    struct Listener {
        QString section, owner;
        ListenAddress address;
    };
    // The order decides where a clash is reported: the later listener gets the fault, so a line
    // and the metrics on one address show up under [metrics].
    std::vector<Listener> listeners;
    for (const LineConfig& line : config.lines)
        if (line.listen)
            listeners.push_back(
                {kLinePrefix + line.name, QStringLiteral("line %1").arg(line.name), *line.listen});
    if (config.metrics)
        listeners.push_back({kMetricsSection, QStringLiteral("[metrics]"), *config.metrics});
    constexpr auto kSameAddress = QHostAddress::ConversionMode(QHostAddress::ConvertV4MappedToIPv4 |
                                                               QHostAddress::ConvertV4CompatToIPv4);
    QStringList faults;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        const ListenAddress& mine = listeners[i].address;
        // Port 0 is a free port of the system's choosing: never one taken.
        if (mine.port == 0) continue;
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            const ListenAddress& theirs = listeners[earlier].address;
            if (theirs.port != mine.port) continue;
            const QString where =
                QStringLiteral("[%1] listen: %2 ").arg(listeners[i].section, mine.text());
            if (mine.host.isEqual(theirs.host, kSameAddress)) {
                faults << where + QStringLiteral("is %1's listen address too")
                                      .arg(listeners[earlier].owner);
                break;
            }
            if (isWildcard(mine.host) || isWildcard(theirs.host)) {
                faults << where + QStringLiteral(
                                      "and %1's %2 take one port (0.0.0.0 and :: "
                                      "listen on every address)")
                                      .arg(listeners[earlier].owner, theirs.text());
                break;
            }
        }
    }
    return faults;
}

}  // namespace

bool AllowedNetwork::contains(const QHostAddress& client) const {
    // An IPv4 client reached over an IPv6 socket comes as ::ffff:a.b.c.d.
    bool mapped = false;
    const QHostAddress v4(client.toIPv4Address(&mapped));
    return client.isInSubnet(address, prefixLength) ||
           (mapped && v4.isInSubnet(address, prefixLength));
}

// Writes the form parseListenAddress reads back. The brackets in [::1]:502 set the port's colon
// apart from those of the address.
QString ListenAddress::text() const {
    const QString address = host.protocol() == QAbstractSocket::IPv6Protocol
                                ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                : host.toString();
    return address + QLatin1Char(':') + QString::number(port);
}

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    // The last colon splits host from port, as an IPv6 host has colons of its own: [::1]:502 gives
    // ::1 and 502. A text without a colon, or with nothing before it as in :502, is refused. So is
    // a host name, because setAddress takes only literal addresses.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    // The range is checked on the int, before the narrowing below: 70000 would otherwise wrap
    // round to port 4464.
    constexpr int kMaxPort = 65535;
    ListenAddress address;
    // Port 0: any free port, which serve tells on start.
    if (!ok || port < 0 || port > kMaxPort || !address.host.setAddress(host)) return std::nullopt;
    address.port = std::uint16_t(port);
    return address;
}

// Tests the characters one at a time and replaces those that do not fit: plc.example becomes
// plc_example. With the default for an empty name, the result always has the shape that load
// demands of a name given in [serve].
QString instanceNameFrom(const QString& hostName) {
    QString name = hostName;
    for (QChar& ch : name)
        if (!kNameShape.match(QString(ch)).hasMatch()) ch = QLatin1Char('_');
    return name.isEmpty() ? kDefaultName : name;
}

ServeConfig::Loaded ServeConfig::load(const QString& path) {
    Loaded loaded;
    // Opened apart from QSettings for two reasons: QSettings takes a missing file for an empty one
    // without an error, and IniOutline needs the raw text, where repeated keys still stand.
    QFile data(path);
    if (!QFileInfo(path).isFile() || !data.open(QIODevice::ReadOnly)) {
        loaded.errors << QStringLiteral("%1: cannot read the file").arg(path);
        return loaded;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        loaded.errors << QStringLiteral("%1: not an INI file").arg(path);
        return loaded;
    }
    QStringList& errors = loaded.errors;
    // QSettings keeps the last of a key given twice without a word: which one was meant?
    errors << IniOutline::read(data.readAll()).faults();

    ServeConfig config;
    const QStringList sections = file.childGroups();
    // First, for the client id, which [mqtt] makes before [serve] comes in the sorted groups.
    config.name = instanceNameFrom(QSysInfo::machineHostName());
    if (sections.contains(kServeSection)) {
        SectionReader in(file, kServeSection, errors);
        if (in.has("name")) {
            config.name = in.text("name");
            if (!kNameShape.match(config.name).hasMatch())
                in.faultValue("name", QStringLiteral("a name of letters, digits, '_' and '-'"));
        }
        in.refuseUnknownKeys(kServeKeys);
    }
    for (const QString& section : sections) {
        if (section == kServeSection) continue;
        SectionReader in(file, section, errors);
        if (section == kMqttSection) {
            config.mqtt = readMqtt(in, QFileInfo(path).absolutePath(), config.name);
        } else if (section == kMetricsSection) {
            // A missing listen reads as empty text, which does not parse, so a [metrics] section
            // without the key is faulted too.
            config.metrics = parseListenAddress(in.text("listen"));
            if (!config.metrics)
                in.faultValue("listen", QStringLiteral("an address:port to listen on"));
            in.refuseUnknownKeys(kMetricsKeys);
        } else if (section.startsWith(kLinePrefix) && section.size() > kLinePrefix.size()) {
            // line.bench gives bench; a section called just "line." has no name and counts as
            // unknown. A badly named line is still read, so that faults in its keys show in the
            // same run.
            const QString name = section.mid(kLinePrefix.size());
            if (!kNameShape.match(name).hasMatch())
                errors << QStringLiteral(
                              "[%1]: the line's name may hold only letters, digits, "
                              "'_' and '-'")
                              .arg(section);
            config.lines.push_back(readLine(name, in));
        } else {
            errors << QStringLiteral(
                          "[%1]: unknown section (known: serve, mqtt, metrics, line.NAME)")
                          .arg(section);
        }
    }
    // Both compare entries from different sections, so they have to wait until the loop has read
    // the last one.
    errors << sharedPorts(config.lines) << sharedListenAddresses(config);
    // Said only when nothing else is wrong: a misspelt section such as [lin.bench] has a fault of
    // its own, which already explains the lack of lines.
    if (config.lines.empty() && errors.isEmpty())
        errors << QStringLiteral("%1: no [line.NAME] section").arg(path);
    if (errors.isEmpty()) loaded.config = std::move(config);
    return loaded;
}

}  // namespace serve
