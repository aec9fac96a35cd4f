#pragma once

#include <QStringList>
#include <cstdint>
#include <vector>

// The module's frames written out by hand, CRC included: the independent check of every frame
// the program builds from its item table. A frame built from the table is always compared with
// one of these, never only with another frame built from the table.
namespace KnownFrames {

// One request of a window button to station 1.
struct Request {
    const char* name;
    const char* button;  // the window's button
    const char* item;    // the item's name, as tm48ctl types it
    // The window's inputs before the click: "just1=-0.5" a text, "bt#11" a list position.
    QStringList fields;
    // The same inputs as the device layer takes them: list positions, a station, tenths.
    std::vector<std::int32_t> values;
    const char* frame;
    int reqMode;  // what the window then awaits; 0 for a set, which awaits only its echo
};

// Every button once, in the window's order of rows.
inline const std::vector<Request>& requests() {
    static const std::vector<Request> all = {
        {"CH1", "Command8", "ch1", {}, {}, "01 03 00 28 00 01 04 02", 2},
        {"CH2", "Command9", "ch2", {}, {}, "01 03 00 29 00 01 55 C2", 3},
        {"both temps", "Command12", "temps", {}, {}, "01 03 00 28 00 02 44 03", 6},
        {"module temp", "Command25", "module-temp", {}, {}, "01 03 00 05 00 01 94 0B", 8},
        {"station read", "Command20", "station", {}, {}, "01 03 00 01 00 01 D5 CA", 9},
        {"baud read", "Command7", "baud", {}, {}, "01 03 00 03 00 01 74 0A", 10},
        {"ID read", "Command36", "id", {}, {}, "01 03 00 21 00 01 D4 00", 11},
        {"offset 1 read", "Command2", "offset1", {}, {}, "01 03 01 F4 00 01 C4 04", 31},
        {"offset 2 read", "Command14", "offset2", {}, {}, "01 03 01 F5 00 01 95 C4", 32},
        {"offsets read", "Command22", "offsets", {}, {}, "01 03 01 F4 00 02 84 05", 35},
        {"sensor read", "Command27", "sensor", {}, {}, "01 03 00 07 00 01 35 CB", 36},
        {"stop read", "Command65", "stop", {}, {}, "01 03 00 08 00 01 05 C8", 50},
        {"parity read", "Command55", "parity", {}, {}, "01 03 00 09 00 01 54 08", 51},
        {"comm reset", "Command16", "reset", {}, {}, "01 06 01 09 5A A5 A2 EF", 4},
        {"restart", "Command38", "restart", {}, {}, "01 06 00 25 A5 5A 63 6A", 0},
        {"baud 115200", "Command6", "baud", {"bt#11"}, {11}, "01 06 00 03 00 0B 38 0D", 0},
        {"stop 2.0", "Command64", "stop", {"usart_stop#2"}, {2}, "01 06 00 08 00 02 89 C9", 0},
        {"parity EVEN", "Command60", "parity", {"usart_PS#2"}, {2}, "01 06 00 09 00 02 D8 09", 0},
        {"sensor RES",
         "Command26",
         "sensor",
         {"sensor_type#10"},
         {10},
         "01 06 00 07 00 1E B8 03",
         0},
        {"station 42",
         "Command21",
         "station",
         {"fhGPRSaddr=42"},
         {42},
         "01 06 00 01 00 2A 59 D5",
         0},
        {"offset -0.5", "Command3", "offset1", {"just1=-0.5"}, {-5}, "01 06 01 F4 FF FB C9 B7", 0},
        {"offset 2 1.5", "Command13", "offset2", {"just2=1.5"}, {15}, "01 06 01 F5 00 0F D8 00", 0},
        {"offsets both",
         "Command19",
         "offsets",
         {"just1=1", "just2=-0.5"},
         {10, -5},
         "01 10 01 F4 00 02 04 00 0A FF FB D0 F9",
         0},
    };
    return all;
}

// Replies of station 1, as the module sends them.
namespace Reply {
inline constexpr const char* kTemp25_3 = "01 03 02 00 FD 79 C5";     // one register, 253
inline constexpr const char* kSensorError = "01 03 02 F8 00 FB 84";  // -2048
inline constexpr const char* kTemps25_3AndError = "01 03 04 00 FD F8 00 28 03";
inline constexpr const char* kOffsetMinus0_5 = "01 03 02 FF FB B8 37";  // -5 tenths
inline constexpr const char* kExceptionOfRead = "01 83 02 C0 F1";       // illegal address
// A write of both offsets is answered with its head: address and register count.
inline constexpr const char* kOffsetsWriteEcho = "01 10 01 F4 00 02 01 C6";
}  // namespace Reply

}  // namespace KnownFrames
