#pragma once

#include <QIODevice>
#include <QStringDecoder>
#include <cstdio>
#include <functional>
#include <memory>

// Standard output or standard error for a QTextStream. Redirected to a file or a pipe, the
// UTF-8 bytes go out as they are. On a Windows console they go as UTF-16 through
// WriteConsoleW instead: a console draws bytes in its own code page (936 on a Chinese
// Windows), and even at 65001 the C runtime's byte writes garble ° and Chinese.
class ConsoleDevice final : public QIODevice {
public:
    // Draws the text on the console; false when it could not.
    using ConsoleWriter = std::function<bool(QStringView text)>;

    // stdout or stderr, drawn through the console when it is one.
    static std::unique_ptr<ConsoleDevice> forStream(std::FILE* stream);
    // No `console`: bytes to `stream`.
    ConsoleDevice(std::FILE* stream, ConsoleWriter console);

    bool isSequential() const override { return true; }
    bool writesToConsole() const { return bool(console_); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::FILE* stream_;
    ConsoleWriter console_;
    // A character split between two writes is drawn once its last byte has come.
    QStringDecoder decoder_{QStringDecoder::Utf8};
};
