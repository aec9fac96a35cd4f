// CRC throughput: the codec's CRC-16/MODBUS against Boost.CRC with the same parameters, on
// 8-byte request frames and on 4 KiB buffers. Prints one line.
#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchCommon.h"
#include "Bytes.h"
#include "Crc16.h"

namespace {

constexpr std::size_t kFrameBytes = 8;
constexpr std::size_t kFrameCount = 8192;
constexpr std::size_t kBufferBytes = 4096;
constexpr std::size_t kBufferCount = 64;
// Passes make one timed run long against the clock's own cost: 16 x 8192 frames x 8 bytes is 1 MiB
// a run, and 8 x 64 buffers x 4096 bytes is 2 MiB.
constexpr int kFramePasses = 16;
constexpr int kBufferPasses = 8;
constexpr int kRounds = 41;
// A fixed seed gives the same bytes on every run, so results of two runs compare like with like.
constexpr std::uint32_t kSeed = 48;

using BoostModbus = boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>;

std::uint16_t ours(const Bytes& data) {
    std::uint8_t low = 0, high = 0;
    codec::CalcCRC(data, int(data.size()), low, high);
    // CalcCRC hands the sum back as two bytes; low 0x34 and high 0x12 join to 0x1234, the form
    // checksum() returns.
    return std::uint16_t(low | (high << 8));
}

std::uint16_t boosts(const Bytes& data) {
    BoostModbus crc;
    crc.process_bytes(data.data(), data.size());
    return crc.checksum();
}

std::vector<Bytes> randomBlocks(std::size_t count, std::size_t size, std::mt19937& random) {
    std::vector<Bytes> blocks(count, Bytes(size));
    for (Bytes& block : blocks)
        for (std::uint8_t& byte : block) byte = std::uint8_t(random());
    return blocks;
}

// Being volatile, it makes every run's result count as used, so the optimizer cannot drop the CRC
// work being timed.
volatile std::uint16_t g_sink = 0;

// Nanoseconds per block: the median over rounds, the two implementations taking turns within
// each round so that both see the same machine.
struct Pair {
    double oursNs;
    double boostNs;
};

Pair measure(const std::vector<Bytes>& blocks, int passes) {
    std::vector<double> oursTimes, boostTimes;
    // Both implementations are called through the same kind of function pointer, so the cost of
    // the call weighs on them alike.
    const auto run = [&](std::uint16_t (*crc)(const Bytes&)) {
        std::uint16_t acc = 0;
        const std::int64_t start = bench::monotonicNs();
        for (int pass = 0; pass < passes; ++pass)
            for (const Bytes& block : blocks) acc = std::uint16_t(acc ^ crc(block));
        const std::int64_t spent = bench::monotonicNs() - start;
        g_sink = std::uint16_t(g_sink ^ acc);
        return double(spent) / double(passes * blocks.size());
    };
    for (int round = 0; round < kRounds; ++round) {
        oursTimes.push_back(run(ours));
        boostTimes.push_back(run(boosts));
    }
    return {bench::median(oursTimes), bench::median(boostTimes)};
}

}  // namespace

int main() {
    std::mt19937 random(kSeed);
    // Both sets draw on one generator in turn, so a change to the frames' count or size also
    // changes the buffers' bytes.
    const auto frames = randomBlocks(kFrameCount, kFrameBytes, random);
    const auto buffers = randomBlocks(kBufferCount, kBufferBytes, random);
    // Agreement is checked on every block before any timing: speeds mean nothing if the results
    // differ, and a mismatch ends the program with 1.
    for (const auto* set : {&frames, &buffers})
        for (const Bytes& block : *set)
            if (ours(block) != boosts(block)) {
                std::printf("2 CRC: MISMATCH with Boost.CRC\n");
                return 1;
            }

    const Pair small = measure(frames, kFramePasses);
    const Pair large = measure(buffers, kBufferPasses);
    // Bytes per nanosecond times 1000 is MB/s in units of 10^6 bytes: 4096 bytes in 2048 ns is 2
    // bytes/ns, or 2000 MB/s.
    const auto mbps = [](double nsPerBuffer) { return double(kBufferBytes) / nsPerBuffer * 1e3; };
    std::printf(
        "2 CRC-16 (CalcCRC vs Boost.CRC): 8-byte frame %.1f ns vs %.1f ns (%.2fx as fast)"
        " | 4 KiB %.0f MB/s vs %.0f MB/s (%.2fx as fast) | goal: not slower\n",
        small.oursNs, small.boostNs, small.boostNs / small.oursNs, mbps(large.oursNs),
        mbps(large.boostNs), large.boostNs / large.oursNs);
    return 0;
}
