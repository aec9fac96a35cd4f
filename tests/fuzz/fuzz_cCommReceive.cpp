// The serial object's receive path on a scripted line: bytes in chunks of any size arriving
// across poll ticks, quiet gaps of any length, GetData, close and open at any moment. Checked
// on every tick: the buffer never holds more than its size, bytes are dropped only when it is
// full, GetData gives exactly the bytes read and kept, in arrival order, a frame ends only
// after more than the frame gap of silence and once per burst, and no byte is read twice or
// lost on the way.
#include <QObject>
#include <algorithm>
#include <deque>

#include "FakeSerialLibrary.h"
#include "FuzzCheck.h"
#include "VirtualTime.h"
#include "cComm.h"

namespace {

constexpr int kPort = 1;
constexpr int kRate = 9600;
constexpr std::size_t kMaxChunk = 3 * cComm::kReadBufSize;
constexpr int kMaxStepMs = 400;
constexpr int kDrainStepMs = 1000;
constexpr int kMaxDrainSteps = 4096;

enum Op : std::uint8_t { Queue, Advance, Take, Close, Open, OpCount };

// Cheap bytes that differ from chunk to chunk, so that a byte out of place shows.
std::uint8_t streamByte(std::uint64_t index) {
    std::uint64_t x = index * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<std::uint8_t>(x);
}

struct Line {
    VirtualTime time;
    FakeSerialLibrary lib;
    ManualTimer poll{&time};
    cComm comm{lib, time};

    std::uint64_t queued = 0;       // bytes handed to the library so far
    std::uint64_t read = 0;         // bytes the object has read from it
    std::deque<std::uint8_t> kept;  // what GetData must give, in order
    std::int64_t dataLenBefore = 0;
    std::int64_t droppedBefore = 0;
    std::int64_t lastBytesAt = -1;
    bool frameOpen = false;
    int frameEnds = 0;

    Line() {
        lib.openable = {kPort};
        comm.InitObject(&poll);
        // After the object's own handler: see what its read did.
        QObject::connect(&poll, &MsTimer::tick, &poll, [this] { afterTick(); });
        QObject::connect(&comm, &cComm::OnComm, &comm, [this] { onFrameEnd(); });
        FUZZ_CHECK(comm.OpenComm(kPort, kRate, 0, 0) == cComm::Opened);
    }

    void afterTick() {
        const std::int64_t dataLen = comm.DataLen();
        const std::int64_t dropped = comm.droppedBytes();
        FUZZ_CHECK(dataLen >= dataLenBefore && dataLen <= cComm::kRecvBufSize);
        FUZZ_CHECK(dropped >= droppedBefore);
        const std::int64_t taken = dataLen - dataLenBefore;
        const std::int64_t lost = dropped - droppedBefore;
        const std::int64_t got = taken + lost;
        FUZZ_CHECK(got <= cComm::kReadBufSize);
        FUZZ_CHECK(read + std::uint64_t(got) <= queued);
        // Only a full buffer drops, and it keeps the oldest bytes.
        if (lost > 0) FUZZ_CHECK(dataLen == cComm::kRecvBufSize);
        for (std::int64_t i = 0; i < taken; ++i)
            kept.push_back(streamByte(read + std::uint64_t(i)));
        read += std::uint64_t(got);
        if (got > 0) {
            lastBytesAt = time.nowMs();
            frameOpen = true;
        }
        dataLenBefore = dataLen;
        droppedBefore = dropped;
    }

    void onFrameEnd() {
        // Raised inside the tick, before afterTick sees it: the tick that ends a frame reads
        // nothing, and the silence before it is longer than the gap.
        FUZZ_CHECK(frameOpen);
        FUZZ_CHECK(comm.DataLen() == dataLenBefore && comm.droppedBytes() == droppedBefore);
        FUZZ_CHECK(time.nowMs() - lastBytesAt > cComm::kFrameGapMs);
        frameOpen = false;
        ++frameEnds;
    }

    void take() {
        const Bytes data = comm.GetData();
        if (kept.empty()) {
            FUZZ_CHECK(data.size() == 1);  // one element of no meaning
        } else {
            FUZZ_CHECK(data.size() == kept.size());
            FUZZ_CHECK(std::equal(data.begin(), data.end(), kept.begin()));
        }
        FUZZ_CHECK(comm.DataLen() == 0);
        kept.clear();
        dataLenBefore = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    Line line;
    while (!in.empty()) {
        switch (in.byte() % OpCount) {
            case Queue: {
                const std::size_t length = in.word() % (kMaxChunk + 1);
                Bytes chunk(length);
                for (std::size_t i = 0; i < length; ++i) chunk[i] = streamByte(line.queued + i);
                line.queued += length;
                if (length > 0) line.lib.queueRead(kPort, chunk);
                break;
            }
            case Advance:
                line.time.advance(in.word() % (kMaxStepMs + 1));
                break;
            case Take:
                line.take();
                break;
            case Close:
                line.comm.CloseComm();
                break;
            case Open:
                line.comm.OpenComm(kPort, kRate, 0, 0);
                break;
            default:
                break;
        }
    }
    // Let the line run dry: every byte handed over is read exactly once, and the last frame
    // ends.
    if (!line.comm.PortOpen()) FUZZ_CHECK(line.comm.OpenComm(kPort, kRate, 0, 0) == cComm::Opened);
    for (int step = 0; step < kMaxDrainSteps && line.read < line.queued; ++step) {
        line.time.advance(kDrainStepMs);
        line.take();
    }
    FUZZ_CHECK(line.read == line.queued);
    line.time.advance(kDrainStepMs);
    FUZZ_CHECK(!line.frameOpen);
    line.take();
    return 0;
}
