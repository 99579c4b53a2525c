#include "report_export.h"

#include "csv_export.h"
#include "pdf_export.h"
#include "safe_save.h"
#include "xlsx_export.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

std::span<const ExportFormatEntry> exportFormats()
{
    static const std::array<ExportFormatEntry, 3> formats{{
        {ExportFormat::Pdf, QStringLiteral("pdf"), QStringLiteral("Documento PDF"), pdfFailurePrefix(),
         &writePdfReport},
        {ExportFormat::Xlsx, QStringLiteral("xlsx"), QStringLiteral("Planilha Excel"), xlsxFailurePrefix(),
         [](const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles) {
             return writeXlsxReport(path, report, sink, hostFiles);
         }},
        {ExportFormat::Csv, QStringLiteral("csv"), QStringLiteral("Arquivo CSV"), csvFailurePrefix(), &writeCsvReport},
    }};
    return formats;
}

const ExportFormatEntry &exportFormat(ExportFormat format)
{
    const auto formats = exportFormats();
    return *std::find_if(formats.begin(), formats.end(),
                         [format](const ExportFormatEntry &entry) { return entry.format == format; });
}

QString ExportFormatEntry::filter() const { return QStringLiteral("%1 (*.%2)").arg(typeName, suffix); }

std::optional<ExportFormat> exportFormatForPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const ExportFormatEntry &entry : exportFormats())
        if (entry.suffix == suffix)
            return entry.format;
    return std::nullopt;
}

QString exportSuffixList(SuffixOrder order)
{
    QStringList suffixes;
    for (const ExportFormatEntry &entry : exportFormats())
        suffixes << QLatin1Char('.') + entry.suffix;
    if (order == SuffixOrder::Sorted)
        suffixes.sort();
    const QString last = suffixes.takeLast();
    return suffixes.join(QStringLiteral(", ")) + QStringLiteral(" ou ") + last;
}

void checkExportTarget(ExportFormat format, const QString &path, const HostFiles &hostFiles)
{
    SafeSave::check(path, exportFormat(format).failurePrefix, hostFiles);
}

bool exportReport(ExportFormat format, const QString &path, const PreparedReport &report, ProgressSink &sink,
                  const HostFiles &hostFiles)
{
    return exportFormat(format).write(path, report, sink, hostFiles);
}
