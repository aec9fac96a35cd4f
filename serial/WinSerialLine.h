#pragma once

#include <QString>
#include <optional>

#include "SerialLine.h"
#include "WinComPort.h"

// A serial line over a Windows COM port (WinComPort), for tm48ctl on Windows: it waits for a
// reply by polling the port, which works where Windows' event-driven serial I/O does not.
class WinSerialLine final : public SerialLine {
public:
    static constexpr std::uint32_t kWriteTimeoutMs = 2000;

    // Opens and configures the port (no flow control, DTR and RTS on, as an RS-485 adapter
    // may need); gives the reason when it cannot.
    std::optional<QString> open(const QString& device, const WinComPort::Settings& settings);

    bool write(const Bytes& frame) override;
    Bytes read(int waitMs) override;
    bool isLost() const override { return port_.isLost(); }
    std::string lostReason() const override;

private:
    WinComPort port_;
};
