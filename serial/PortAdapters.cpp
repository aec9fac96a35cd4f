#include "PortAdapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#ifdef _WIN32
// With initguid.h first, devguid.h defines the ports class's GUID here instead of naming it.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on
#endif

namespace {

// "COM5" from "COM5", "com5" or "\\.\COM5"; empty for anything else of the ports class (LPT1).
QString comName(const QString& device) {
    static const QRegularExpression kCom(QStringLiteral(R"(^(?:\\\\\.\\)?(COM[0-9]+)$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kCom.match(device.trimmed());
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

QString firstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The USB device a tty belongs to: the first folder above its sysfs device that has a vendor.
// A serial converter's tty sits one or two levels below it (port, interface).
QString usbDeviceFolder(const QString& ttyDevice) {
    constexpr int kLevelsUp = 4;
    QString folder = QFileInfo(ttyDevice).canonicalFilePath();
    for (int level = 0; level <= kLevelsUp && !folder.isEmpty(); ++level) {
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) return folder;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) break;
        folder.truncate(slash);
    }
    return {};
}

// udev's link name without its bus and interface: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
// reads "FTDI FT232R USB UART A50285BI".
QString nameOfLink(QString link) {
    static const QRegularExpression kBus(QStringLiteral("^[a-z]+-"));
    static const QRegularExpression kInterface(QStringLiteral("(-if[0-9a-fA-F]+)?(-port[0-9]+)?$"));
    link.remove(kBus);
    link.remove(kInterface);
    return link.replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
}

}  // namespace

PortAdapters PortAdapters::fromPortDevices(const PortDeviceSource& source) {
    std::vector<PortAdapter> adapters;
    for (const PortDeviceRecord& record : source.ports()) {
        const QString device = comName(record.portName);
        if (device.isEmpty()) continue;
        // Windows ends the friendly name with the port's own name, which the list shows anyway.
        QString name = record.friendlyName.trimmed();
        const QString suffix = QStringLiteral("(%1)").arg(device);
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            name = name.chopped(suffix.size()).trimmed();
        if (name.isEmpty()) name = record.description.trimmed();
        if (name.isEmpty()) continue;
        adapters.push_back({device, name, record.hardwareId.trimmed()});
    }
    return PortAdapters(std::move(adapters));
}

PortAdapters PortAdapters::fromLinuxTree(const QString& root) {
    std::vector<PortAdapter> adapters;
    const QDir byId(root + QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink()) continue;
        const QString tty = QFileInfo(link.symLinkTarget()).fileName();
        PortAdapter adapter{QStringLiteral("/dev/") + tty, {}, {}};
        const QString usb =
            usbDeviceFolder(root + QStringLiteral("/sys/class/tty/%1/device").arg(tty));
        if (!usb.isEmpty()) {
            const QString maker = firstLine(usb + QStringLiteral("/manufacturer"));
            const QString product = firstLine(usb + QStringLiteral("/product"));
            adapter.name = product.startsWith(maker)
                               ? product
                               : QStringList{maker, product}.join(' ').trimmed();
            adapter.hardwareId = QStringLiteral("usb %1:%2 %3")
                                     .arg(firstLine(usb + QStringLiteral("/idVendor")),
                                          firstLine(usb + QStringLiteral("/idProduct")),
                                          firstLine(usb + QStringLiteral("/serial")))
                                     .trimmed();
        }
        if (adapter.name.isEmpty()) adapter.name = nameOfLink(link.fileName());
        // An adapter of two ports has a link for each; one entry a device is enough.
        const bool known = std::any_of(adapters.begin(), adapters.end(), [&](const PortAdapter& a) {
            return a.device == adapter.device;
        });
        if (!known && !adapter.name.isEmpty()) adapters.push_back(adapter);
    }
    return PortAdapters(std::move(adapters));
}

PortAdapters PortAdapters::ofSystem() {
#ifdef _WIN32
    return fromPortDevices(SetupApiPortDevices());
#else
    return fromLinuxTree(QString());
#endif
}

const PortAdapter* PortAdapters::forDevice(const QString& device) const {
    const QString com = comName(device);
    for (const PortAdapter& adapter : adapters_) {
        if (adapter.device == device || (!com.isEmpty() && adapter.device == com)) return &adapter;
    }
    // A [Ports] entry may name the adapter by its stable link (/dev/serial/by-id/...).
    const QFileInfo info(device);
    if (com.isEmpty() && info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        for (const PortAdapter& adapter : adapters_)
            if (adapter.device == target) return &adapter;
    }
    return nullptr;
}

#ifdef _WIN32
namespace {

// A text property of the device; the first string of a list (the hardware IDs).
QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t buffer[512] = {};
    constexpr DWORD kRoomForEnd = 2 * sizeof(wchar_t);  // a list ends in two NULs
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                             reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - kRoomForEnd, nullptr))
        return {};
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    return QString::fromWCharArray(buffer);
}

QString portNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return read && type == REG_SZ ? QString::fromWCharArray(name) : QString();
}

}  // namespace

std::vector<PortDeviceRecord> SetupApiPortDevices::ports() const {
    std::vector<PortDeviceRecord> records;
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return records;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        records.push_back({portNameOf(set, info), deviceProperty(set, info, SPDRP_FRIENDLYNAME),
                           deviceProperty(set, info, SPDRP_DEVICEDESC),
                           deviceProperty(set, info, SPDRP_HARDWAREID)});
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return records;
}
#endif
