#pragma once

#include "read_warnings.h"
#include "result_cursor.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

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

// The rows of a source statement, read whole so their count is known before
// the fold, kept compact: each text once in a pool. A deque grows without
// copying and gives memory back from the front.
struct SourceRows {
    struct Stored {
        QDate date;
        std::int32_t texts[4]; // pooled: CODIGO, NOME, CFOP, NCM
        double numbers[9];     // QUANTIDADE .. VALOR_COFINS, as in SourceRow
    };
    static constexpr int NameText = 1; // where NOME is among the texts

    std::deque<Stored> rows;
    TextPool pool;
    ReadWarnings warnings; // values that could not be read and were taken as null

    int size() const { return int(rows.size()); }
    SourceRow row(int index) const;
    void clear();
};

// Reads a cursor over the movement's statement into source rows, binding
// the result columns by name, whatever case the engine gives them in. A
// value it cannot read (a date text that is no date, a number written
// "12,50") is taken as null and noted in the rows' warnings; a number that
// is not finite fails the run. It shares nothing with other readers, so one
// reader per cursor can run on its own thread, their warnings merged after.
class SourceRowReader
{
public:
    // Throws ReportError naming a result column the cursor lacks.
    SourceRowReader(ResultCursor &cursor, SourceRows &into, bool purchases);

    // Reads every row; `keepGoing` is asked every 1024 rows, false ends
    // early. Throws ReportError.
    bool readAll(const std::function<bool()> &keepGoing);

private:
    static constexpr int ColumnCount = 14;
    void read(SourceRows::Stored &row);

    ResultCursor &m_cursor;
    SourceRows &m_into;
    bool m_purchases;
    int m_index[ColumnCount];           // result position of each source column
    QHash<std::int32_t, QDate> m_dates; // engine's date text -> its date, null for no date
};
