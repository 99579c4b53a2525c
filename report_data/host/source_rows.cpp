/*
 * Turns a cursor's result rows into compact stored rows and expands them again on request. The
 * reader resolves each column's position by name once, then converts row by row, putting texts in
 * the shared pool and noting unreadable values beside the rows. Once the cursor is exhausted, the
 * engine's own summing warnings are merged in as well.
 */
#include "source_rows.h"

#include "host_schema.h"
#include "report_error.h"

#include <cmath>
#include <iterator>

namespace {

// The statement's result columns, where each is kept in a stored row (a
// text slot for the four texts, a number slot, or the date).
struct SourceColumn {
    const char *name;
    int slot;
};
// The slot's meaning depends on the column's kind: NOME and TOTAL both have slot 1, one in texts
// and the other in numbers. The date's -1 must not be used as an index.
constexpr SourceColumn sourceColumns[] = {
    {"DT_EMISS", -1}, {"CODIGO", 0},       {"NOME", 1},       {"QUANTIDADE", 0}, {"TOTAL", 1},
    {"ALIQ_ICMS", 2}, {"BASE_ICMS", 3},    {"VALOR_ICMS", 4}, {"ALIQ_PIS", 5},   {"ALIQ_COFINS", 6},
    {"VALOR_PIS", 7}, {"VALOR_COFINS", 8}, {"CFOP", 2},       {"NCM", 3},
};
// These are positions in sourceColumns, so both must change together. The number columns have to
// stay contiguous from 3 to 11, because read() loops over that span.
enum SourceColumnIndex {
    DateColumn = 0,
    CodigoColumn = 1,
    NomeColumn = 2,
    FirstNumberColumn = 3,
    LastNumberColumn = 11,
    CfopColumn = 12,
    NcmColumn = 13,
};
// mergeByName orders rows by this slot, so a mismatch would sort on another text.
static_assert(sourceColumns[NomeColumn].slot == SourceRows::NameText);

QString columnName(int column) { return QString::fromLatin1(sourceColumns[column].name); }

// The date of an ISO text "yyyy-mm-dd", a time part allowed after it. Qt's
// own reading also takes "2011/03/05" and "2011-3-5"; a host database whose
// dates are written so compares them wrongly in the period filter.
QDate isoDate(const QString &text)
{
    // Only the separator is checked after the tenth character; whatever follows it is ignored.
    if (text.size() < 10 || (text.size() > 10 && text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T')))
        return {};
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        // isDigit() also accepts digits of other scripts, hence the upper bound.
        if (dash ? text[i] != QLatin1Char('-') : !text[i].isDigit() || text[i].unicode() > '9')
            return {};
    }
    // An impossible day such as 2011-02-30 passes the pattern but gives an invalid QDate, so the
    // caller notes it as unreadable.
    return QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

void noteUnreadable(ReadWarnings &warnings, int column, bool purchases, const QString &text)
{
    const QString origin = HostSchema::origin(purchases ? Movement::Purchases : Movement::Sales, columnName(column));
    warnings.add(origin.section(QLatin1Char('.'), 0, 0), origin.section(QLatin1Char('.'), 1), text);
}

} // namespace

SourceRow SourceRows::row(int index) const
{
    // The index must be within 0 to size() - 1. The values below are positional and must follow
    // SourceRow's field order.
    const Stored &r = rows[size_t(index)];
    return {r.date,       pool.at(r.texts[0]), pool.at(r.texts[1]), pool.at(r.texts[2]), pool.at(r.texts[3]),
            r.numbers[0], r.numbers[1],        r.numbers[2],        r.numbers[3],        r.numbers[4],
            r.numbers[5], r.numbers[6],        r.numbers[7],        r.numbers[8]};
}

void SourceRows::clear()
{
    rows.clear();
    rows.shrink_to_fit();
    pool.clear();
    warnings.clear();
}

SourceRowReader::SourceRowReader(ResultCursor &cursor, SourceRows &into, bool purchases)
    : m_cursor(cursor), m_into(into), m_purchases(purchases)
{
    static_assert(std::size(sourceColumns) == ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        m_index[c] = cursor.columnIndex(columnName(c));
        if (m_index[c] < 0)
            throw ReportError(
                QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.").arg(columnName(c)));
    }
}

bool SourceRowReader::readAll(const std::function<bool()> &keepGoing)
{
    while (m_cursor.next()) {
        SourceRows::Stored row;
        read(row);
        m_into.rows.push_back(row);
        // The count is tested after the push, so the first question comes at row 1024. Stopping
        // here leaves the rows read so far in place and skips the engine's warnings.
        if ((m_into.rows.size() & 1023) == 0 && !keepGoing())
            return false;
    }
    // The values the engine's sums could not read, noted after the last row.
    ReadWarnings summed;
    m_cursor.takeEngineWarnings(summed);
    const Movement movement = m_purchases ? Movement::Purchases : Movement::Sales;
    summed.place(QLatin1String(HostSchema::items(movement).name),
                 HostSchema::summedColumns(movement) + QStringLiteral(" (somada)"));
    m_into.warnings.merge(summed);
    return true;
}

void SourceRowReader::read(SourceRows::Stored &row)
{
    TextPool &pool = m_into.pool;
    ReadWarnings &warnings = m_into.warnings;
    const int date = m_index[DateColumn];
    if (m_cursor.isNull(date)) {
        row.date = QDate();
    } else {
        const std::int32_t raw = m_cursor.text(date, pool);
        // Keyed by pool index, so a date text repeated over many rows is parsed once. Invalid
        // dates are cached too, yet still noted for each row that has them.
        auto it = m_dates.constFind(raw);
        if (it == m_dates.constEnd())
            it = m_dates.insert(raw, isoDate(pool.at(raw)));
        if (!it->isValid()) // no date: a null date, so an empty month
            noteUnreadable(warnings, DateColumn, m_purchases, pool.at(raw));
        row.date = *it;
    }
    // Texts are read before numbers because the error for a non-finite value names the product by
    // its CODIGO.
    for (const int c : {CodigoColumn, NomeColumn, CfopColumn, NcmColumn})
        row.texts[sourceColumns[c].slot] = m_cursor.text(m_index[c], pool);
    for (int c = FirstNumberColumn; c <= LastNumberColumn; ++c) {
        const int i = m_index[c];
        double value = 0;
        // Text goes through numberFromText, since the engine's own conversion could accept just a
        // prefix: SQLite reads "12,50" as 12. Here it stays 0 and is noted.
        if (m_cursor.isText(i)) {
            const QString &text = pool.at(m_cursor.text(i, pool));
            if (const auto number = numberFromText(text.toUtf8()))
                value = *number;
            else
                noteUnreadable(warnings, c, m_purchases, text);
        } else {
            value = m_cursor.number(i);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" não é um número finito (%3): "
                                                 "a soma passou do maior valor que o relatório pode guardar.")
                                      .arg(columnName(c), pool.at(row.texts[sourceColumns[CodigoColumn].slot]),
                                           QString::number(value)));
        }
        row.numbers[sourceColumns[c].slot] = value;
    }
}
