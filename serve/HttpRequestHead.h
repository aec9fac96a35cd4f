#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace serve {

// One HTTP/1.x request head as far as a server of GETs needs it: the method, the path without
// its query, whether the client wants the connection kept, and whether a body follows (which we
// never read, so such a connection is closed after its answer).
struct HttpRequestHead {
    QByteArray method;
    QByteArray path;
    bool http11 = true;
    bool keepAlive = true;
    bool hasBody = false;

    // The head from its request line up to, not including, the blank line that ends it; none
    // when it is not a well-formed HTTP/1.0 or HTTP/1.1 request (a 400).
    static std::optional<HttpRequestHead> parse(QByteArrayView head);

    // Where the head at the start of `bytes` ends, past its blank line; none while it has not.
    // A bare line feed is taken as a line's end too, as recipients may.
    static std::optional<qsizetype> end(QByteArrayView bytes);
};

}  // namespace serve
