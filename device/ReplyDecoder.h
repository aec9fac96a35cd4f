#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Bytes.h"

// What a reply means: the value of each item it holds, keyed by the item's name, both as a
// text and as the module holds it. Nothing here knows a widget.
namespace device {

struct RequestRow;

struct FieldValue {
    std::string_view item;  // "ch1", "offset2", "baud"...
    // The register as the module holds it: signed tenths for a temperature or an offset
    // (kErrorValue for a sensor error), 0..65535 for the station and the ID, the code for a list.
    std::int32_t raw = 0;
    // A text box's text ("25.3", "错误", "300"); a list entry's name ("9600", "RES"), empty for
    // a code the list does not have.
    QString text;
    // A list's position to select, -1 for none.
    int listIndex = -1;
};

struct DecodedReply {
    bool accepted = false;  // CRC good and at least 3 bytes: show and log it
    std::vector<FieldValue> values;
    // A command's echo carries its key back: for the communication reset, "复位成功".
    bool keyEchoed = false;

    // No result for an item the reply does not hold.
    const FieldValue* value(std::string_view item) const;
};

// Signed 16-bit from high and low byte (a*256+b, minus 65536 above 32767).
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);

// value/10 with at most 7 significant digits, the locale's decimal separator: 253 -> "25.3".
QString tenthsText(float value, const QLocale& locale);
// Tenths as degrees with one decimal in the C format, as profiles, the commissioning tables and
// tm48ctl write them: -3 -> "-0.3", 250 -> "25.0".
QString degreesText(int tenths);
// The number degreesText shows, read back: the double nearest 25.3, not 253/10's neighbour.
double degreesValue(int tenths);
// As tenthsText, but -2048 shows "错误".
QString temperatureText(float value, const QLocale& locale);

// Whether a reply is taken at all: a good CRC and at least 3 bytes.
bool replyAccepted(const Bytes& reply);

// Decodes a reply to a row's request. Values sit at fixed positions: the row's first field at
// bytes 3 and 4, the second at 5 and 6, a list's code in byte 4. Exception replies (function
// code with its top bit set) are accepted for the log but fill nothing; a reply too short for
// a field leaves that field out; a code beyond a list whose position is the code is left out
// too (the list would refuse it and keep its state), while an unknown sensor code gives -1.
DecodedReply decodeReply(const RequestRow& row, const Bytes& reply, const QLocale& locale);
}  // namespace device
