/*
 * Converts between the two framings of a Modbus request: MBAP header and PDU on TCP, unit, PDU and
 * CRC on the line. Reader collects a client's bytes and cuts requests off the front; a Request
 * then gives the frame for the line and builds the reply from its own transaction and unit. Once
 * Reader has a fault it yields no more requests.
 */
#include "MbapRequests.h"

#include "Crc16.h"
#include "MbapFramer.h"
#include "RtuFrame.h"

namespace serve::MbapRequests {
namespace {

constexpr std::size_t kMinPduBytes = 1;  // a function code
constexpr std::size_t kProtocolAt = 2;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kWordBytes = 2;
// The one read the tool itself never sends, so codec::RtuFrame does not name it.
constexpr std::uint8_t kReadDiscrete = 0x02;
constexpr int kByteBits = 8;
constexpr std::uint8_t kLowByte = 0xFF;
constexpr std::uint8_t kExceptionFlag = 0x80;

// Big-endian: 01 2C gives 300. The caller checks that both bytes are there.
std::uint16_t word(const Bytes& bytes, std::size_t at) {
    return std::uint16_t((bytes[at] << kByteBits) | bytes[at + 1]);
}

void putWord(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(std::uint8_t(value >> kByteBits));
    bytes.push_back(std::uint8_t(value & kLowByte));
}

Bytes frame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    Bytes out;
    putWord(out, transaction);
    putWord(out, 0);
    // The length counts the unit byte too: a PDU of 5 bytes gives 6.
    putWord(out, std::uint16_t(pdu.size() + 1));
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

}  // namespace

Bytes Request::rtuFrame() const {
    Bytes rtu{unit};
    rtu.insert(rtu.end(), pdu.begin(), pdu.end());
    return codec::appendCRC(rtu);
}

Bytes Request::replyFrom(const Bytes& rtuReply) const {
    const std::size_t framing = 1 + codec::RtuFrame::kCrcBytes;
    // A reply with nothing between station and CRC has no PDU to pass on and counts as no answer.
    if (rtuReply.size() <= framing) return exceptionReply(kTargetNoAnswer);
    return frame(transaction, unit,
                 Bytes(rtuReply.begin() + 1, rtuReply.end() - codec::RtuFrame::kCrcBytes));
}

Bytes Request::exceptionReply(std::uint8_t code) const {
    const std::uint8_t function = pdu.empty() ? 0 : pdu.front();
    // The top bit marks an exception: function 06 refused with code 01 gives the PDU 86 01.
    return frame(transaction, unit, Bytes{std::uint8_t(function | kExceptionFlag), code});
}

bool Request::onlyReads() const {
    using namespace codec::RtuFrame;
    if (pdu.empty()) return false;
    const std::uint8_t function = pdu.front();
    return function == kReadCoils || function == kReadDiscrete || function == kReadHolding ||
           function == kReadInput;
}

void Reader::add(const Bytes& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() > kMaxBufferedBytes && fault_ == Fault::None) fault_ = Fault::Flood;
}

// Gives one request per call, so callers loop until none is left; then fault() tells whether bytes
// are missing or the stream is broken.
std::optional<Request> Reader::next() {
    if (broken()) return std::nullopt;
    if (buffer_.size() >= kProtocolAt + kWordBytes && word(buffer_, kProtocolAt) != 0)
        fault_ = Fault::BadHeader;
    if (buffer_.size() >= kLengthAt + kWordBytes) {
        const std::uint16_t length = word(buffer_, kLengthAt);
        // The length covers the unit and at least a function code, so anything below 2 is refused.
        if (length < 1 + kMinPduBytes || length > 1 + MbapFramer::kMaxPduBytes)
            fault_ = Fault::BadHeader;
    }
    if (broken() || buffer_.size() < MbapFramer::kHeaderBytes) return std::nullopt;
    // The length leaves out the bytes in front of the unit; kLengthCovers adds them.
    const std::size_t total = MbapFramer::kLengthCovers + word(buffer_, kLengthAt);
    if (buffer_.size() < total) return std::nullopt;
    Request request;
    request.transaction = word(buffer_, 0);
    request.unit = buffer_[MbapFramer::kHeaderBytes - 1];
    request.pdu.assign(buffer_.begin() + MbapFramer::kHeaderBytes, buffer_.begin() + total);
    // Bytes of a following request move to the front, where the next call expects a header.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(total));
    return request;
}

}  // namespace serve::MbapRequests
