// The reply decoding of every awaited code on any bytes: it never fails, accepts exactly the
// replies that end in their own CRC, shows only the targets its code names, only positions
// that their list has, and only texts that are tenths of a 16-bit value.
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>

#include "Crc16.h"
#include "FuzzCheck.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"

namespace {

using device::Target;
namespace Code = device::ReqCode;

const std::map<std::int32_t, std::set<Target>>& targetsOfCode() {
    static const std::map<std::int32_t, std::set<Target>> targets{
        {Code::Ch1Temp, {Target::CH1}},
        {Code::Ch2Temp, {Target::CH2}},
        {Code::CommReset, {Target::ResetConfirmed}},
        {Code::BothTemps, {Target::CH1, Target::CH2}},
        {Code::ModuleTemp, {Target::NtcTemp}},
        {Code::StationAddress, {Target::fhGPRSaddr}},
        {Code::BaudCode, {Target::bt}},
        {Code::HardwareId, {Target::random_ID}},
        {Code::Ch1Offset, {Target::just1}},
        {Code::Ch2Offset, {Target::just2}},
        {Code::BothOffsets, {Target::just1, Target::just2}},
        {Code::SensorType, {Target::sensor_type}},
        {Code::StopBits, {Target::usart_stop}},
        {Code::Parity, {Target::usart_PS}},
    };
    return targets;
}

constexpr std::int32_t kCodes[] = {
    Code::Scan,        Code::WriteEcho,  Code::Ch1Temp,    Code::Ch2Temp,
    Code::CommReset,   Code::BothTemps,  Code::ModuleTemp, Code::StationAddress,
    Code::BaudCode,    Code::HardwareId, Code::Ch1Offset,  Code::Ch2Offset,
    Code::BothOffsets, Code::SensorType, Code::StopBits,   Code::Parity};
constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

constexpr int kInt16Min = -32768;
constexpr int kInt16Max = 32767;
constexpr int kTenths = 10;

// A text that reads back as value/10 for some signed 16-bit value.
bool isTenths(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double shown = locale.toDouble(text, &ok);
    if (!ok) return false;
    const double tenths = shown * kTenths;
    return std::abs(tenths - std::round(tenths)) < 1e-3 && tenths >= kInt16Min &&
           tenths <= kInt16Max;
}

bool isUnsignedWord(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok && value <= 0xFFFF && QString::number(value) == text;
}

int entriesOf(Target list) {
    switch (list) {
        case Target::bt:
            return device::kBaudEntries;
        case Target::usart_stop:
            return device::kStopBitEntries;
        case Target::usart_PS:
            return device::kParityEntries;
        case Target::sensor_type:
            return device::kSensorEntries;
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)};
    FuzzInput in(data, size);
    const std::uint8_t selector = in.byte();
    const std::uint8_t flags = in.byte();
    // Mostly the codes the window uses, sometimes any 32-bit value.
    std::int32_t reqMode = kCodes[selector % kCodeCount];
    if (selector >= 0xF0) reqMode = static_cast<std::int32_t>(in.word() << 16 | in.word());
    const QLocale& locale = locales[flags & 1];
    std::size_t n = 0;
    const auto* start = in.take(size, n);
    Bytes reply(start, start + n);
    // Half of the inputs carry a good CRC, so that the decoding past the check is reached.
    if ((flags & 2) && !reply.empty()) reply = codec::appendCRC(reply);

    const device::DecodedReply decoded = device::decodeReply(reply, reqMode, locale);

    const bool goodFrame = reply.size() >= 3 && codec::VerifyCRC(reply, int(reply.size()));
    FUZZ_CHECK(decoded.accepted == (goodFrame && reqMode != Code::Scan));
    if (!decoded.accepted) {
        FUZZ_CHECK(decoded.shows.empty());
        return 0;
    }
    const auto known = targetsOfCode().find(reqMode);
    if (known == targetsOfCode().end() || (reply[1] & 0x80)) {
        FUZZ_CHECK(decoded.shows.empty());
        return 0;
    }
    const std::set<Target>& allowed = known->second;
    FUZZ_CHECK(decoded.shows.size() <= allowed.size());
    std::set<Target> seen;
    for (const device::Display& show : decoded.shows) {
        FUZZ_CHECK(allowed.count(show.target) == 1);
        FUZZ_CHECK(seen.insert(show.target).second);
        switch (show.target) {
            case Target::CH1:
            case Target::CH2:
            case Target::NtcTemp:
                FUZZ_CHECK(show.text == QStringLiteral("错误") || isTenths(show.text, locale));
                break;
            case Target::just1:
            case Target::just2:
                FUZZ_CHECK(isTenths(show.text, locale));
                break;
            case Target::fhGPRSaddr:
            case Target::random_ID:
                FUZZ_CHECK(isUnsignedWord(show.text));
                break;
            case Target::bt:
            case Target::usart_stop:
            case Target::usart_PS:
                FUZZ_CHECK(show.listIndex >= 0 && show.listIndex < entriesOf(show.target));
                break;
            case Target::sensor_type:
                FUZZ_CHECK(show.listIndex >= -1 && show.listIndex < entriesOf(show.target));
                break;
            case Target::ResetConfirmed:
                FUZZ_CHECK(reply.size() >= 8 && reply[4] == (device::kResetKey >> 8) &&
                           reply[5] == (device::kResetKey & 0xFF));
                break;
        }
    }
    // A register reply long enough for its registers fills every target of its code.
    const bool listCode = reqMode == Code::CommReset || reqMode == Code::BaudCode ||
                          reqMode == Code::StopBits || reqMode == Code::Parity;
    const std::size_t beforeCrc = reply.size() - 2;
    if (!listCode && beforeCrc >= 5) FUZZ_CHECK(!decoded.shows.empty());
    if (!listCode && beforeCrc >= 7) FUZZ_CHECK(decoded.shows.size() == allowed.size());
    return 0;
}
