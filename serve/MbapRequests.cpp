#include "MbapRequests.h"

#include "Crc16.h"
#include "MbapFramer.h"
#include "RtuFrame.h"

namespace serve::MbapRequests {
namespace {

constexpr std::size_t kMinPduBytes = 1;  // a function code
constexpr int kByteBits = 8;
constexpr std::uint8_t kLowByte = 0xFF;
constexpr std::uint8_t kExceptionFlag = 0x80;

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
    if (rtuReply.size() <= framing) return exceptionReply(kTargetNoAnswer);
    return frame(transaction, unit,
                 Bytes(rtuReply.begin() + 1, rtuReply.end() - codec::RtuFrame::kCrcBytes));
}

Bytes Request::exceptionReply(std::uint8_t code) const {
    const std::uint8_t function = pdu.empty() ? 0 : pdu.front();
    return frame(transaction, unit, Bytes{std::uint8_t(function | kExceptionFlag), code});
}

void Reader::add(const Bytes& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() > kMaxBufferedBytes) broken_ = true;
}

std::optional<Request> Reader::next() {
    if (broken_ || buffer_.size() < MbapFramer::kHeaderBytes) return std::nullopt;
    const std::uint16_t protocol = word(buffer_, 2);
    const std::uint16_t length = word(buffer_, 4);
    if (protocol != 0 || length < 1 + kMinPduBytes || length > 1 + MbapFramer::kMaxPduBytes) {
        broken_ = true;
        return std::nullopt;
    }
    const std::size_t total = MbapFramer::kLengthCovers + length;
    if (buffer_.size() < total) return std::nullopt;
    Request request;
    request.transaction = word(buffer_, 0);
    request.unit = buffer_[MbapFramer::kHeaderBytes - 1];
    request.pdu.assign(buffer_.begin() + MbapFramer::kHeaderBytes, buffer_.begin() + total);
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(total));
    return request;
}

}  // namespace serve::MbapRequests
