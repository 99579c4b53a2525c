#include "report_export.h"

#include "csv_export.h"
#include "pdf_export.h"
#include "report_page.h"
#include "xlsx_export.h"
#include "report_error.h"
#include "target_folder.h"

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

bool exportReport(ExportFormat format, const QString &path, const WorkingTable &table,
                  const ReportHeadings &headings, const QDateTime &preparedAt, ProgressSink &sink,
                  ReviewMode review)
{
    switch (format) {
    case ExportFormat::Csv:
        return saveAtomically(path, QStringLiteral("Não foi possível gravar o arquivo CSV"),
                              [&](QIODevice &file) { return writeCsv(file, table, sink); });
    case ExportFormat::Pdf:
        return writePdfReport(path, PreparedReport::prepare(table, headings, preparedAt, review), sink);
    case ExportFormat::Xlsx:
        return writeXlsxReport(path, PreparedReport::prepare(table, headings, preparedAt, review), sink);
    }
    throw ReportError(QStringLiteral("Formato de arquivo desconhecido: %1").arg(path));
}
