#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"

// What a reply to one request looks like: its station, its function and its length. An
// exception reply (the function with the top bit set) is always 5 bytes.
struct ReplyShape {
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    std::size_t length = 0;

    // The reply a request frame asks for; length 0 for a function no reply length is known of.
    static ReplyShape of(const Bytes& request);
};

// Finds whole replies in the bytes a line delivers, whatever comes around them. A frame is
// taken only where a wanted station and function start it and its CRC checks over the length
// its shape gives (a read's byte count agreeing); everything else is skipped and counted, one
// candidate start after the other, so a stray length field never swallows the reply behind it. What
// is kept is never more than the longest reply plus one read, however much garbage arrives.
class ReplyScanner {
public:
    static constexpr std::size_t kLongestFrame = 256;

    struct Found {
        Bytes frame;
        std::size_t shape = 0;  // index into the wanted shapes
        bool exception = false;
    };

    void add(const Bytes& bytes);
    // The first frame of any wanted shape; the bytes before it are skipped.
    std::optional<Found> take(const std::vector<ReplyShape>& wanted);
    // Keeps a start where `frame` may still be coming, e.g. the echo of our own request, so
    // that takeExact() finds it once it is whole; empty: none.
    void watchFor(Bytes frame) { watched_ = std::move(frame); }
    // Takes `frame` out wherever it is whole among the kept bytes, skipping what is before it;
    // true when it was there.
    bool takeExact(const Bytes& frame);

    std::size_t skippedBytes() const { return skipped_; }
    std::size_t keptBytes() const { return buffer_.size(); }
    void clear() { buffer_.clear(); }

private:
    void skip(std::size_t count);
    bool watchedMayStartAt(std::size_t at) const;

    Bytes buffer_;
    Bytes watched_;
    std::size_t skipped_ = 0;
};
