#include "console.h"

#include <unistd.h>

bool prepareProgressConsole() { return isatty(STDERR_FILENO); }

QByteArray consoleText(const QString &text) { return text.toLocal8Bit(); }
