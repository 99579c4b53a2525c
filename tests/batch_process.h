#pragma once

#include <QProcess>
#include <QStringList>

#include <functional>

// pavessa-report run as a scheduled job would run it: no display, its exit
// code and what it printed.
struct BatchOutcome {
    int exitCode; // -1 when it did not end by itself (timeout or signal)
    QString err;
    QString out;
};

// What a program printed, with Windows' console line ends as "\n".
inline QString consoleText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return text;
}

// `prepare` may set up the child process further (environment, umask);
// `whileRunning` gets the started process, e.g. to signal it.
inline BatchOutcome runBatch(const QStringList &arguments, const std::function<void(QProcess &)> &prepare = {},
                             const std::function<void(QProcess &)> &whileRunning = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // it must manage without a display by itself
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    if (prepare)
        prepare(p);
    p.start(QStringLiteral(PAVESSA_REPORT), arguments);
    if (whileRunning && p.waitForStarted())
        whileRunning(p);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("timed out"), {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, consoleText(p.readAllStandardError()),
            consoleText(p.readAllStandardOutput())};
}
