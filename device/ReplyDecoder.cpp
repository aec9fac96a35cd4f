#include "ReplyDecoder.h"

#include <limits>
#include <optional>

#include "Crc16.h"
#include "RegisterMap.h"

namespace device {
namespace {

constexpr int kMinReplySize = 3;  // anything shorter cannot carry a CRC and a byte before it
constexpr std::size_t kCrcSize = 2;
constexpr std::size_t kFunctionPos = 1;
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::size_t kFirstValuePos = 3;   // first register: high at 3, low at 4
constexpr std::size_t kSecondValuePos = 5;  // second register: high at 5, low at 6
constexpr std::size_t kListBytePos = 4;     // low byte of the first register
constexpr std::size_t kEchoKeyPos = 4;      // a write echo repeats the value at 4 and 5
constexpr int kByteBase = 256;
constexpr int kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr int kWordSpan = 65536;
constexpr float kTenthsPerUnit = 10.0f;
constexpr int kSignificantDigits = 7;
const QString kErrorText = QStringLiteral("错误");

// Only the bytes before the CRC count as the reply's positions: a short reply must not have its
// CRC read as a value.
class Reply {
public:
    explicit Reply(const Bytes& bytes) : bytes_(bytes), payload_(bytes.size() - kCrcSize) {}

    std::optional<std::uint8_t> byteAt(std::size_t pos) const {
        if (pos >= payload_) return std::nullopt;
        return bytes_[pos];
    }

    std::optional<float> signedAt(std::size_t highPos) const {
        const auto high = byteAt(highPos), low = byteAt(highPos + 1);
        if (!high || !low) return std::nullopt;
        float value = 0;
        byte_to_Integer(value, *high, *low);
        return value;
    }

    std::optional<int> unsignedAt(std::size_t highPos) const {
        const auto high = byteAt(highPos), low = byteAt(highPos + 1);
        if (!high || !low) return std::nullopt;
        return *high * kByteBase + *low;
    }

private:
    const Bytes& bytes_;
    std::size_t payload_;
};

void showText(std::vector<Display>& shows, Target target, const QString& text) {
    shows.push_back(Display{target, text, -1});
}

void showTemperature(std::vector<Display>& shows, Target target, const Reply& reply,
                     std::size_t pos, const QLocale& locale) {
    if (const auto value = reply.signedAt(pos))
        showText(shows, target, temperatureText(*value, locale));
}

void showOffset(std::vector<Display>& shows, Target target, const Reply& reply, std::size_t pos,
                const QLocale& locale) {
    if (const auto value = reply.signedAt(pos)) showText(shows, target, tenthsText(*value, locale));
}

void showUnsigned(std::vector<Display>& shows, Target target, const Reply& reply) {
    if (const auto value = reply.unsignedAt(kFirstValuePos))
        showText(shows, target, QString::number(*value));
}

// A position the list does not have is left out: the list would refuse it and keep its state.
void showListPosition(std::vector<Display>& shows, Target target, const Reply& reply, int entries) {
    const auto position = reply.byteAt(kListBytePos);
    if (position && *position < entries) shows.push_back(Display{target, {}, *position});
}

void showSensorType(std::vector<Display>& shows, const Reply& reply) {
    const auto code = reply.byteAt(kListBytePos);
    if (!code) return;
    std::int16_t position = -1;
    type_to_ListIndex(*code, position);
    shows.push_back(Display{Target::sensor_type, {}, position});
}

void showResetConfirmed(std::vector<Display>& shows, const Reply& reply) {
    const auto high = reply.byteAt(kEchoKeyPos), low = reply.byteAt(kEchoKeyPos + 1);
    if (high && low && *high * kByteBase + *low == kResetKey)
        shows.push_back(Display{Target::ResetConfirmed, {}, -1});
}

}  // namespace

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    int value = a * kByteBase + B;
    if (value > kInt16Max) value -= kWordSpan;
    Nums = static_cast<float>(value);
}

QString tenthsText(float value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    // The quotient in single precision, printed to 7 digits, gives the exact tenths of every
    // 16-bit value; no value reaches the exponent form of 'g'.
    return plain.toString(static_cast<double>(value / kTenthsPerUnit), 'g', kSignificantDigits);
}

QString temperatureText(float value, const QLocale& locale) {
    if (value == static_cast<float>(kErrorValue)) return kErrorText;
    return tenthsText(value, locale);
}

DecodedReply decodeReply(const Bytes& reply, std::int32_t reqMode, const QLocale& locale) {
    DecodedReply decoded;
    if (reqMode == ReqCode::Scan) return decoded;
    if (reply.size() < std::size_t(kMinReplySize) ||
        reply.size() > std::size_t(std::numeric_limits<int>::max()) ||
        !codec::VerifyCRC(reply, static_cast<int>(reply.size())))
        return decoded;
    decoded.accepted = true;

    // An exception reply carries an error code, not the registers asked for: log it only.
    if (reply[kFunctionPos] & kExceptionBit) return decoded;

    const Reply r(reply);
    auto& shows = decoded.shows;
    switch (reqMode) {
        case ReqCode::Ch1Temp:
            showTemperature(shows, Target::CH1, r, kFirstValuePos, locale);
            break;
        case ReqCode::Ch2Temp:
            showTemperature(shows, Target::CH2, r, kFirstValuePos, locale);
            break;
        case ReqCode::CommReset:
            showResetConfirmed(shows, r);
            break;
        case ReqCode::BothTemps:
            showTemperature(shows, Target::CH1, r, kFirstValuePos, locale);
            showTemperature(shows, Target::CH2, r, kSecondValuePos, locale);
            break;
        case ReqCode::ModuleTemp:
            showTemperature(shows, Target::NtcTemp, r, kFirstValuePos, locale);
            break;
        case ReqCode::StationAddress:
            showUnsigned(shows, Target::fhGPRSaddr, r);
            break;
        case ReqCode::BaudCode:
            showListPosition(shows, Target::bt, r, kBaudEntries);
            break;
        case ReqCode::HardwareId:
            showUnsigned(shows, Target::random_ID, r);
            break;
        case ReqCode::Ch1Offset:
            showOffset(shows, Target::just1, r, kFirstValuePos, locale);
            break;
        case ReqCode::Ch2Offset:
            showOffset(shows, Target::just2, r, kFirstValuePos, locale);
            break;
        case ReqCode::BothOffsets:
            showOffset(shows, Target::just1, r, kFirstValuePos, locale);
            showOffset(shows, Target::just2, r, kSecondValuePos, locale);
            break;
        case ReqCode::SensorType:
            showSensorType(shows, r);
            break;
        case ReqCode::StopBits:
            showListPosition(shows, Target::usart_stop, r, kStopBitEntries);
            break;
        case ReqCode::Parity:
            showListPosition(shows, Target::usart_PS, r, kParityEntries);
            break;
        default:  // a write echo, or a code that awaits nothing to show
            break;
    }
    return decoded;
}

}  // namespace device
