#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

class HostFiles;
class PreparedReport;
class ProgressSink;

// The files a report can be saved as.
enum class ExportFormat { Csv, Pdf, Xlsx };

// One file type: everything the save dialog, the batch command and the save
// itself need to know about it. Adding a format is adding a row to the table.
struct ExportFormatEntry {
    ExportFormat format;
    QString suffix;        // lower case, without the dot
    QString typeName;      // the save dialog's name for it: "Documento PDF"
    QString failurePrefix; // opens every message of a failed save
    // Writes the file through SafeSave (safe_save.h): throws ReportError on
    // failure; returns false when the sink asked to stop.
    bool (*write)(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles);

    QString filter() const; // "Documento PDF (*.pdf)"
};

// The formats in the save dialog's order, PDF first.
std::span<const ExportFormatEntry> exportFormats();
const ExportFormatEntry &exportFormat(ExportFormat format);

// The format a file name asks for by its suffix (case-insensitive), if any.
std::optional<ExportFormat> exportFormatForPath(const QString &path);

// The suffixes for messages, ".pdf, .xlsx ou .csv": in the save dialog's
// order, or sorted (".csv, .pdf ou .xlsx") where the command line lists them.
enum class SuffixOrder { SaveDialog, Sorted };
QString exportSuffixList(SuffixOrder order = SuffixOrder::SaveDialog);

// Refuses, as the save would (ReportError), a target that can never be
// written: a host database file, a device, a read-only file, a missing folder.
void checkExportTarget(ExportFormat format, const QString &path, const HostFiles &hostFiles);

// Writes the report to `path` through a temporary file beside it, renamed at
// the end: a failure (ReportError) or a stop leaves no partial file and an
// existing file untouched. `hostFiles` are never written to (safe_save.h).
// Returns false when the sink asked to stop. The review additions, when the
// report has them, go into the PDF and the xlsx; a CSV stays the plain rows.
bool exportReport(ExportFormat format, const QString &path, const PreparedReport &report, ProgressSink &sink,
                  const HostFiles &hostFiles);
