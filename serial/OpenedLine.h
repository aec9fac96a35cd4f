#pragma once

#include <QSerialPort>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "LibraryLine.h"
#include "PortEndpoint.h"

class RoutedSerialLibrary;

// One port opened for a command-line client through the routed serial library: a serial
// device, or a tcp:// or modbus-tcp:// endpoint whose server owns the line. It owns the
// library and the port, closes the port when it goes, and is the line the reply transport
// reads (a LibraryLine over the port).
class OpenedLine final : public SerialLine {
public:
    struct Settings {
        qint32 rate = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    // A request on a slow line is short, but an adapter stuck in flow control must not hang us.
    static constexpr std::uint32_t kWriteTimeoutMs = 2000;

    // The open line, or why it did not open in the system's words (a network reason names its
    // endpoint; the caller names the port).
    struct Opening {
        std::unique_ptr<OpenedLine> line;
        QString error;
    };
    // Opens and sets up the endpoint: 8 data bits, the settings' rate, parity and stop bits, no
    // flow control, DTR and RTS on where the device has them (an RS-485 adapter may switch its
    // driver on them), nothing stale left to read. A network port takes no line settings.
    static Opening open(const PortEndpoint& endpoint, const Settings& settings);

    ~OpenedLine() override;
    OpenedLine(const OpenedLine&) = delete;
    OpenedLine& operator=(const OpenedLine&) = delete;

    // The driver's RS-485 mode (see SerialLibrary::enableRs485); the reason when it has none.
    std::optional<QString> enableRs485(int beforeMs, int afterMs);

    bool write(const Bytes& frame) override { return line_.write(frame); }
    Bytes read(int waitMs) override { return line_.read(waitMs); }
    bool isLost() const override { return line_.isLost(); }
    std::string lostReason() const override { return line_.lostReason(); }
    int droppedFrames() const override { return line_.droppedFrames(); }

private:
    explicit OpenedLine(std::unique_ptr<RoutedSerialLibrary> library);

    std::unique_ptr<RoutedSerialLibrary> library_;
    LibraryLine line_;
};
