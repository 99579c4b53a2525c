#pragma once

#include <QString>

class HostFiles;
class ProgressSink;
class PreparedReport;

// The most rows an xlsx worksheet holds.
constexpr int XlsxSheetRowLimit = 1048576;

// The report as an xlsx workbook: title, headings and preparation date/time at
// the top, the column titles, then one row per working-table row with amounts
// and rates as numeric cells and codes as text. Rows beyond `sheetRowLimit`
// continue on further sheets, each with the same top rows. Written in
// constant-memory mode through SafeSave (safe_save.h) and read back before it
// replaces the target. Throws ReportError on failure; returns false when the
// sink asked to stop.
bool writeXlsxReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles,
                     int sheetRowLimit = XlsxSheetRowLimit);

// Opens every message of a failed save of this format.
QString xlsxFailurePrefix();
