// tm48ctl serve over mqtts:// to Debian's mosquitto with a TLS listener and throwaway
// certificates: the broker's CA lets it in; a wrong CA, or TLS offered to a plain listener,
// ends in a message that says why and nothing published, never in a plain connection.
#include <QTest>
#include <memory>

#include "MosquittoBroker.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestCertificates.h"
#include "TestRegistry.h"

class tst_ServeMqtts : public QObject {
    Q_OBJECT
private:
    TestCertificates certificates_;
    std::unique_ptr<PtyModule> module_;
    std::unique_ptr<MosquittoBroker> broker_;
    std::unique_ptr<ServeRun> serve_;

    // serve on the module's line, publishing to `url` and checking it against `caFile`.
    void startServe(const QString& url, const QString& caFile) {
        serve_ = std::make_unique<ServeRun>();
        QVERIFY(serve_->writeConfig(QStringLiteral("[mqtt]\nurl = %1\ncafile = %2\n\n"
                                                   "[line.bench]\nport = %3\nstations = 1\n"
                                                   "interval = 0.2\n")
                                        .arg(url, caFile, module_->appEnd())));
        serve_->start();
        QVERIFY2(serve_->waitForErr("line bench"), serve_->err().constData());
    }

private slots:
    void initTestCase() {
        QVERIFY2(certificates_.make(), qPrintable(certificates_.error()));
        module_ = std::make_unique<PtyModule>();
        QVERIFY2(module_->start({"--stations", "1", "--hold", "--ch1", "21.5"}),
                 qPrintable(module_->errorString()));
    }

    void init() {
        broker_ = std::make_unique<MosquittoBroker>();
        QVERIFY(broker_->listenWithTls(
            {certificates_.ca(), certificates_.serverCert(), certificates_.serverKey()}));
        QVERIFY(broker_->start());
    }

    void cleanup() {
        serve_.reset();
        broker_.reset();
    }

    void publishesWithTheBrokersCa() {
        const int live = broker_->subscribe();  // on the plain listener
        startServe(QStringLiteral("mqtts://127.0.0.1:%1").arg(broker_->tlsPort()),
                   certificates_.ca());
        QVERIFY2(broker_->waitFor(live, "tm48/bench/1/state"), serve_->err().constData());
        QVERIFY(broker_->waitFor(live, ServeRun::statusTopic(), "online"));
        QVERIFY2(serve_->waitForErr(
                     QStringLiteral("connected to mqtts://127.0.0.1:%1").arg(broker_->tlsPort())),
                 serve_->err().constData());
    }

    void refusesWhatItCannotCheck_data() {
        QTest::addColumn<bool>("plainListener");
        QTest::addColumn<bool>("wrongCa");
        QTest::addColumn<QString>("said");  // what serve's message holds
        QTest::newRow("wrong CA") << false << true << "certificate verify failed";
        QTest::newRow("plain listener") << true << false << "mqtt: ";
    }
    void refusesWhatItCannotCheck() {
        QFETCH(bool, plainListener);
        QFETCH(bool, wrongCa);
        QFETCH(QString, said);
        const int live = broker_->subscribe();
        const quint16 port = plainListener ? broker_->port() : broker_->tlsPort();
        startServe(QStringLiteral("mqtts://127.0.0.1:%1").arg(port),
                   wrongCa ? certificates_.otherCa() : certificates_.ca());
        QVERIFY2(serve_->waitForErr(said), serve_->err().constData());
        if (wrongCa) QVERIFY(serve_->err().contains("[mqtt] cafile"));
        // Still tried every second or two, and still never in the clear.
        QVERIFY(!broker_->waitFor(live, ServeRun::statusTopic(), {}, 3000));
        QVERIFY(!serve_->err().contains("connected to"));
        QCOMPARE(serve_->process().state(), QProcess::Running);
    }
};
static TestRegistration<tst_ServeMqtts> registration;

#include "tst_ServeMqtts.moc"
