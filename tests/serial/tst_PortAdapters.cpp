// The adapters' names: Windows' ports class from a table recorded on real machines, and Linux's
// by-id links and sysfs in a made-up tree laid out as udev and the kernel lay them out.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "PortAdapters.h"
#include "TestRegistry.h"

namespace {

// SetupAPI's ports class as a table, as the real source returns it.
class RecordedPortDevices final : public PortDeviceSource {
public:
    explicit RecordedPortDevices(std::vector<PortDeviceRecord> records)
        : records_(std::move(records)) {}
    std::vector<PortDeviceRecord> ports() const override { return records_; }

private:
    std::vector<PortDeviceRecord> records_;
};

// A bench PC: an on-board port, two USB adapters, a printer port and a Bluetooth link whose
// driver gives no friendly name.
const std::vector<PortDeviceRecord> kBench{
    {"COM1", "Communications Port (COM1)", "Communications Port", "ACPI\\PNP0501"},
    {"COM5", "USB-SERIAL CH340 (COM5)", "USB-SERIAL CH340", "USB\\VID_1A86&PID_7523&REV_0264"},
    {"COM12", "USB Serial Port (COM12)", "USB Serial Port",
     "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"},
    {"LPT1", "Printer Port (LPT1)", "Printer Port", "ACPI\\PNP0400"},
    {"COM7", "", "Standard Serial over Bluetooth link",
     "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}"},
    {"", "Prolific USB-to-Serial Comm Port", "", "USB\\VID_067B&PID_2303"},
};

#ifndef Q_OS_WIN
bool makeLink(const QString& target, const QString& link) {
    return QDir().mkpath(QFileInfo(link).path()) && QFile::link(target, link);
}

bool writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
#endif

}  // namespace

class tst_PortAdapters : public QObject {
    Q_OBJECT

private slots:
    void windowsPortsClass_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hardwareId");
        QTest::newRow("on-board") << "COM1"
                                  << "Communications Port"
                                  << "ACPI\\PNP0501";
        QTest::newRow("CH340") << "COM5"
                               << "USB-SERIAL CH340"
                               << "USB\\VID_1A86&PID_7523&REV_0264";
        QTest::newRow("FTDI, two digits") << "COM12"
                                          << "USB Serial Port"
                                          << "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
        QTest::newRow("no friendly name") << "COM7"
                                          << "Standard Serial over Bluetooth link"
                                          << "BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}";
        QTest::newRow("as the library opens it") << "\\\\.\\com5"
                                                 << "USB-SERIAL CH340"
                                                 << "USB\\VID_1A86&PID_7523&REV_0264";
        QTest::newRow("not present") << "COM3" << QString() << QString();
        QTest::newRow("printer port") << "LPT1" << QString() << QString();
    }
    void windowsPortsClass() {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QFETCH(QString, hardwareId);
        const PortAdapters adapters = PortAdapters::fromPortDevices(RecordedPortDevices(kBench));
        QCOMPARE(adapters.all().size(), std::size_t(4));  // no LPT1, none without a port name
        const PortAdapter* adapter = adapters.forDevice(device);
        QCOMPARE(adapter ? adapter->name : QString(), name);
        QCOMPARE(adapter ? adapter->hardwareId : QString(), hardwareId);
    }

    // Under Wine the ports class is empty: every port is then shown by its number alone.
    void emptyPortsClassNamesNothing() {
        const PortAdapters adapters = PortAdapters::fromPortDevices(RecordedPortDevices({}));
        QVERIFY(adapters.all().empty());
        QVERIFY(!adapters.forDevice(QStringLiteral("COM1")));
    }

#ifdef Q_OS_WIN
    // This machine's ports class, through SetupAPI itself: every port it names is a COM port
    // with a name. Under Wine the class is empty and the list shows the ports by number.
    void systemPortsClassNamesComPorts() {
        const PortAdapters adapters = PortAdapters::ofSystem();
        for (const PortAdapter& adapter : adapters.all()) {
            QVERIFY2(adapter.device.startsWith(QLatin1String("COM")), qPrintable(adapter.device));
            QVERIFY(!adapter.name.isEmpty());
        }
    }
#else
    void linuxTree_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hardwareId");
        QTest::newRow("FTDI, usb-serial") << "/dev/ttyUSB0"
                                          << "FTDI FT232R USB UART"
                                          << "usb 0403:6001 A50285BI";
        QTest::newRow("maker in the product") << "/dev/ttyUSB1"
                                              << "Silicon Labs CP2102 USB to UART"
                                              << "usb 10c4:ea60 0001";
        QTest::newRow("CDC-ACM, no serial") << "/dev/ttyACM0"
                                            << "Arduino Uno"
                                            << "usb 2341:0043";
        QTest::newRow("link without sysfs") << "/dev/ttyUSB2"
                                            << "1a86 USB2.0-Serial" << QString();
        QTest::newRow("on-board, no link") << "/dev/ttyS0" << QString() << QString();
    }
    void linuxTree() {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QFETCH(QString, hardwareId);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString r = root.path();
        const QString usb = r + "/sys/devices/pci0000:00/0000:00:14.0/usb1";
        struct Usb {
            const char* tty;
            const char* interfacePath;  // below usb1: the tty's device, as the kernel links it
            const char* byId;
            QByteArray maker, product, vendor, productId, serial;
        };
        const Usb kAdapters[] = {
            {"ttyUSB0", "1-1/1-1:1.0/ttyUSB0", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
             "FTDI", "FT232R USB UART", "0403", "6001", "A50285BI"},
            {"ttyUSB1", "1-2/1-2:1.0/ttyUSB1",
             "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0",
             "Silicon Labs", "Silicon Labs CP2102 USB to UART", "10c4", "ea60", "0001"},
            {"ttyACM0", "1-3/1-3:1.0", "usb-Arduino__www.arduino.cc__0043_5563931-if00", "Arduino",
             "Uno", "2341", "0043", ""},
        };
        for (const Usb& a : kAdapters) {
            const QString tty = QString::fromLatin1(a.tty);
            QVERIFY(writeFile(r + "/dev/" + tty, {}));
            QVERIFY(makeLink("../../" + tty, r + "/dev/serial/by-id/" + a.byId));
            const QString deviceDir = QString::fromLatin1(a.interfacePath);
            QVERIFY(QDir().mkpath(usb + "/" + deviceDir));
            const QString usbDevice = usb + "/" + deviceDir.section('/', 0, 0);
            QVERIFY(writeFile(usbDevice + "/manufacturer", a.maker + "\n"));
            QVERIFY(writeFile(usbDevice + "/product", a.product + "\n"));
            QVERIFY(writeFile(usbDevice + "/idVendor", a.vendor + "\n"));
            QVERIFY(writeFile(usbDevice + "/idProduct", a.productId + "\n"));
            if (!a.serial.isEmpty()) QVERIFY(writeFile(usbDevice + "/serial", a.serial + "\n"));
            QVERIFY(makeLink(usb + "/" + deviceDir, r + "/sys/class/tty/" + tty + "/device"));
        }
        // A second link to the same device (by-path style names in by-id) counts once.
        QVERIFY(makeLink("../../ttyUSB0",
                         r + "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00"));
        // An adapter whose sysfs is not there: its name comes from udev's link.
        QVERIFY(writeFile(r + "/dev/ttyUSB2", {}));
        QVERIFY(
            makeLink("../../ttyUSB2", r + "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0"));
        // An on-board port has sysfs but no by-id link.
        QVERIFY(writeFile(r + "/dev/ttyS0", {}));
        QVERIFY(QDir().mkpath(r + "/sys/devices/platform/serial8250/tty/ttyS0"));
        QVERIFY(
            makeLink(r + "/sys/devices/platform/serial8250", r + "/sys/class/tty/ttyS0/device"));

        const PortAdapters adapters = PortAdapters::fromLinuxTree(r);
        QCOMPARE(adapters.all().size(), std::size_t(4));
        const PortAdapter* adapter = adapters.forDevice(device);
        QCOMPARE(adapter ? adapter->name : QString(), name);
        QCOMPARE(adapter ? adapter->hardwareId : QString(), hardwareId);
    }

    // No udev (a container, a machine without USB adapters): nothing is named.
    void linuxTreeWithoutById() {
        QTemporaryDir root;
        QVERIFY(PortAdapters::fromLinuxTree(root.path()).all().empty());
    }
#endif
};
static TestRegistration<tst_PortAdapters> registration;

#include "tst_PortAdapters.moc"
