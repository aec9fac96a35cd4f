// A megabyte of noise at the open port, as fast as the line takes it: memory stays bounded,
// the receive buffer stays capped, and once the noise has stopped and the line is quiet again
// the next request is answered as usual.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <random>

#include "Crc16.h"
#include "LineWriter.h"
#include "LonePort.h"
#include "MsTimer.h"
#include "ProcessUsage.h"
#include "QtSerialLibrary.h"
#include "TestRegistry.h"
#include "ToolRig.h"
#include "cComm.h"

namespace {

constexpr int kFloodBytes = 1024 * 1024;
constexpr std::uint32_t kNoiseSeed = 48;
// The writer gives up when the line takes nothing for this long.
constexpr int kStallMs = 5000;
// The flood and the drain of what the serial layer keeps take a few seconds; the rest is
// headroom for a loaded machine.
constexpr int kFloodWaitMs = 40000;
// Quiet for this long after the window took the noise: the line has nothing more to give.
constexpr int kQuietMs = 600;
constexpr int kSampleMs = 20;
// The tool's own buffers (one queue-full, one read chunk, the receive buffer) come to a few
// hundred KiB; the whole megabyte held anywhere would exceed this.
constexpr qint64 kMaxHeapGrowthBytes = 512 * 1024;
// Resident memory also counts what the allocator keeps after a free (a sanitizer keeps freed
// blocks for a while on purpose): only a gross pile-up fails this.
constexpr qint64 kMaxResidentGrowthKiB = 64 * 1024;

QByteArray noise(int size) {
    return randomBytes(size, kNoiseSeed);
}

}  // namespace

class tst_Flood : public QObject {
    Q_OBJECT

private slots:
    // The serial layer alone, with nobody reading: the line never stalls, and the first
    // queue-full of bytes is kept in order while the rest is lost.
    void serialLayerKeepsOneQueueFull() {
        LonePort port;
        QVERIFY(port.open());
        QtSerialLibrary& library = port.library;
        PtyPair& pty = port.pty;

        const QByteArray bytes = noise(int(3 * QtSerialLibrary::kQueueBytes));
        LineWriter writer(pty.module, bytes, {}, kStallMs);
        QVERIFY(QTest::qWaitFor([&] { return writer.done(); }, kFloodWaitMs));
        QCOMPARE(writer.written(), qint64(bytes.size()));
        QTest::qWait(kQuietMs);  // whatever the line still held has arrived

        QByteArray read;
        char buf[cComm::kReadBufSize];
        for (int n; (n = library.sio_read(1, buf, sizeof buf)) > 0;) read.append(buf, n);
        QCOMPARE(read.size(), qint64(QtSerialLibrary::kQueueBytes));
        QVERIFY(read == bytes.left(read.size()));
        QCOMPARE(library.sio_close(1), 0);
        pty.closeModule();
    }

    void megabyteOfNoiseThenAnAnswer() {
        ToolRig rig;
        QVERIFY2(rig.startModule(simArgs("--hold --ch1 25.3")),
                 qPrintable(rig.module.errorString()));
        frmMain& window = rig.load();
        QVERIFY(rig.openPort(1, QStringLiteral("9600")));
        rig.enter(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        const QString monitorBefore = rig.monitor();
        cComm& comm = *window.comm();

        // The noise enters where the module talks, so it reaches the tool as the module's
        // bytes would.
        const QByteArray bytes = noise(kFloodBytes);
        // The window takes the first buffer-full as one reply; it must fail the CRC check.
        const Bytes kept(bytes.begin(), bytes.begin() + cComm::kRecvBufSize);
        QVERIFY(!codec::VerifyCRC(kept, int(kept.size())));
        const int moduleEnd =
            ::open(rig.module.moduleEnd().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
        QVERIFY(moduleEnd >= 0);
        const qint64 rssBefore = residentKiB();
        qint64 rssPeak = rssBefore;
        const qint64 heapBefore = heapInUseBytes();
        qint64 heapPeak = heapBefore;
        int dataLenPeak = 0;
        QElapsedTimer clock;
        clock.start();
        LineWriter writer(moduleEnd, bytes, {}, kStallMs);
        ::close(moduleEnd);
        QVERIFY(writer.opened());

        qint64 floodMs = -1;
        qint64 quietSince = -1;
        while (clock.elapsed() < kFloodWaitMs) {
            QTest::qWait(kSampleMs);
            rssPeak = std::max(rssPeak, residentKiB());
            heapPeak = std::max(heapPeak, heapInUseBytes());
            dataLenPeak = std::max(dataLenPeak, int(comm.DataLen()));
            if (floodMs < 0 && writer.done()) floodMs = clock.elapsed();
            const bool quiet = floodMs >= 0 && comm.DataLen() == 0 && !window.timer1()->isEnabled();
            if (!quiet)
                quietSince = -1;
            else if (quietSince < 0)
                quietSince = clock.elapsed();
            else if (clock.elapsed() - quietSince >= kQuietMs)
                break;
        }
        qInfo(
            "flood: %lld of %d bytes written in %lld ms; quiet after %lld ms; %lld bytes "
            "dropped by the receive buffer, at most %d held; resident memory %lld KiB, "
            "peak %lld KiB (+%lld KiB); heap in use +%lld KiB at the peak",
            writer.written(), kFloodBytes, floodMs, quietSince, qint64(comm.droppedBytes()),
            dataLenPeak, rssBefore, rssPeak, rssPeak - rssBefore, (heapPeak - heapBefore) / 1024);
        QCOMPARE(writer.written(), qint64(kFloodBytes));
        QVERIFY2(quietSince >= 0, "the line never went quiet");
        QVERIFY(dataLenPeak <= cComm::kRecvBufSize);
        QVERIFY(comm.droppedBytes() > 0);
        QVERIFY2(heapPeak - heapBefore < kMaxHeapGrowthBytes,
                 qPrintable(QString::number(heapPeak - heapBefore)));
        QVERIFY2(rssPeak - rssBefore < kMaxResidentGrowthKiB,
                 qPrintable(QString::number(rssPeak - rssBefore)));
        // The noise failed the CRC check: nothing was shown or logged.
        QCOMPARE(rig.monitor(), monitorBefore);
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY(comm.PortOpen());

        QVERIFY2(rig.request("Command8"), qPrintable(rig.trace()));
        QCOMPARE(rig.shown(QStringLiteral("CH1")), QStringLiteral("25.3"));
        QVERIFY(rig.monitor().trimmed().endsWith(QStringLiteral("01 03 02 00 FD 79 C5")));
        QVERIFY(rig.boxes.shown.isEmpty());
    }
};
static TestRegistration<tst_Flood> flood;

#include "tst_Flood.moc"
