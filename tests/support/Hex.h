#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "Crc16.h"
#include "HexText.h"

// Frames in tests are written as the monitor shows them: "01 03 02 00 FD 79 C5". A text that
// is not hex gives no bytes, which every comparison then shows.
inline Bytes hex(std::string_view text) {
    return codec::HexToBytes(text).value_or(Bytes{});
}

inline Bytes hex(const char* text) {
    return hex(std::string_view(text));
}

inline Bytes hex(const QString& text) {
    return hex(text.trimmed().toStdString());
}

// The frame with its CRC appended: "01 03 00 28 00 01" -> 01 03 00 28 00 01 04 02.
inline Bytes withCrc(std::string_view text) {
    return codec::appendCRC(hex(text));
}

// The monitor's text of a frame.
inline QString hexText(const Bytes& bytes) {
    return QString::fromStdString(codec::BytesToHex(bytes));
}
