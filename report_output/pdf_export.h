#pragma once

#include <QString>

class ProgressSink;
struct PreparedReport;

// The report as a PDF document: A4 landscape, one PDF page per report page,
// vector text with embedded fonts, titled "Produtos - PIS/COFINS". Written to
// a temporary file beside `path` and renamed over it at the end.
// Throws ReportError on failure; returns false when the sink asked to stop.
// Either way nothing is left behind and an existing file stays untouched.
bool writePdfReport(const QString &path, const PreparedReport &report, ProgressSink &sink);
