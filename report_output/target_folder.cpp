#include "target_folder.h"

#include "report_error.h"

#include <QDir>
#include <QFileInfo>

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
        throw ReportError(QStringLiteral("%1 \"%2\": %3")
                              .arg(failurePrefix, QDir::toNativeSeparators(path),
                                   reason.arg(QDir::toNativeSeparators(folder.filePath()))));
}
