#pragma once

#include <QString>
#include <vector>

// The adapter behind a serial device, named as the system names it, so that a user can tell
// which COM port is the USB adapter on the bench.
struct PortAdapter {
    QString device;      // what the port table opens: "COM5", "/dev/ttyUSB0"
    QString name;        // "USB-SERIAL CH340", "FTDI FT232R USB UART"
    QString hardwareId;  // "USB\VID_1A86&PID_7523&REV_0264", "usb 0403:6001"
};

// One port of Windows' ports class as SetupAPI describes it.
struct PortDeviceRecord {
    QString portName;      // the device's PortName value: "COM5"
    QString friendlyName;  // SPDRP_FRIENDLYNAME: "USB-SERIAL CH340 (COM5)"
    QString description;   // SPDRP_DEVICEDESC, where there is no friendly name
    QString hardwareId;    // the first of SPDRP_HARDWAREID
};

// Windows' ports class: the real one asks SetupAPI, the tests hand over a recorded table.
class PortDeviceSource {
public:
    virtual ~PortDeviceSource() = default;
    virtual std::vector<PortDeviceRecord> ports() const = 0;
};

#ifdef _WIN32
class SetupApiPortDevices final : public PortDeviceSource {
public:
    std::vector<PortDeviceRecord> ports() const override;
};
#endif

// The adapters by device. An adapter the system does not name is not listed, and a lookup
// of its device finds nothing: the port is shown by its number alone.
class PortAdapters {
public:
    PortAdapters() = default;
    explicit PortAdapters(std::vector<PortAdapter> adapters) : adapters_(std::move(adapters)) {}

    // This machine's: SetupAPI's ports class on Windows; on Linux udev's /dev/serial/by-id
    // with the names from sysfs.
    static PortAdapters ofSystem();
    // From Windows' ports class.
    static PortAdapters fromPortDevices(const PortDeviceSource& source);
    // From the by-id links and sysfs under `root` ("/" on a real system).
    static PortAdapters fromLinuxTree(const QString& root);

    // The adapter of the device the port table opens; null when none is named.
    const PortAdapter* forDevice(const QString& device) const;
    const std::vector<PortAdapter>& all() const { return adapters_; }

private:
    std::vector<PortAdapter> adapters_;
};
