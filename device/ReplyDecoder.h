#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

#include "Bytes.h"

// What a reply means for the window: which field or list shows what. The window only applies
// the result; nothing here knows a widget.
namespace device {

enum class Target {
    CH1,
    CH2,
    NtcTemp,
    fhGPRSaddr,
    random_ID,
    just1,
    just2,  // text boxes
    bt,
    sensor_type,
    usart_stop,
    usart_PS,       // lists (listIndex)
    ResetConfirmed  // the message "复位成功"
};

struct Display {
    Target target;
    QString text;        // for text boxes
    int listIndex = -1;  // for lists: the position to select (-1: no selection)
};

struct DecodedReply {
    bool accepted = false;  // CRC good and at least 3 bytes: show and log it
    std::vector<Display> shows;
};

// Signed 16-bit from high and low byte (a*256+b, minus 65536 above 32767).
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);

// value/10 with at most 7 significant digits, the locale's decimal separator: 253 -> "25.3".
QString tenthsText(float value, const QLocale& locale);
// As tenthsText, but -2048 shows "错误".
QString temperatureText(float value, const QLocale& locale);

// Decodes a reply taken with GetData under the awaited code. Exception replies (function code
// with its top bit set) are accepted for the log but show nothing; a reply too short for a
// position leaves that target out; list positions the list does not have are left out.
DecodedReply decodeReply(const Bytes& reply, std::int32_t reqMode, const QLocale& locale);

}  // namespace device
