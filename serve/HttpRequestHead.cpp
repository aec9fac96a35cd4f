/*
 * Finds where an HTTP/1.x request head stops in a buffer and turns that head into a few checked
 * facts. end() looks only for the blank line; parse() takes the bytes before it, cuts them into
 * lines and refuses the whole request when one of them breaks a rule. Nothing is kept between
 * calls, and the result holds copies, so the buffer need not outlive it.
 */
#include "HttpRequestHead.h"

#include <QList>

namespace serve {
namespace {

bool isTokenChar(char c) {
    static constexpr QByteArrayView kPunctuation = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kPunctuation.contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool isVisible(QByteArrayView text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail as
    // control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    return !text.isEmpty();
}

bool allDigits(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// For "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15, the blank line takes 16 and 17, and
// the result is 18.
std::optional<qsizetype> HttpRequestHead::end(QByteArrayView bytes) {
    // A line that is empty after its line feed, with or without a carriage return before it.
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

std::optional<HttpRequestHead> HttpRequestHead::parse(QByteArrayView head) {
    QList<QByteArrayView> lines;
    for (qsizetype start = 0; start < head.size();) {
        qsizetype stop = head.indexOf('\n', start);
        if (stop < 0) stop = head.size();
        QByteArrayView line = head.sliced(start, stop - start);
        if (line.endsWith('\r')) line.chop(1);
        lines << line;
        start = stop + 1;
    }
    // A client may send blank lines before its request line.
    while (!lines.isEmpty() && lines.front().isEmpty()) lines.removeFirst();
    if (lines.isEmpty()) return std::nullopt;

    const QList<QByteArray> parts = lines.front().toByteArray().split(' ');
    // Two spaces in a row make a fourth, empty part, so such a line is refused.
    if (parts.size() != 3 || !isToken(parts[0]) || !isVisible(parts[1])) return std::nullopt;
    HttpRequestHead request;
    request.method = parts[0];
    const QByteArray& target = parts[1];
    // Only a target that is a path gets through: "*" and a full URL are refused.
    if (!target.startsWith('/')) return std::nullopt;
    const qsizetype queryAt = target.indexOf('?');
    request.path = queryAt < 0 ? target : target.left(queryAt);
    if (parts[2] == "HTTP/1.1")
        request.http11 = true;
    else if (parts[2] == "HTTP/1.0")
        request.http11 = false;
    else
        return std::nullopt;

    int hosts = 0;
    bool close = false, keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty()) break;  // the blank line that ends the head
        const qsizetype colon = line.indexOf(':');
        // No name, or white space before the colon (a folded or forged field).
        if (colon <= 0 || !isToken(line.first(colon))) return std::nullopt;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        if (name == "host") {
            ++hosts;
        } else if (name == "connection") {
            // The field may hold a list and may be repeated, so each option found adds to the
            // flags and none clears them.
            for (const QByteArray& option : value.toLower().split(',')) {
                close = close || option.trimmed() == "close";
                keepAlive = keepAlive || option.trimmed() == "keep-alive";
            }
        } else if (name == "content-length") {
            if (!allDigits(value)) return std::nullopt;
            bool fits = false;
            const qulonglong length = value.toULongLong(&fits);
            // A number too large for 64 bits leaves fits false and still counts as a body; a later
            // "0" does not undo an earlier length.
            request.hasBody = request.hasBody || !fits || length > 0;
        } else if (name == "transfer-encoding") {
            request.hasBody = true;
        }
    }
    // HTTP/1.1 asks for exactly one Host field.
    if (request.http11 && hosts != 1) return std::nullopt;
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay; "close" wins
    // when both are given.
    request.keepAlive = request.http11 ? !close : keepAlive && !close;
    return request;
}

}  // namespace serve
