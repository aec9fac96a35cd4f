/*
 * Turns the text of a port entry into a PortEndpoint and back. fromEntry() takes text without
 * "://" as a device name and parses anything else as a URL, refusing parts that the struct has no
 * field for instead of dropping them. entry() and address() build the text again from the fields.
 */
#include "PortEndpoint.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kSchemeMark = QStringLiteral("://");
const QString kTransparentScheme = QStringLiteral("tcp");
const QString kModbusTcpScheme = QStringLiteral("modbus-tcp");
const QString kUnitKey = QStringLiteral("unit");
constexpr int kMaxUnit = 255;

// Lets each refusal in fromEntry() be a single return; why may be null when the caller does not
// want the reason.
std::optional<PortEndpoint> refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

}  // namespace

// The brackets keep the colons of an IPv6 host apart from the one before the port: host "::1" with
// port 4001 gives "[::1]:4001".
QString PortEndpoint::address() const {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(tcpPort);
}

QString PortEndpoint::entry() const {
    if (!isNetwork()) return device;
    const QString scheme = kind == Kind::ModbusTcp ? kModbusTcpScheme : kTransparentScheme;
    QString text = scheme + kSchemeMark + address();
    if (unit) text += QStringLiteral("?%1=%2").arg(kUnitKey).arg(*unit);
    return text;
}

std::optional<PortEndpoint> PortEndpoint::fromEntry(const QString& entry, QString* why) {
    const QString text = entry.trimmed();
    if (text.isEmpty()) return refuse(why, QStringLiteral("empty"));
    PortEndpoint endpoint;
    // A device name is taken as it stands; whether such a device exists is not checked here.
    if (!text.contains(kSchemeMark)) {
        endpoint.device = text;
        return endpoint;
    }

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return refuse(why, url.errorString());
    const QString scheme = url.scheme().toLower();
    if (scheme == kTransparentScheme)
        endpoint.kind = Kind::Transparent;
    else if (scheme == kModbusTcpScheme)
        endpoint.kind = Kind::ModbusTcp;
    else
        return refuse(why, QStringLiteral("unknown scheme \"%1\"").arg(url.scheme()));
    if (url.host().isEmpty()) return refuse(why, QStringLiteral("no host"));
    // QUrl gives -1 for a missing port, so one test covers that and 0. A port above 65535 has
    // already made the URL invalid, so the cast below cannot cut it.
    if (url.port() <= 0) return refuse(why, QStringLiteral("no port, or port 0"));
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QStringLiteral("/")) ||
        url.hasFragment())
        return refuse(why, QStringLiteral("only host and port are allowed"));
    endpoint.host = url.host();
    endpoint.tcpPort = static_cast<std::uint16_t>(url.port());

    if (url.hasQuery()) {
        if (endpoint.kind != Kind::ModbusTcp)
            return refuse(why, QStringLiteral("tcp:// takes no options"));
        const QUrlQuery query(url);
        const auto items = query.queryItems();
        // Counting the items also refuses a repeated key: "unit=1&unit=2" gives two.
        if (items.size() != 1 || items.first().first != kUnitKey)
            return refuse(why, QStringLiteral("the only option is unit=N"));
        bool ok = false;
        const int unit = items.first().second.toInt(&ok, 10);
        if (!ok || unit < 0 || unit > kMaxUnit)
            return refuse(why, QStringLiteral("unit must be 0..255"));
        endpoint.unit = static_cast<std::uint8_t>(unit);
    }
    return endpoint;
}
