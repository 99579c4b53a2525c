#pragma once

#include "read_warnings.h"
#include "result_cursor.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class HostDatabase;
class ProgressSink;

// The source query: one of the two fixed statements, run for a period. The
// result is read once when the query opens, so its exact row count is known
// right away without counting twice; the rows are then walked in statement order.
// On a SQLite host file a long period runs as day ranges on every core, merged
// back into that order.
class SourceQuery
{
public:
    enum Column {
        DT_EMISS,
        CODIGO,
        NOME,
        QUANTIDADE,
        TOTAL,
        ALIQ_ICMS,
        BASE_ICMS,
        VALOR_ICMS,
        ALIQ_PIS,
        ALIQ_COFINS,
        VALOR_PIS,
        VALOR_COFINS,
        CFOP,
        NCM,
    };
    static constexpr int ColumnCount = NCM + 1;
    static QString columnName(Column column);
    static bool isText(Column column);

    static QStringList salesStatement();
    static QStringList purchasesStatement();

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
    void setStatement(const QStringList &lines);
    void bindDate(const QString &name, int day); // day number from 30/12/1899
    // Runs the statement; throws ReportError with the engine's message. The
    // sink is given events while the statement executes and the result is read;
    // returns false when it asked to stop.
    bool open(ProgressSink *sink = nullptr);
    bool isOpen() const { return m_open; }

    int recordCount() const { return int(m_result.rows.size()); }
    void first() { m_current = 0; }
    void next() { ++m_current; }
    bool eof() const { return m_current >= m_result.rows.size(); }

    // Current row: text (empty for null) or float (0 for null). DT_EMISS as
    // text is the date in the system's short date format.
    QString text(Column column) const;
    double number(Column column) const;

    // Values of the last open() that could not be read and were taken as null.
    const ReadWarnings &warnings() const { return m_result.warnings; }

private:
    struct Row {
        std::int32_t texts[5];   // pooled: DT_EMISS text, CODIGO, NOME, CFOP, NCM
        double numbers[9];       // QUANTIDADE .. VALOR_COFINS
    };

    // Reads a cursor's rows into stored rows, each value as the report reads
    // it: a date as the short date text, a null as empty or 0. A value it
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
        int m_index[ColumnCount];
        QLocale m_locale;
        QString m_dateFormat;
        QHash<std::int32_t, std::int32_t> m_dateTexts; // engine's date text -> display text, -1 for no date
        std::int32_t m_empty;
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

    QueryParameters boundParameters() const;
    // Lets an engine that reads a copy of the host data bring it up to date;
    // false when the sink asked to stop.
    bool refreshCopy(ProgressSink *sink, const QueryParameters &parameters);
    bool openWhole(ProgressSink *sink, const QueryParameters &parameters);
    SplitOutcome openSplit(ProgressSink *sink, const QString &file, const QList<QueryParameters> &ranges);
    QList<QueryParameters> splitPeriod(const QueryParameters &parameters) const;
    bool merge(std::vector<Part> &parts);

    HostDatabase &m_database;
    QStringList m_lines;
    QHash<QString, int> m_parameters;
    Splitting m_splitting = Splitting::machine();
    std::vector<PartFigures> m_lastParts;
    bool m_open = false;
    Part m_result;
    size_t m_current = 0;
};
