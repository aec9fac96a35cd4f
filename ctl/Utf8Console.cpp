/*
 * The constructor remembers the console's code page only if the switch to UTF-8 succeeded, so the
 * destructor never restores one that wasn't replaced.
 */
#include "Utf8Console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

Utf8Console::Utf8Console() {
    const UINT current = ::GetConsoleOutputCP();  // 0 when the process has no console
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        savedCodePage_ = current;
}

Utf8Console::~Utf8Console() {
    if (savedCodePage_ != 0) ::SetConsoleOutputCP(savedCodePage_);
}
#else
Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;
#endif
