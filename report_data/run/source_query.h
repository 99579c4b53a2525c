#pragma once

#include "period_read.h"
#include "read_warnings.h"
#include "selection.h"
#include "source_rows.h"

#include <QString>

#include <vector>

class HostDatabase;
class ProgressSink;

// The source query: the movement's fixed statement, run for a period. The
// result is read once when the query opens, so its exact row count is known
// right away without counting twice; the rows then come in statement order.
// How the statement runs (one statement, day ranges side by side merged
// back into that order, a copy brought up to date first) is the driver's.
class SourceQuery
{
public:
    // The statement's text, as sent to the engine; :data1 and :data2 bound
    // to the period's first and last day.
    static QString statement(Movement movement);

    explicit SourceQuery(HostDatabase &database);

    using Splitting = PeriodQuery::Splitting;
    void setSplitting(const Splitting &splitting) { m_splitting = splitting; }

    // How the last open went: one entry per range run (one when not split).
    using PartFigures = PeriodRows::Part;
    const std::vector<PartFigures> &lastParts() const { return m_read.parts; }

    void close();
    // Runs the movement's statement for the period, an empty date bound as
    // the engine's null date; throws ReportError with the engine's message.
    // The sink is given events while the statement executes and the result
    // is read; returns false when it asked to stop.
    bool open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink = nullptr);

    int rowCount() const { return m_read.rows.size(); }
    SourceRow row(int index) const { return m_read.rows.row(index); }

    // Values of the last open() that could not be read and were taken as null.
    const ReadWarnings &warnings() const { return m_read.rows.warnings; }

private:
    HostDatabase &m_database;
    Splitting m_splitting = Splitting::machine();
    PeriodRows m_read;
};
