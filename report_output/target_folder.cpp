/*
 * Writes a file so that its target changes only on full success. The folder is checked first to
 * give a clear reason, then the caller's function fills a QSaveFile, which is committed or
 * cancelled.
 */
#include "target_folder.h"

#include "report_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString failure(const QString &prefix, const QString &path, const QString &reason)
{
    // Passing all three texts in one arg() call keeps a "%1" inside a path from being replaced.
    return QStringLiteral("%1 \"%2\": %3").arg(prefix, QDir::toNativeSeparators(path), reason);
}

} // namespace

void checkTargetFolder(const QString &path, const QString &failurePrefix)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    QString reason;
    if (!folder.exists())
        reason = QStringLiteral("a pasta \"%1\" não existe.");
    else if (!folder.isDir())
        reason = QStringLiteral("\"%1\" não é uma pasta.");
    else if (!folder.isWritable())
        reason = QStringLiteral("a pasta \"%1\" não permite gravação.");
    if (!reason.isEmpty())
        throw ReportError(failure(failurePrefix, path, reason.arg(QDir::toNativeSeparators(folder.filePath()))));
}

bool saveAtomically(const QString &path, const QString &failurePrefix,
                    const std::function<bool(QIODevice &)> &write)
{
    checkTargetFolder(path, failurePrefix);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(failure(failurePrefix, path, file.errorString()));
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    // Also catches a write error the callback did not report itself.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw ReportError(failure(failurePrefix, path, file.errorString()));
    return true;
}
