#include "console.h"

#include <windows.h>

// The progress line is UTF-8 with the terminal's own escapes for erasing:
// both are switched on for the console the program was started from.
bool prepareProgressConsole()
{
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || err == nullptr || !::GetConsoleMode(err, &mode))
        return false; // a file or a pipe
    ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    ::SetConsoleOutputCP(CP_UTF8);
    return true;
}

QByteArray consoleText(const QString &text) { return text.toUtf8(); }
