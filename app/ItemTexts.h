#pragma once

#include <QString>
#include <cstdint>

#include "ItemTable.h"

// The commissioning windows' texts of the module's items: an item's name and a register value
// as the profile, save and inventory tables show them.
namespace ItemTexts {

// "传感器类型 (sensor)": the window's name with the key a profile file uses; the key alone for an
// item without a name of its own.
QString itemText(const device::Item& item);
// "-0.3 °C", "9600 bit/s", "1.5", "EVEN", "K"; "未知代码 N" for a code the module does not
// define.
QString valueText(const device::Item& item, std::uint16_t raw);

}  // namespace ItemTexts
