#include "temporary_folder.h"

#include "report_error.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdlib>

namespace {

// A folder a file can be made in: tried, since the permissions do not tell
// (root may write anywhere they say, yet not in /proc or a read-only mount).
bool usable(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !info.isDir() || !info.isWritable() || !info.isExecutable())
        return false;
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".pavessa-XXXXXX")));
    return probe.open();
}

QString systemFolder()
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot") + QStringLiteral("/Temp"));
#else
    return QStringLiteral("/tmp");
#endif
}

} // namespace

QString systemTemporaryFolder() { return systemFolder(); }

QString usableTemporaryFolder()
{
    // Qt answers an empty path for a TMPDIR that does not exist.
    const QString asked = QDir::tempPath();
    if (usable(asked))
        return asked;
    const QString system = systemFolder();
    if (usable(system))
        return system;
    throw ReportError(QStringLiteral("Nenhuma pasta temporária pode ser usada: nem \"%1\" (%2) nem \"%3\" existem "
                                     "com permissão de gravação.")
                          .arg(QDir::toNativeSeparators(qEnvironmentVariable(temporaryFolderVariable)),
                               QLatin1String(temporaryFolderVariable), QDir::toNativeSeparators(system)));
}

#ifndef Q_OS_WIN
namespace {

// Without XDG_RUNTIME_DIR, Qt's GUI start-up makes itself a runtime folder
// in the temporary folder (runtime-<user>) and leaves it there. The program
// removes at its exit the one it made: a runtime-* folder that was not there
// at its start, empty, never through a link.
QStringList &runtimeFoldersBefore()
{
    static QStringList names;
    return names;
}

QStringList runtimeFolders()
{
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("runtime-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
}

void removeRuntimeFolderMade()
{
    const QDir temporary(QDir::tempPath());
    for (const QString &name : runtimeFolders())
        if (!runtimeFoldersBefore().contains(name))
            temporary.rmdir(name); // only when empty
}

} // namespace
#endif

void settleTemporaryFolder()
{
    if (qEnvironmentVariableIsSet(temporaryFolderVariable) && !usable(QDir::tempPath())) {
        const QString system = systemFolder();
        if (usable(system))
            qputenv(temporaryFolderVariable, QFile::encodeName(QDir::toNativeSeparators(system)));
    }
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeFoldersBefore() = runtimeFolders();
        std::atexit(removeRuntimeFolderMade);
    }
#endif
}
