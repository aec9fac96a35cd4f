#include "ReplyDecoder.h"

#include <limits>
#include <optional>

#include "Crc16.h"
#include "ItemTable.h"
#include "RegisterMap.h"
#include "RequestTable.h"
#include "RtuFrame.h"

namespace device {
namespace {

namespace Rtu = codec::RtuFrame;

constexpr int kMinReplySize = 3;  // anything shorter cannot carry a CRC and a byte before it
constexpr std::size_t kListBytePos = Rtu::kFirstValuePos + 1;  // low byte of the first register
constexpr std::size_t kEchoKeyPos = 4;  // a write echo repeats the value at 4 and 5
constexpr int kByteBase = 256;
constexpr int kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr int kWordSpan = 65536;
constexpr int kSignificantDigits = 7;
const QString kErrorText = QStringLiteral("错误");

// Only the bytes before the CRC count as the reply's positions: a short reply must not have its
// CRC read as a value.
class Reply {
public:
    explicit Reply(const Bytes& bytes) : bytes_(bytes), payload_(bytes.size() - Rtu::kCrcBytes) {}

    std::optional<std::uint8_t> byteAt(std::size_t pos) const {
        if (pos >= payload_) return std::nullopt;
        return bytes_[pos];
    }

    std::optional<int> unsignedAt(std::size_t highPos) const {
        const auto high = byteAt(highPos), low = byteAt(highPos + 1);
        if (!high || !low) return std::nullopt;
        return *high * kByteBase + *low;
    }

    std::optional<float> signedAt(std::size_t highPos) const {
        const auto high = byteAt(highPos), low = byteAt(highPos + 1);
        if (!high || !low) return std::nullopt;
        float value = 0;
        byte_to_Integer(value, *high, *low);
        return value;
    }

private:
    const Bytes& bytes_;
    std::size_t payload_;
};

std::optional<FieldValue> listValue(const Item& field, const Reply& reply) {
    const auto code = reply.byteAt(kListBytePos);
    if (!code) return std::nullopt;
    const auto position = positionOfCode(field.list, *code);
    if (!position && positionIsCode(field.list)) return std::nullopt;
    const int listIndex = position.value_or(-1);
    return FieldValue{field.name, *code, QString::fromLatin1(nameOfPosition(field.list, listIndex)),
                      listIndex};
}

// The value of the row's field at `index`, from its register's bytes.
std::optional<FieldValue> fieldValue(const Item& field, const Reply& reply, std::size_t index,
                                     const QLocale& locale) {
    const std::size_t pos = Rtu::kFirstValuePos + index * Rtu::kBytesPerRegister;
    switch (field.kind) {
        case FieldKind::Temperature:
        case FieldKind::Offset: {
            const auto value = reply.signedAt(pos);
            if (!value) return std::nullopt;
            const QString text = field.kind == FieldKind::Temperature
                                     ? temperatureText(*value, locale)
                                     : tenthsText(*value, locale);
            return FieldValue{field.name, static_cast<std::int32_t>(*value), text};
        }
        case FieldKind::Unsigned: {
            const auto value = reply.unsignedAt(pos);
            if (!value) return std::nullopt;
            return FieldValue{field.name, *value, QString::number(*value)};
        }
        case FieldKind::List:
            return listValue(field, reply);
    }
    return std::nullopt;
}

bool echoesKey(const Reply& reply, std::uint16_t key) {
    const auto value = reply.unsignedAt(kEchoKeyPos);
    return value && *value == key;
}

}  // namespace

const FieldValue* DecodedReply::value(std::string_view item) const {
    for (const FieldValue& v : values)
        if (v.item == item) return &v;
    return nullptr;
}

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
    return plain.toString(static_cast<double>(value / static_cast<float>(kTenthsPerDegree)), 'g',
                          kSignificantDigits);
}

QString degreesText(int tenths) {
    return QLocale::c().toString(tenths / kTenthsPerDegree, 'f', 1);
}

double degreesValue(int tenths) {
    return degreesText(tenths).toDouble();
}

QString temperatureText(float value, const QLocale& locale) {
    if (value == static_cast<float>(kErrorValue)) return kErrorText;
    return tenthsText(value, locale);
}

bool replyAccepted(const Bytes& reply) {
    return reply.size() >= std::size_t(kMinReplySize) &&
           reply.size() <= std::size_t(std::numeric_limits<int>::max()) &&
           codec::VerifyCRC(reply, static_cast<int>(reply.size()));
}

DecodedReply decodeReply(const RequestRow& row, const Bytes& reply, const QLocale& locale) {
    DecodedReply decoded;
    if (!replyAccepted(reply)) return decoded;
    decoded.accepted = true;

    // An exception reply carries an error code, not the registers asked for: log it only.
    if (Rtu::isException(reply[Rtu::kFunctionPos])) return decoded;

    const Reply r(reply);
    if (row.kind == RequestKind::CommandWithKey) decoded.keyEchoed = echoesKey(r, row.key);
    std::size_t index = 0;
    for (const std::string_view name : row.fills) {
        const Item* field = findItem(name);
        if (field == nullptr) continue;
        if (auto value = fieldValue(*field, r, index++, locale))
            decoded.values.push_back(std::move(*value));
    }
    return decoded;
}

}  // namespace device
