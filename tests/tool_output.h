#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// What one of poppler's or Info-ZIP's command-line tools prints on standard
// output, for the tests that read a PDF or an xlsx through them.
#ifdef Q_OS_WIN
#include <QDir>

#include <string>

#include <windows.h>

namespace tool_output_detail {

// A Windows file name as the Linux side of Wine sees it, by Wine's own call.
inline QString unixName(const QString &name)
{
    using Convert = char *(__cdecl *)(const wchar_t *);
    static const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    const std::wstring wide = QDir::toNativeSeparators(name).toStdWString();
    char *converted = convert ? convert(wide.c_str()) : nullptr;
    if (!converted)
        return name;
    const QString result = QString::fromUtf8(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

inline QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace tool_output_detail
#endif

inline QByteArray toolOutput(const QString &program, const QStringList &arguments)
{
#ifdef Q_OS_WIN
    // The Windows build's tests run under Wine and the tools are the Linux
    // ones. Wine starts a Linux program for a Windows one but hands it neither
    // our pipe nor its exit, so a shell script writes the output to a file and
    // renames it when done; we wait for the name.
    using namespace tool_output_detail;
    QTemporaryDir dir;
    QStringList command{shellQuoted(QStringLiteral("/usr/bin/") + program)};
    for (const QString &argument : arguments)
        command << shellQuoted(QFileInfo::exists(argument) ? unixName(argument) : argument);
    const QString done = dir.filePath(QStringLiteral("output"));
    const QString doneUnix = unixName(done);
    QFile script(dir.filePath(QStringLiteral("run.sh")));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write((command.join(QLatin1Char(' '))
                  + QStringLiteral(" > %1.part 2>/dev/null; mv %1.part %1\n").arg(shellQuoted(doneUnix)))
                     .toUtf8());
    script.close();
    QProcess::execute(QStringLiteral("start.exe"),
                      {QStringLiteral("/unix"), QStringLiteral("/bin/sh"), unixName(script.fileName())});
    const QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(done) && !deadline.hasExpired())
        QThread::msleep(50);
    QFile output(done);
    return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
#else
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.readAllStandardOutput();
#endif
}

inline QString runTool(const QString &program, const QStringList &arguments)
{
    return QString::fromUtf8(toolOutput(program, arguments));
}
