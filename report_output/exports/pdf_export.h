#pragma once

#include <QString>

class HostFiles;
class ProgressSink;
class PreparedReport;

// The report as a PDF document: A4 landscape, one PDF page per report page,
// vector text with embedded fonts, titled "Produtos - PIS/COFINS". Saved
// through SafeSave (see safe_save.h): throws ReportError on failure; returns
// false when the sink asked to stop. Either way nothing is left behind and an
// existing file stays untouched.
bool writePdfReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles);

// Opens every message of a failed save of this format.
QString pdfFailurePrefix();
