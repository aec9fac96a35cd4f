/*
 * Turns a profile fault into one line of text for the user. The fault's code picks a pattern,
 * which is filled with the key, the value from the file and, for some faults, what would have been
 * accepted. A bad value takes a second step that goes by the kind of its item. Accepted keys,
 * ranges and choices are taken from the device tables at run time, so the texts follow a change
 * there.
 */
#include "ProfileFaultText.h"

#include <QLocale>
#include <QStringList>

#include "CodeLists.h"
#include "ReplyDecoder.h"

namespace {

using Code = device::ProfileFault::Code;

const QString kNotJson = QStringLiteral("不是 JSON 文件 (第 %1 字节处有误)");
const QString kNotAnObject = QStringLiteral("不是 JSON 对象");
const QString kFormatMissing = QStringLiteral("缺少 \"format\"");
const QString kFormatUnknown = QStringLiteral("\"format\" 为 %1, 本程序只读取格式 %2");
const QString kUnknownKey = QStringLiteral("\"%1\" 不是模块配置的项目; 可用的项目: %2");
const QString kNotAnObjectKey = QStringLiteral("\"%1\" 应为对象");
const QString kNotAString = QStringLiteral("\"%1\" 应为字符串");
const QString kUnknownIdentityKey =
    QStringLiteral("\"%1\" 不是模块标识的项目; 可用的项目: id time port");
const QString kBadTemperature =
    QStringLiteral("\"%1\" 的值 %2 无效: 应为 %3 至 %4 ℃ 之间的温度, 精确到 0.1 ℃");
const QString kBadNumber = QStringLiteral("\"%1\" 的值 %2 无效: 应为 %3 至 %4 之间的整数");
const QString kBadChoice = QStringLiteral("\"%1\" 的值 %2 无效: 应为以下之一: %3");
const QString kReading = QStringLiteral("\"%1\" 是测量值, 不能设置");
const QString kNotAValue = QStringLiteral("(类型不符)");

// A file's value as the file writes it.
QString valueText(const QJsonValue& value) {
    // The quotes tell the string "1" from the number 1.
    if (value.isString()) return QStringLiteral("\"%1\"").arg(value.toString());
    // The shortest form that still gives the same number, with a point as in JSON: 12.5 stays
    // 12.5.
    if (value.isDouble())
        return QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return kNotAValue;
}

// The two keys that are not module items come first, then the settable ones in table order.
QStringList keys() {
    QStringList known{QStringLiteral("format"), QStringLiteral("identity")};
    for (const device::Item* item : device::ModuleProfile::settableItems())
        known << QString::fromLatin1(item->name.data(), qsizetype(item->name.size()));
    return known;
}

QString badValue(const device::ProfileFault& fault) {
    // Requires fault.item to be set, so a fault without an item must not get here.
    const device::Item& item = *fault.item;
    const QString value = valueText(fault.value);
    switch (item.kind) {
        case device::FieldKind::Offset:
            return kBadTemperature.arg(fault.key, value, device::degreesText(item.range.min),
                                       device::degreesText(item.range.max));
        case device::FieldKind::Unsigned:
            return kBadNumber.arg(fault.key, value).arg(item.range.min).arg(item.range.max);
        case device::FieldKind::List: {
            QStringList choices;
            // A position for which the profile has no value is left out. The others appear as the
            // file would have to write them, strings in quotes.
            for (int position = 0; position < device::entryCount(item.list); ++position)
                if (const auto choice = device::ModuleProfile::listValue(item.list, position))
                    choices << valueText(*choice);
            return kBadChoice.arg(fault.key, value, choices.join(QLatin1Char(' ')));
        }
        // A measured value cannot be set, whatever the file gives, so the text after the switch
        // names no range.
        case device::FieldKind::Temperature:
            break;
    }
    return kReading.arg(fault.key);
}

}  // namespace

QString profileFaultText(const device::ProfileFault& fault) {
    switch (fault.code) {
        case Code::NotJson:
            return kNotJson.arg(fault.offset);
        case Code::NotAnObject:
            return kNotAnObject;
        case Code::FormatMissing:
            return kFormatMissing;
        case Code::FormatUnknown:
            return kFormatUnknown.arg(valueText(fault.value)).arg(device::ModuleProfile::kFormat);
        case Code::UnknownKey:
            return kUnknownKey.arg(fault.key, keys().join(QLatin1Char(' ')));
        case Code::NotAnObjectKey:
            return kNotAnObjectKey.arg(fault.key);
        case Code::NotAString:
            return kNotAString.arg(fault.key);
        case Code::UnknownIdentityKey:
            return kUnknownIdentityKey.arg(fault.key);
        // Handled after the switch. Having no default lets a compiler warn when a new code is not
        // dealt with.
        case Code::BadValue:
            break;
    }
    return badValue(fault);
}
