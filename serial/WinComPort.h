#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// One Windows COM port through the Win32 comm API, synchronous and polled: a read returns what
// has arrived and never waits, a write waits at most the write time-out, and waitForBytes
// waits for a reply by polling that read. Windows' own event-driven serial I/O is not used:
// Wine never completes a serial WaitCommEvent on an I/O completion port.
class WinComPort {
public:
    enum class Parity { None, Odd, Even };
    struct Settings {
        qint32 rate = 9600;
        int dataBits = 8;
        Parity parity = Parity::None;
        bool twoStopBits = false;
    };

    static constexpr std::uint32_t kDefaultWriteTimeoutMs = 500;

    WinComPort() = default;
    ~WinComPort();
    WinComPort(const WinComPort&) = delete;
    WinComPort& operator=(const WinComPort&) = delete;

    // name: "COM12" or "\\.\COM12". Empty on success, else why it failed.
    QString open(const QString& name);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // True once a read, write or status call failed: the device behind the port went away.
    bool isLost() const { return lost_; }

    bool configure(const Settings& settings);
    bool setFlowControl(bool hardware, bool software);
    bool setDtr(bool on);
    bool setRts(bool on);
    qint32 rate() const { return rate_; }
    bool setWriteTimeout(std::uint32_t totalMs);
    std::uint32_t writeTimeout() const { return writeTimeoutMs_; }

    // The bytes written (all of them unless the write time-out passed); -1 on failure.
    int write(const char* data, int len);
    // Returns at once: the bytes placed at buf, 0 when none have arrived, -1 on failure.
    int read(char* buf, int len);
    // Waits at most waitMs for bytes to read; true as soon as read would return some; false on
    // time-out, and at once when the port is not open or lost.
    bool waitForBytes(int waitMs);
    // Drops what has arrived and not been read.
    void discardInput();

    // "\\.\COM12": the form CreateFile needs for every COM port, COM10 and above included.
    static QString devicePath(const QString& name);

private:
    bool applyTimeouts();
    bool setModemLine(unsigned long function);  // an EscapeCommFunction code
    int readInto(char* buf, int len);

    void* handle_ = nullptr;  // a HANDLE, kept opaque so that users need not see windows.h
    bool lost_ = false;
    qint32 rate_ = 0;
    std::uint32_t writeTimeoutMs_ = kDefaultWriteTimeoutMs;
    QByteArray pending_;  // read by waitForBytes, not yet taken by read
};
