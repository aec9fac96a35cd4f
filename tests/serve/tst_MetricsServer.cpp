// The metrics server's routes over a real connection: /metrics with its families and /health
// with the verdict its owner gives.
#include <QTest>
#include <QTextStream>

#include "HttpClient.h"
#include "Journal.h"
#include "MetricsServer.h"
#include "MetricsText.h"
#include "PromtoolCheck.h"
#include "ServeState.h"
#include "TestRegistry.h"

using namespace serve;

namespace {

// Starts a MetricsServer on a loopback port and asks it over HTTP, as a scraper would. The server
// draws on a ServeState built from this one line and on callbacks in Sources, through which each
// test decides what the server finds: a trouble text for /health, a connection flag for /metrics.
// Both tests ask twice on one connection, so they also show that it stays open after an answer.
std::vector<LineConfig> benchLine() {
    LineConfig line;
    line.name = QStringLiteral("bench");
    line.stations = {1};
    return {line};
}

}  // namespace

class tst_MetricsServer : public QObject {
    Q_OBJECT
private:
    // The order of these members matters: the stream writes into the string and the journal is
    // built on the stream, so each must be constructed before the next and destroyed after it.
    QString told_;
    QTextStream toldStream_{&told_};
    Journal journal_{toldStream_};
    ServeState state_{benchLine()};

    // Port 0 lets the system choose a free one, and the port it chose is returned. On failure the
    // optional is empty, which the callers check; the error text is dropped.
    static std::optional<quint16> listen(MetricsServer& server) {
        QString error;
        return server.listen({QHostAddress(QHostAddress::LocalHost), 0}, &error);
    }

private slots:
    void healthSaysWhatItsOwnerSays_data() {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty text stands for no trouble, as the column holds a plain QString; the test's
        // callback turns it into nullopt.
        QTest::newRow("healthy") << QString() << 200 << QByteArray("ok\n");
        QTest::newRow("stalled") << QStringLiteral("line bench: poller stalled for 42 s") << 503
                                 << QByteArray("line bench: poller stalled for 42 s\n");
    }
    void healthSaysWhatItsOwnerSays() {
        QFETCH(QString, trouble);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        MetricsServer::Sources sources;
        sources.health = [trouble]() -> std::optional<QString> {
            if (trouble.isEmpty()) return std::nullopt;
            return trouble;
        };
        MetricsServer server(state_, journal_, sources);
        const auto port = listen(server);
        QVERIFY(port);
        HttpClient client;
        QVERIFY(client.connectTo(*port));
        client.get("/health");
        const auto answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(answer->body, body);
        // A HEAD gets the verdict without a body, on the same connection.
        client.send("HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(client.answer(true)->status, status);
    }

    void metricsCarryTheExtrasAndPassPromtool() {
        MetricsServer::Sources sources;
        sources.version = QStringLiteral("9.8.7");
        bool connected = false;
        // Captured by reference, so a later change of the flag shows in the next scrape. The flag
        // is declared before the server and so outlives it.
        sources.mqttConnected = [&connected] { return std::optional<bool>(connected); };
        MetricsServer server(state_, journal_, sources);
        const auto port = listen(server);
        QVERIFY(port);
        HttpClient client;
        QVERIFY(client.connectTo(*port));
        client.get("/metrics");
        auto answer = client.answer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QVERIFY(answer->head.contains(QByteArray("Content-Type: ") + MetricsText::kContentType));
        const QStringList lines = QString::fromUtf8(answer->body).split('\n');
        QVERIFY(lines.contains(R"(tm48_build_info{version="9.8.7"} 1)"));
        QVERIFY(lines.contains("tm48_mqtt_connected 0"));
        // These values vary from run to run, so only the name is looked for. The newline before it
        // and the space after it match a sample, not a # TYPE line.
        QVERIFY(answer->body.contains("\nprocess_resident_memory_bytes "));
        QVERIFY(answer->body.contains("\nprocess_open_fds "));
        const QString problems = promtoolProblems(answer->body);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // Asked again, it says what is true now.
        connected = true;
        // Nobody tells the server of the change: the 1 can come only from asking the callback
        // again.
        client.get("/metrics");
        answer = client.answer();
        QVERIFY(answer);
        QVERIFY(QString::fromUtf8(answer->body).split('\n').contains("tm48_mqtt_connected 1"));
    }
};

static TestRegistration<tst_MetricsServer> registration;
#include "tst_MetricsServer.moc"
