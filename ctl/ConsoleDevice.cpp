/*
 * Writes text to a Windows console as UTF-16, or to a C stream as the bytes it was given.
 * forStream picks the way once, when the device is made, by asking whether the standard handle has
 * a console mode; writeData then follows the stored writer, where an empty one means bytes. A
 * write reports its whole size or -1, so part of it may be out after a failure.
 */
#include "ConsoleDevice.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
ConsoleDevice::ConsoleWriter consoleWriterOf(std::FILE* stream) {
    const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return {};
    return [handle](QStringView text) {
        while (!text.isEmpty()) {
            // WriteConsoleW takes a DWORD count and may draw less than it is given.
            const auto count = static_cast<DWORD>(qMin<qsizetype>(text.size(), 16 * 1024));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, text.utf16(), count, &written, nullptr) || written == 0)
                return false;
            text = text.mid(written);
        }
        return true;
    };
}
#else
ConsoleDevice::ConsoleWriter consoleWriterOf(std::FILE*) {
    return {};
}
#endif

}  // namespace

std::unique_ptr<ConsoleDevice> ConsoleDevice::forStream(std::FILE* stream) {
    return std::make_unique<ConsoleDevice>(stream, consoleWriterOf(stream));
}

ConsoleDevice::ConsoleDevice(std::FILE* stream, ConsoleWriter console)
    : stream_(stream), console_(std::move(console)) {
    // Unbuffered hands each write straight to writeData, so no text waits here while others write
    // to the C stream.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ConsoleDevice::readData(char*, qint64) {
    return -1;
}

qint64 ConsoleDevice::writeData(const char* data, qint64 size) {
    if (console_) {
        // Whatever went to the C stream before must come first.
        std::fflush(stream_);
        const QString text = decoder_(QByteArrayView(data, size));
        // Bytes that complete no character yet count as taken; decoder_ keeps them.
        return text.isEmpty() || console_(text) ? size : -1;
    }
    const auto written = std::fwrite(data, 1, static_cast<std::size_t>(size), stream_);
    std::fflush(stream_);
    return written == static_cast<std::size_t>(size) ? size : -1;
}
