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
#include <string_view>

#include "CodeLists.h"
#include "Crc16.h"
#include "FuzzCheck.h"
#include "PanelButtons.h"
#include "RegisterMap.h"
#include "ReplyDecoder.h"
#include "RequestTable.h"

namespace {

namespace Code = panel::ReqCode;
using Target = std::string_view;

// Written out here rather than read from the request table, so that a wrong row shows.
const std::map<std::int32_t, std::set<Target>>& targetsOfCode() {
    static const std::map<std::int32_t, std::set<Target>> targets{
        {Code::Ch1Temp, {"CH1"}},
        {Code::Ch2Temp, {"CH2"}},
        {Code::CommReset, {}},
        {Code::BothTemps, {"CH1", "CH2"}},
        {Code::ModuleTemp, {"NtcTemp"}},
        {Code::StationAddress, {"fhGPRSaddr"}},
        {Code::BaudCode, {"bt"}},
        {Code::HardwareId, {"random_ID"}},
        {Code::Ch1Offset, {"just1"}},
        {Code::Ch2Offset, {"just2"}},
        {Code::BothOffsets, {"just1", "just2"}},
        {Code::SensorType, {"sensor_type"}},
        {Code::StopBits, {"usart_stop"}},
        {Code::Parity, {"usart_PS"}},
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
    if (list == "bt") return device::entryCount(device::CodeList::Baud);
    if (list == "usart_stop") return device::entryCount(device::CodeList::StopBits);
    if (list == "usart_PS") return device::entryCount(device::CodeList::Parity);
    if (list == "sensor_type") return device::entryCount(device::CodeList::SensorType);
    return 0;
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

    const device::DecodedReply decoded = panel::decodeAwaited(reply, reqMode, locale);

    const bool goodFrame = reply.size() >= 3 && codec::VerifyCRC(reply, int(reply.size()));
    FUZZ_CHECK(decoded.accepted == (goodFrame && reqMode != Code::Scan));
    if (!decoded.accepted) {
        FUZZ_CHECK(decoded.values.empty() && !decoded.keyEchoed);
        return 0;
    }
    const auto known = targetsOfCode().find(reqMode);
    if (known == targetsOfCode().end() || (reply[1] & 0x80)) {
        FUZZ_CHECK(decoded.values.empty() && !decoded.keyEchoed);
        return 0;
    }
    const std::set<Target>& allowed = known->second;
    FUZZ_CHECK(decoded.values.size() <= allowed.size());
    FUZZ_CHECK(decoded.keyEchoed ==
               (reqMode == Code::CommReset && reply.size() >= 8 &&
                reply[4] == (device::kResetKey >> 8) && reply[5] == (device::kResetKey & 0xFF)));
    std::set<Target> seen;
    for (const device::FieldValue& value : decoded.values) {
        const Target target = panel::fieldOfItem(value.item)->objectName;
        FUZZ_CHECK(allowed.count(target) == 1);
        FUZZ_CHECK(seen.insert(target).second);
        if (target == "CH1" || target == "CH2" || target == "NtcTemp") {
            FUZZ_CHECK(value.text == QStringLiteral("错误") || isTenths(value.text, locale));
        } else if (target == "just1" || target == "just2") {
            FUZZ_CHECK(isTenths(value.text, locale));
        } else if (target == "fhGPRSaddr" || target == "random_ID") {
            FUZZ_CHECK(isUnsignedWord(value.text));
        } else if (target == "sensor_type") {
            FUZZ_CHECK(value.listIndex >= -1 && value.listIndex < entriesOf(target));
        } else {
            FUZZ_CHECK(value.listIndex >= 0 && value.listIndex < entriesOf(target));
        }
    }
    // A register reply long enough for its registers fills every target of its code.
    const bool listCode = reqMode == Code::CommReset || reqMode == Code::BaudCode ||
                          reqMode == Code::StopBits || reqMode == Code::Parity;
    const std::size_t beforeCrc = reply.size() - 2;
    if (!listCode && beforeCrc >= 5) FUZZ_CHECK(!decoded.values.empty());
    if (!listCode && beforeCrc >= 7) FUZZ_CHECK(decoded.values.size() == allowed.size());
    return 0;
}
