#pragma once

#include "review_mode.h"

#include <QDateTime>
#include <QString>

#include <optional>

class HostFiles;
class ProgressSink;
class WorkingTable;
struct ReportHeadings;

// The files a report can be saved as.
enum class ExportFormat { Csv, Pdf, Xlsx };

// The format a file name asks for by its suffix (case-insensitive), if any.
std::optional<ExportFormat> exportFormatForPath(const QString &path);

// Refuses, as the save would (ReportError), a target that can never be
// written: a host database file, a device, a read-only file, a missing folder.
void checkExportTarget(ExportFormat format, const QString &path, const HostFiles &hostFiles);

// Writes the report to `path` through a temporary file beside it, renamed at
// the end: a failure (ReportError) or a stop leaves no partial file and an
// existing file untouched. `hostFiles` are never written to (safe_save.h).
// Returns false when the sink asked to stop. The review additions go into
// the PDF and the xlsx; a CSV stays the plain rows.
bool exportReport(ExportFormat format, const QString &path, const WorkingTable &table,
                  const ReportHeadings &headings, const QDateTime &preparedAt, ProgressSink &sink,
                  const HostFiles &hostFiles, ReviewMode review = ReviewMode::Off);
