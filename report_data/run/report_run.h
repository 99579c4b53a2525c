#pragma once

#include "report_headings.h"
#include "source_query.h"
#include "tax_table.h"
#include "working_table.h"

#include <QString>

class HostDatabase;
class ProgressSink;
class Selection;

// The whole computation of a report: runs the chosen statement for the
// period, folds its rows into its working table (one row per month, product
// and CFOP) and sets its two headings. The caller then shows the report.
class ReportRun
{
public:
    // Opens the tax table, so a missing one fails here, at start-up.
    explicit ReportRun(HostDatabase &database);

    enum class Outcome { Completed, Stopped };
    // Throws ReportError; what was done before a failure or a stop remains:
    // the table keeps the rows folded so far, the headings their old values.
    Outcome execute(const Selection &selection, ProgressSink &sink);

    // The report as the last run left it.
    const WorkingTable &table() const { return m_table; }
    const ReportHeadings &headings() const { return m_headings; }

    // How the statement is split over the cores; the source query of the last run.
    void setSplitting(const SourceQuery::Splitting &splitting) { m_query.setSplitting(splitting); }
    const SourceQuery &sourceQuery() const { return m_query; }
    // Source values the last run could not read and took as null.
    const ReadWarnings &readWarnings() const { return m_query.warnings(); }

private:
    HostDatabase &m_database;
    SourceQuery m_query;
    TaxTable m_taxes;
    WorkingTable m_table;
    ReportHeadings m_headings;
};
