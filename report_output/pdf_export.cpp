#include "pdf_export.h"

#include "report_error.h"
#include "report_page.h"
#include "report_template.h"
#include "target_folder.h"

#include <QDir>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

const QString FailurePrefix = QStringLiteral("Não foi possível gravar o documento PDF");

QString failure(const QString &path, const QString &reason)
{
    return QStringLiteral("%1 \"%2\": %3").arg(FailurePrefix, QDir::toNativeSeparators(path), reason);
}

} // namespace

bool writePdfReport(const QString &path, const PreparedReport &report, ProgressSink &sink)
{
    checkTargetFolder(path, FailurePrefix);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(failure(path, file.errorString()));

    bool completed = false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(ReportTemplate::Title);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        completed = paintPages(writer, report, 0, report.pageCount() - 1, sink);
    } // the writer finishes the document when it goes
    if (!completed) {
        file.cancelWriting();
        return false;
    }
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw ReportError(failure(path, file.errorString()));
    return true;
}
