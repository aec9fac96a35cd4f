/*
 * Turns items and their raw register values into display texts. Numbers are formatted directly,
 * while list values go from code to position to name.
 */
#include "ItemTexts.h"

#include <map>
#include <string_view>

#include "CodeLists.h"
#include "ReplyDecoder.h"

namespace ItemTexts {
namespace {

const QString kUnknownCode = QStringLiteral("未知代码 %1");

}  // namespace

QString itemText(const device::Item& item) {
    static const std::map<std::string_view, QString> kNames = {
        {"sensor", QStringLiteral("传感器类型")}, {"offset1", QStringLiteral("通道1修正")},
        {"offset2", QStringLiteral("通道2修正")}, {"baud", QStringLiteral("波特率")},
        {"stop", QStringLiteral("停止位")},       {"parity", QStringLiteral("校验")},
        {"station", QStringLiteral("地址")}};
    // An item missing from the map is shown by its key alone, so a new item works before it has a
    // Chinese name here.
    const auto found = kNames.find(item.name);
    const QString key = QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
    return found == kNames.end() ? key : QStringLiteral("%1 (%2)").arg(found->second, key);
}

QString valueText(const device::Item& item, std::uint16_t raw) {
    const QString unit =
        item.unit.empty()
            ? QString()
            : QLatin1Char(' ') + QString::fromUtf8(item.unit.data(), qsizetype(item.unit.size()));
    switch (item.kind) {
        case device::FieldKind::Temperature:
        case device::FieldKind::Offset:
            // The register holds a signed number in 16 bits: raw 65533 is read as -3. Without the
            // cast, values below zero would come out as large positive ones.
            return device::degreesText(std::int16_t(raw)) + unit;
        case device::FieldKind::Unsigned:
            return QString::number(raw);
        case device::FieldKind::List:
            break;
    }
    const auto position = device::positionOfCode(item.list, raw);
    // A code outside the item's list is shown by its number and without the unit.
    if (!position) return kUnknownCode.arg(raw);
    const std::string_view name = device::nameOfPosition(item.list, *position);
    return QString::fromLatin1(name.data(), qsizetype(name.size())) + unit;
}

}  // namespace ItemTexts
