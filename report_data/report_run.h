#pragma once

#include "report_headings.h"
#include "source_query.h"
#include "tax_table.h"

#include <QString>

class HostDatabase;
class ProgressSink;
class Selection;
class WorkingTable;

// The whole computation of a report: runs the chosen statement for the
// period, folds its rows into the working table (one row per month, product
// and CFOP) and sets the two headings. The caller then shows the report.
class ReportRun
{
public:
    // Opens the tax table, so a missing one fails here, at start-up.
    ReportRun(HostDatabase &database, WorkingTable &table, ReportHeadings &headings);

    enum class Outcome { Completed, Stopped };
    // Throws ReportError; what was done before a failure remains.
    Outcome execute(const Selection &selection, ProgressSink &sink);

    // How the statement is split over the cores; the source query of the last run.
    void setSplitting(const SourceQuery::Splitting &splitting) { m_query.setSplitting(splitting); }
    const SourceQuery &sourceQuery() const { return m_query; }
    // Source values the last run could not read and took as null.
    const ReadWarnings &readWarnings() const { return m_query.warnings(); }

    static QString monthText(const QString &dateText);
    static QString normalisedCfop(const QString &cfop);
    static QString reportCfop(const QString &cfop, const QString &tributo);

private:
    HostDatabase &m_database;
    SourceQuery m_query;
    TaxTable m_taxes;
    WorkingTable &m_table;
    ReportHeadings &m_headings;
};
