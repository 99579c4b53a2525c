#include "report_export.h"

#include "csv_export.h"
#include "pdf_export.h"
#include "report_page.h"
#include "xlsx_export.h"
#include "report_error.h"
#include "safe_save.h"

#include <QFileInfo>

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    if (suffix == QLatin1String("xlsx"))
        return ExportFormat::Xlsx;
    return std::nullopt;
}

namespace {

QString failurePrefix(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv: return QStringLiteral("Não foi possível gravar o arquivo CSV");
    case ExportFormat::Pdf: return QStringLiteral("Não foi possível gravar o documento PDF");
    case ExportFormat::Xlsx: return QStringLiteral("Não foi possível gravar a planilha");
    }
    return {};
}

} // namespace

void checkExportTarget(ExportFormat format, const QString &path, const HostFiles &hostFiles)
{
    SafeSave::check(path, failurePrefix(format), hostFiles);
}

bool exportReport(ExportFormat format, const QString &path, const WorkingTable &table,
                  const ReportHeadings &headings, const QDateTime &preparedAt, ProgressSink &sink,
                  const HostFiles &hostFiles, ReviewMode review)
{
    switch (format) {
    case ExportFormat::Csv:
        return saveAtomically(path, failurePrefix(format), hostFiles, sink,
                              [&](SafeSave &save, ProgressSink &progress) {
                                  return writeCsv(save.device(), table, progress);
                              });
    case ExportFormat::Pdf:
        return writePdfReport(path, PreparedReport::prepare(table, headings, preparedAt, review), sink, hostFiles);
    case ExportFormat::Xlsx:
        return writeXlsxReport(path, PreparedReport::prepare(table, headings, preparedAt, review), sink, hostFiles);
    }
    throw ReportError(QStringLiteral("Formato de arquivo desconhecido: %1").arg(path));
}
