/*
 * Translates between Modbus RTU frames and Modbus TCP ones. A request loses its station and CRC,
 * gains a header with a fresh transaction id, and is remembered in waiting_ with its station.
 * Reply bytes collect in buffer_ until a frame is whole; its id then finds the station, and the
 * frame is rebuilt as RTU with a new CRC. A reply is therefore passed on only if its request went
 * through the same object and has not been forgotten since.
 */
#include "MbapFramer.h"

#include <algorithm>

#include "Crc16.h"
#include "RtuFrame.h"

namespace {

namespace Rtu = codec::RtuFrame;

// The RTU frame is the PDU with the station before it and the CRC after it.
constexpr std::size_t kRtuOverhead = 1 + Rtu::kCrcBytes;
constexpr std::size_t kExceptionPduBytes = Rtu::kExceptionReplyLength - kRtuOverhead;
constexpr std::size_t kEchoPduBytes = Rtu::kEchoLength - kRtuOverhead;
constexpr int kByteBits = 8;
constexpr std::uint16_t kModbusProtocol = 0;

std::uint16_t be16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << kByteBits) | at[1]);
}

void putBe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> kByteBits));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Whether a reply PDU is as long as its own contents say. A gateway's length field is taken
// on trust only where the PDU cannot tell; where it can, a mismatch means a lying header.
bool pduAddsUp(const std::uint8_t* pdu, std::size_t size) {
    // Also makes sure pdu[1] exists before the read check uses it as a byte count.
    if (size < kExceptionPduBytes) return false;
    const std::uint8_t function = pdu[0];
    if (Rtu::isException(function)) return size == kExceptionPduBytes;
    // A read's PDU is its function, its byte count and that many bytes.
    if (function >= Rtu::kReadCoils && function <= Rtu::kReadInput)
        return size == kExceptionPduBytes + pdu[1];
    if (function == Rtu::kWriteCoil || function == Rtu::kWriteSingle ||
        function == Rtu::kWriteCoils || function == Rtu::kWriteMultiple)
        return size == kEchoPduBytes;
    // For other functions the contents give no length to compare, so the header's is accepted.
    return true;
}

}  // namespace

// A frame that is too short, too long or has a bad CRC gives empty bytes, and uses up no id.
Bytes MbapFramer::request(const Bytes& rtuFrame) {
    const std::size_t size = rtuFrame.size();
    if (size < kRtuOverhead + 1 || size - kRtuOverhead > kMaxPduBytes ||
        !codec::VerifyCRC(rtuFrame, static_cast<int>(size)))
        return {};
    const std::uint8_t station = rtuFrame[0];
    const std::uint16_t id = nextId_++;
    const std::size_t pduSize = size - kRtuOverhead;
    Bytes out;
    out.reserve(kHeaderBytes + pduSize);
    putBe16(out, id);
    putBe16(out, kModbusProtocol);
    // The length field counts the unit byte as well as the PDU, hence the 1.
    putBe16(out, static_cast<std::uint16_t>(pduSize + 1));
    out.push_back(unit_.value_or(station));
    out.insert(out.end(), rtuFrame.begin() + 1, rtuFrame.end() - 2);
    // Keeps the station from the RTU frame even when unit_ replaces it on the wire. Past
    // kMaxWaiting the oldest request is forgotten, and its reply, if it still comes, is dropped.
    waiting_.push_back({id, station});
    if (waiting_.size() > kMaxWaiting) waiting_.pop_front();
    return out;
}

// Each id is good for one reply: the entry is erased, so a duplicate finds nothing.
std::optional<std::uint8_t> MbapFramer::stationFor(std::uint16_t id) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [id](const Waiting& w) { return w.id == id; });
    if (it == waiting_.end()) return std::nullopt;
    const std::uint8_t station = it->station;
    waiting_.erase(it);
    return station;
}

std::vector<Bytes> MbapFramer::takeReplies(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> replies;
    buffer_.insert(buffer_.end(), data, data + size);
    std::size_t at = 0;
    while (buffer_.size() - at >= kHeaderBytes) {
        const std::uint8_t* header = buffer_.data() + at;
        const std::uint16_t id = be16(header);
        const std::uint16_t length = be16(header + 4);
        // After a bad header the start of the next frame is unknown, so everything buffered is
        // thrown away; replies already gathered in this call are still returned.
        if (be16(header + 2) != kModbusProtocol || length < 2 || length > kMaxPduBytes + 1) {
            ++dropped_;
            at = buffer_.size();
            break;
        }
        if (buffer_.size() - at < kLengthCovers + length) break;  // the rest is on its way
        const std::uint8_t* pdu = header + kHeaderBytes;
        const std::size_t pduSize = length - 1u;
        if (!pduAddsUp(pdu, pduSize)) {
            ++dropped_;
            at = buffer_.size();
            break;
        }
        // Moved on before the look-up, so that `continue` skips just this frame: its bounds are
        // sound even if its id is unknown.
        at += kLengthCovers + length;
        const auto station = stationFor(id);
        if (!station) {
            ++dropped_;
            continue;
        }
        Bytes rtu;
        rtu.reserve(pduSize + kRtuOverhead);
        rtu.push_back(*station);
        rtu.insert(rtu.end(), pdu, pdu + pduSize);
        replies.push_back(codec::appendCRC(std::move(rtu)));
    }
    // Removes the used bytes in one go and leaves an incomplete frame for the next call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return replies;
}

// nextId_ runs on, so a late reply to an earlier request does not match the first new one.
void MbapFramer::reset() {
    waiting_.clear();
    buffer_.clear();
}
