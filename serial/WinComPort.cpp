/*
 * Drives one COM port with blocking Win32 calls, with time-outs set so that a read returns at
 * once. open() yields the handle and applies the time-outs; configure() and setFlowControl() then
 * read the driver's DCB, alter some fields and write it back. waitForBytes() can only learn that
 * something arrived by reading it, so it parks those bytes in pending_, which read() empties
 * before it asks the driver again. A failed ReadFile or WriteFile sets lost_, and from then on
 * reads, writes and line settings are refused until the port is opened again.
 */
#include "WinComPort.h"

#include <windows.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <cstring>

namespace {

// How long waitForBytes sleeps between two looks at the port.
constexpr DWORD kPollMs = 1;
constexpr int kChunkBytes = 4096;
const QString kDevicePrefix = QStringLiteral("\\\\.\\");

HANDLE asHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// The error code is taken first, because a later API call may overwrite it. Windows allocates the
// text here, hence the LocalFree; without a text the bare code is given.
QString lastErrorText() {
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("Windows error %1").arg(code);
    if (text) ::LocalFree(text);
    return message;
}

}  // namespace

WinComPort::~WinComPort() {
    close();
}

QString WinComPort::devicePath(const QString& name) {
    return name.startsWith(kDevicePrefix) ? name : kDevicePrefix + name;
}

QString WinComPort::open(const QString& name) {
    close();
    const std::wstring path = devicePath(name).toStdWString();
    // Share mode 0 makes the port exclusive: a second open of it fails while this handle lives.
    // Without the overlapped flag the calls are synchronous.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so it must not reach
    // handle_, where only null means closed.
    if (handle == INVALID_HANDLE_VALUE) return lastErrorText();
    handle_ = handle;
    lost_ = false;
    pending_.clear();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb) || !applyTimeouts()) {
        // Fetched before close(), since CloseHandle may replace the last error.
        const QString why = lastErrorText();
        close();
        return why;
    }
    rate_ = qint32(dcb.BaudRate);
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return {};
}

void WinComPort::close() {
    if (handle_) ::CloseHandle(asHandle(handle_));
    handle_ = nullptr;
    pending_.clear();
}

bool WinComPort::applyTimeouts() {
    // A read returns what has arrived at once; a write waits at most the write time-out.
    COMMTIMEOUTS timeouts{};
    // MAXDWORD makes reads return at once only while both read totals are zero, as the {} above
    // leaves them.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs_;
    return ::SetCommTimeouts(asHandle(handle_), &timeouts) != 0;
}

bool WinComPort::configure(const Settings& settings) {
    if (!handle_ || lost_ || settings.rate <= 0) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(asHandle(handle_), &dcb)) return false;
    dcb.BaudRate = DWORD(settings.rate);
    dcb.ByteSize = BYTE(settings.dataBits);
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != Parity::None;
    dcb.Parity = settings.parity == Parity::Odd    ? ODDPARITY
                 : settings.parity == Parity::Even ? EVENPARITY
                                                   : NOPARITY;
    dcb.StopBits = settings.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    // With TRUE, a parity or framing error would block further reads and writes until
    // ClearCommError is called.
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(asHandle(handle_), &dcb)) return false;
    rate_ = settings.rate;
    return true;
}

bool WinComPort::setFlowControl(bool hardware, bool software) {
    if (!handle_ || lost_) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(asHandle(handle_), &dcb)) return false;
    dcb.fOutxCtsFlow = hardware;
    // With the handshake the driver moves RTS itself; otherwise RTS is simply switched on.
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = software;
    dcb.fInX = software;
    return ::SetCommState(asHandle(handle_), &dcb) != 0;
}

bool WinComPort::setModemLine(unsigned long function) {
    if (!handle_ || lost_) return false;
    if (::EscapeCommFunction(asHandle(handle_), function)) return true;
    // A port without modem lines has none to set, like a pty on Linux (Wine's COM port on a
    // pty refuses them so) or a virtual COM port: that is no failure of the line.
    const DWORD error = ::GetLastError();
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool WinComPort::setDtr(bool on) {
    return setModemLine(on ? SETDTR : CLRDTR);
}

bool WinComPort::setRts(bool on) {
    return setModemLine(on ? SETRTS : CLRRTS);
}

// On a closed port the value is only stored, and the next open() applies it.
bool WinComPort::setWriteTimeout(std::uint32_t totalMs) {
    writeTimeoutMs_ = totalMs;
    return !handle_ || applyTimeouts();
}

int WinComPort::write(const char* data, int len) {
    if (!handle_ || lost_ || len <= 0) return -1;
    DWORD written = 0;
    if (!::WriteFile(asHandle(handle_), data, DWORD(len), &written, nullptr)) {
        lost_ = true;
        return -1;
    }
    // A time-out is no failure to WriteFile: it succeeds with a smaller count, so callers must
    // compare the result with len.
    return int(written);
}

// Goes past pending_ and checks nothing, so callers must have tested handle_ and lost_ first.
int WinComPort::readInto(char* buf, int len) {
    DWORD got = 0;
    if (!::ReadFile(asHandle(handle_), buf, DWORD(len), &got, nullptr)) {
        lost_ = true;
        return -1;
    }
    return int(got);
}

int WinComPort::read(char* buf, int len) {
    if (!handle_ || lost_ || len <= 0) return -1;
    // Parked bytes are older than those in the driver and must go out first. The driver is not
    // asked in the same call: with 10 parked, len 4 returns 4 and leaves 6, while len 100 returns
    // 10.
    if (!pending_.isEmpty()) {
        const int n = std::min(len, int(pending_.size()));
        std::memcpy(buf, pending_.constData(), std::size_t(n));
        pending_.remove(0, n);
        return n;
    }
    return readInto(buf, len);
}

bool WinComPort::waitForBytes(int waitMs) {
    if (!handle_ || lost_) return false;
    if (!pending_.isEmpty()) return true;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    char chunk[kChunkBytes];
    for (;;) {
        // Reading comes before the deadline check, so a waitMs of 0 still looks at the port once.
        const int got = readInto(chunk, kChunkBytes);
        if (got < 0) return false;
        if (got > 0) {
            pending_.append(chunk, got);
            return true;
        }
        if (deadline.hasExpired()) return false;
        ::Sleep(kPollMs);
    }
}

void WinComPort::discardInput() {
    pending_.clear();
    if (handle_ && !lost_) ::PurgeComm(asHandle(handle_), PURGE_RXCLEAR);
}
