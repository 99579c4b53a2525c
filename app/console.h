#pragma once

#include <QByteArray>
#include <QString>

// Whether stderr is a terminal to draw the progress line on; on Windows this
// also sets the console to UTF-8 and to the terminal escapes the line uses.
bool prepareProgressConsole();

// A text as the terminal shows it.
QByteArray consoleText(const QString &text);
