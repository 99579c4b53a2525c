#pragma once

#include "read_warnings.h"
#include "result_cursor.h"
#include "selection.h"
#include "source_rows.h"

#include <QList>
#include <QString>

#include <vector>

class HostDatabase;
class ProgressSink;

// The source query: the movement's fixed statement, run for a period. The
// result is read once when the query opens, so its exact row count is known
// right away without counting twice; the rows then come in statement order.
// On a SQLite host file a long period runs as day ranges on every core, merged
// back into that order.
class SourceQuery
{
public:
    // The statement's text, as sent to the engine; :data1 and :data2 bound
    // to the period's first and last day.
    static QString statement(Movement movement);

    explicit SourceQuery(HostDatabase &database);

    // Running one statement as consecutive day ranges side by side, one
    // connection and thread each, on a SQLite host file.
    struct Splitting {
        int parts;             // at most this many ranges; below 2, one statement
        int minimumDocuments;  // a shorter period runs as one statement
        static Splitting machine(); // one range per core, long periods only
    };
    void setSplitting(const Splitting &splitting) { m_splitting = splitting; }

    // How the last open went: one entry per range run (one when not split).
    struct PartFigures {
        int rows;
        double seconds;
    };
    const std::vector<PartFigures> &lastParts() const { return m_lastParts; }

    void close();
    // Runs the movement's statement for the period, an empty date bound as
    // the engine's null date; throws ReportError with the engine's message.
    // The sink is given events while the statement executes and the result
    // is read; returns false when it asked to stop.
    bool open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink = nullptr);

    int rowCount() const { return m_result.size(); }
    SourceRow row(int index) const { return m_result.row(index); }

    // Values of the last open() that could not be read and were taken as null.
    const ReadWarnings &warnings() const { return m_result.warnings; }

private:
    enum class SplitOutcome { Read, Stopped, Unsure };

    QueryParameters boundParameters(PeriodDate from, PeriodDate to) const;
    // Lets an engine that reads a copy of the host data bring it up to date;
    // false when the sink asked to stop.
    bool refreshCopy(ProgressSink *sink, const QueryParameters &parameters);
    bool openWhole(ProgressSink *sink, const QueryParameters &parameters);
    SplitOutcome openSplit(ProgressSink *sink, const QString &file, const QList<QueryParameters> &ranges);
    QList<QueryParameters> splitPeriod(const QueryParameters &parameters) const;

    HostDatabase &m_database;
    Movement m_movement = Movement::Sales;
    QString m_sql;
    Splitting m_splitting = Splitting::machine();
    std::vector<PartFigures> m_lastParts;
    SourceRows m_result;
};
