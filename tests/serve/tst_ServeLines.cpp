// tm48ctl serve with lines that name no rate: each is polled at 9600 bit/s, and since no rate
// was read from the file, the lines' pollers are the first to look one up, all at once (what
// scripts/test-tsan.sh watches for in the serve it starts).
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <array>
#include <memory>

#include "MetricsScrape.h"
#include "PtyModule.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kLines = 3;

QString okPolls(int line) {
    return QStringLiteral(R"(tm48_polls_total{line="l%1",station="1",result="ok"})").arg(line);
}

}  // namespace

class tst_ServeLines : public QObject {
    Q_OBJECT
private slots:
    void linesWithoutARateArePolledAtTheDefault() {
        std::array<std::unique_ptr<PtyModule>, kLines> modules;
        QString config = QStringLiteral("[metrics]\nlisten = 127.0.0.1:0\n\n");
        for (int i = 0; i < kLines; ++i) {
            modules[std::size_t(i)] = std::make_unique<PtyModule>();
            PtyModule& module = *modules[std::size_t(i)];
            QVERIFY2(module.start({"--stations", "1", "--hold"}), qPrintable(module.errorString()));
            config += QStringLiteral("[line.l%1]\nport = %2\nstations = 1\ninterval = 0.2\n\n")
                          .arg(i)
                          .arg(module.appEnd());
        }
        ServeRun serve;
        QVERIFY(serve.writeConfig(config));
        serve.start();
        QVERIFY2(serve.waitForErr("/metrics\n"), serve.err().constData());
        const auto match = QRegularExpression(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)")
                               .match(QString::fromUtf8(serve.err()));
        QVERIFY(match.hasMatch());
        const quint16 port = quint16(match.captured(1).toUInt());

        QElapsedTimer waited;
        waited.start();
        QByteArray metrics;
        const auto allPolled = [&] {
            for (int i = 0; i < kLines; ++i)
                if (!(sampleValue(metrics, okPolls(i)) >= 1)) return false;
            return true;
        };
        while (waited.elapsed() < kWaitMs) {
            metrics = scrape(port);
            if (allPolled()) break;
            QTest::qWait(50);
        }
        QVERIFY2(allPolled(), metrics.constData());
    }
};

static TestRegistration<tst_ServeLines> registration;
#include "tst_ServeLines.moc"
