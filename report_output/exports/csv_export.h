#pragma once

#include <QIODevice>
#include <QString>

class HostFiles;
class PreparedReport;
class ProgressSink;
class WorkingTable;

// The working table as CSV: UTF-8 with a BOM, ';' between values, the field
// names first, then each row's values as the report prints them under
// Brazilian settings ("1.234,56"), whatever the system's are. A text that
// a spreadsheet program would take for a formula gets a leading apostrophe.
// Returns false when the sink asked to stop or a write failed (the device
// tells which).
bool writeCsv(QIODevice &out, const WorkingTable &table, ProgressSink &sink);

// The report's rows as a CSV file, saved through SafeSave (safe_save.h):
// throws ReportError on failure; returns false when the sink asked to stop.
bool writeCsvReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles);

// Opens every message of a failed save of this format.
QString csvFailurePrefix();
