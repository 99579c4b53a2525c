#include "pdf_export.h"

#include "report_page.h"
#include "report_template.h"
#include "safe_save.h"

#include <QPageLayout>
#include <QPdfWriter>

bool writePdfReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles)
{
    return saveAtomically(path, pdfFailurePrefix(), hostFiles, sink, [&](SafeSave &save, ProgressSink &progress) {
        // The writer finishes the document when it goes, before the file is committed.
        QPdfWriter writer(&save.device());
        writer.setTitle(ReportTemplate::Title);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
        return paintPages(writer, report, 0, report.pageCount() - 1, progress);
    });
}

QString pdfFailurePrefix() { return QStringLiteral("Não foi possível gravar o documento PDF"); }
