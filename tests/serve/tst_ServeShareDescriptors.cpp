// Out of descriptors, a shared line stops accepting for a while, says so once, and serves
// again when descriptors are free: serve runs with its limit lowered by prlimit, and clients
// are opened until it cannot accept them.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Hex.h"
#include "LineShare.h"
#include "ServeRun.h"
#include "TestRegistry.h"

namespace {

constexpr int kWaitMs = 10000;
// Descriptors left to serve beyond those it holds once it runs: fewer than the clients below.
constexpr int kSpareDescriptors = 3;
constexpr int kClients = 12;

QByteArray bytes(const Bytes& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

}  // namespace

class tst_ServeShareDescriptors : public QObject {
    Q_OBJECT
private slots:
    void servesAgainWhenDescriptorsAreFree() {
        if (ServeRun::kSanitized)
            QSKIP("the sanitizers' runtime needs descriptors of its own at the limit");
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        // A port that never opens: the poller's tries to open it take no descriptor, so that
        // the share alone runs out of them, and its clients hear that the line is not there.
        QTemporaryDir dir;
        ServeRun serve;
        QVERIFY(serve.writeConfig(QStringLiteral("[line.bench]\nport = %1\nstations = 1\n"
                                                 "interval = 0.2\ntimeout = 200\n"
                                                 "listen = 127.0.0.1:0\n")
                                      .arg(dir.filePath(QStringLiteral("no-such-port")))));
        serve.start();
        QVERIFY2(serve.waitForErr("line bench on"), serve.err().constData());
        const auto match = QRegularExpression(R"(shared on modbus-tcp://127\.0\.0\.1:(\d+))")
                               .match(QString::fromUtf8(serve.err()));
        QVERIFY(match.hasMatch());
        const quint16 port = quint16(match.captured(1).toUInt());

        const qint64 pid = serve.process().processId();
        const int open = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                 .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
                                 .size());
        QVERIFY(open > 0);
        const QString limit = QString::number(open + kSpareDescriptors);
        QCOMPARE(QProcess::execute(QStringLiteral("prlimit"),
                                   {"--pid", QString::number(pid), "--nofile=" + limit + ":"}),
                 0);

        // The kernel completes each connection; serve accepts until it has no descriptor left.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            QVERIFY(clients.back()->waitForConnected(kWaitMs));
        }
        QVERIFY2(
            serve.waitForErr("cannot take a connection"),
            qPrintable(QStringLiteral("%1\n(serve %2, exit %3)")
                           .arg(QString::fromUtf8(serve.err()))
                           .arg(serve.process().state() == QProcess::Running ? "running" : "ended")
                           .arg(serve.process().exitCode())));
        for (auto& client : clients) client->abort();
        clients.clear();

        const QByteArray read = bytes(hex("00 05 00 00 00 06 01 03 00 28 00 02"));
        const QByteArray noAnswer = bytes(hex("00 05 00 00 00 03 01 83 0B"));
        QTcpSocket next;
        next.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(next.waitForConnected(kWaitMs));
        next.write(read);
        QByteArray got;
        while (got.size() < noAnswer.size() && next.waitForReadyRead(kWaitMs))
            got += next.readAll();
        QCOMPARE(got.toHex(' '), noAnswer.toHex(' '));
        QVERIFY2(serve.waitForErr("taking connections again"), serve.err().constData());
        QCOMPARE(serve.err().count("cannot take a connection"), 1);
    }
};

static TestRegistration<tst_ServeShareDescriptors> registration;
#include "tst_ServeShareDescriptors.moc"
