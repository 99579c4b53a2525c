#include "temporary_folder.h"

#include "report_error.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool usable(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && QDir::isAbsolutePath(path) && info.isDir() && info.isWritable() && info.isExecutable();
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

void settleTemporaryFolder()
{
    if (!qEnvironmentVariableIsSet(temporaryFolderVariable) || usable(QDir::tempPath()))
        return;
    const QString system = systemFolder();
    if (usable(system))
        qputenv(temporaryFolderVariable, QFile::encodeName(QDir::toNativeSeparators(system)));
}
