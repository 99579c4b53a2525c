#pragma once

#include "read_warnings.h"
#include "result_cursor.h"
#include "selection.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class HostDatabase;
class ProgressSink;

// One row of the source statement, each value as the report reads it: a
// null as a null date, empty or 0.
struct SourceRow {
    QDate date; // DT_EMISS (the entry date for purchases); null when none
    QString codigo;
    QString nome;
    QString cfop;
    QString ncm;
    double quantidade = 0;
    double total = 0;
    double aliqIcms = 0;
    double baseIcms = 0;
    double valorIcms = 0;
    double aliqPis = 0;
    double aliqCofins = 0;
    double valorPis = 0;
    double valorCofins = 0;
};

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

    int rowCount() const { return int(m_result.rows.size()); }
    SourceRow row(int index) const;

    // Values of the last open() that could not be read and were taken as null.
    const ReadWarnings &warnings() const { return m_result.warnings; }

private:
    static constexpr int ColumnCount = 14;
    struct Row {
        QDate date;
        std::int32_t texts[4];   // pooled: CODIGO, NOME, CFOP, NCM
        double numbers[9];       // QUANTIDADE .. VALOR_COFINS, as in SourceRow
    };

    // Reads a cursor's rows into stored rows, each value as the report reads
    // it: a null as a null date, empty or 0. A value it
    // cannot read (a date text that is no date, a number written "12,50") is
    // taken as null and noted in the warnings it is given; a number that is
    // not finite fails the run. It shares nothing with other readers, so one
    // reader per cursor can run on its own thread, its warnings merged after.
    class RowReader
    {
    public:
        // Throws ReportError naming a result column the cursor lacks.
        RowReader(const ResultCursor &cursor, TextPool &pool, bool purchases);
        void read(Row &row, ReadWarnings &warnings);

    private:
        const ResultCursor &m_cursor;
        TextPool &m_pool;
        bool m_purchases;
        int m_index[ColumnCount]; // result position of each source column
        QHash<std::int32_t, QDate> m_dates; // engine's date text -> its date, null for no date
    };
    // Rows read from one statement, with the pool their texts index. A deque
    // grows without copying and gives memory back from the front.
    struct Part {
        std::deque<Row> rows;
        TextPool pool;
        ReadWarnings warnings;
    };
    class Reader;
    enum class SplitOutcome { Read, Stopped, Unsure };

    QueryParameters boundParameters(PeriodDate from, PeriodDate to) const;
    // Lets an engine that reads a copy of the host data bring it up to date;
    // false when the sink asked to stop.
    bool refreshCopy(ProgressSink *sink, const QueryParameters &parameters);
    bool openWhole(ProgressSink *sink, const QueryParameters &parameters);
    SplitOutcome openSplit(ProgressSink *sink, const QString &file, const QList<QueryParameters> &ranges);
    QList<QueryParameters> splitPeriod(const QueryParameters &parameters) const;
    bool merge(std::vector<Part> &parts);

    HostDatabase &m_database;
    Movement m_movement = Movement::Sales;
    QString m_sql;
    Splitting m_splitting = Splitting::machine();
    std::vector<PartFigures> m_lastParts;
    Part m_result;
};
