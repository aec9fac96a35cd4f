// The window on a line that serve owns: its modbus-tcp:// port entry leads to serve's share,
// and the panel's "读取所有" reads both channels while serve goes on polling the line.
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "MetricsScrape.h"
#include "ServeRun.h"
#include "TestRegistry.h"
#include "ToolRig.h"

namespace {

constexpr int kServedPort = 3;
constexpr int kWaitMs = 10000;

}  // namespace

class tst_ServeWindow : public QObject {
    Q_OBJECT

private slots:
    void windowReadsAllOnAServedLine() {
        ToolRig rig;  // its module is the one serve owns; the window never opens its pty
        QVERIFY2(rig.module.start({"--stations", "1", "--hold", "--ch1", "21.5", "--ch2", "-3.2"}),
                 qPrintable(rig.module.errorString()));
        ServeRun serve;
        QVERIFY(serve.writeConfig(QStringLiteral("[line.bench]\nport = %1\nstations = 1\n"
                                                 "interval = 0.2\ntimeout = 200\n"
                                                 "listen = 127.0.0.1:0\n\n"
                                                 "[metrics]\nlisten = 127.0.0.1:0\n")
                                      .arg(rig.module.appEnd())));
        serve.start();
        QVERIFY2(serve.waitForErr("stations every"), serve.err().constData());
        const QString told = QString::fromUtf8(serve.err());
        const auto shared =
            QRegularExpression(R"(shared on modbus-tcp://127\.0\.0\.1:(\d+))").match(told);
        const auto metrics =
            QRegularExpression(R"(metrics on http://127\.0\.0\.1:(\d+))").match(told);
        QVERIFY2(shared.hasMatch() && metrics.hasMatch(), qPrintable(told));
        const auto okPolls = [port = quint16(metrics.captured(1).toUInt())] {
            return sampleValue(scrape(port), QStringLiteral("tm48_polls_total{line=\"bench\","
                                                            "station=\"1\",result=\"ok\"}"));
        };

        // COM3 of the window's port table is serve's share.
        {
            const auto settings = ToolRig::settings();
            settings->setValue(QStringLiteral("Ports/COM%1").arg(kServedPort),
                               QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(shared.captured(1)));
            settings->setValue(QStringLiteral("Ports/Defaults"), false);
            settings->sync();
        }
        rig.load().show();
        QVERIFY(rig.openPort(kServedPort, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        const double pollsBefore = okPolls();
        rig.click("Command12");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return rig.shown(QStringLiteral("CH1")) == QLatin1String("21.5") &&
                                rig.shown(QStringLiteral("CH2")) == QLatin1String("-3.2");
                     },
                     kWaitMs),
                 qPrintable(rig.trace()));
        QVERIFY2(rig.boxes.shown.isEmpty(), qPrintable(rig.trace()));
        // The window's frames are RTU in its monitor, whatever went over the socket.
        QVERIFY(rig.monitor().contains(QStringLiteral("01 03 00 28 00")));
        // serve kept polling the line while the window used it.
        QVERIFY(QTest::qWaitFor([&] { return okPolls() > pollsBefore; }, kWaitMs));
    }
};
static TestRegistration<tst_ServeWindow> registration;

#include "tst_ServeWindow.moc"
