#pragma once

#include <QString>

#include <exception>
#include <functional>

// The user's message for a failure, whatever threw it: a ReportError says
// it as it stands; anything else is put in Portuguese, after `doing` (what
// the user asked for, "salvar o relatório") when given.
QString failureMessage(const std::exception_ptr &failure, const QString &doing = {});
// A library's own text (an exception's what()): UTF-8 as our code and most
// libraries write it, else the local 8-bit encoding (Windows' C runtime).
QString libraryText(const char *text);
// The message of the exception being handled (inside a catch block).
QString currentFailureMessage(const QString &doing = {});

// Where a program shows what went wrong and what is worth a word: the
// window in message boxes, the batch command on its error output.
class Notices
{
public:
    virtual ~Notices() = default;
    virtual void error(const QString &message) = 0;
    virtual void warning(const QString &message) = 0;
};

// Runs `job`; a failure it throws goes to `notices` and stops there.
// Returns false when it failed.
bool guarded(Notices &notices, const std::function<void()> &job, const QString &doing = {});
