#include "source_query.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"

#include <QDate>

#include <cmath>

namespace {

constexpr const char *columnNames[SourceQuery::ColumnCount] = {
    "DT_EMISS", "CODIGO", "NOME", "QUANTIDADE", "TOTAL", "ALIQ_ICMS", "BASE_ICMS",
    "VALOR_ICMS", "ALIQ_PIS", "ALIQ_COFINS", "VALOR_PIS", "VALOR_COFINS", "CFOP", "NCM",
};

// Where each column lives in a stored row: text slot or number slot.
int textSlot(SourceQuery::Column c)
{
    switch (c) {
    case SourceQuery::DT_EMISS: return 0;
    case SourceQuery::CODIGO: return 1;
    case SourceQuery::NOME: return 2;
    case SourceQuery::CFOP: return 3;
    case SourceQuery::NCM: return 4;
    default: return -1;
    }
}

int numberSlot(SourceQuery::Column c)
{
    return (c >= SourceQuery::QUANTIDADE && c <= SourceQuery::VALOR_COFINS) ? c - SourceQuery::QUANTIDADE : -1;
}

// Where a result column's value comes from, to tell the user.
struct Origin {
    const char *sales;
    const char *purchases;
};
constexpr Origin origins[SourceQuery::ColumnCount] = {
    {"VENDDEVO.DT_EMISS", "LCOMPRAS.DT_ENTRA"}, {"ACADPROD.CODIGO", "ACADPROD.CODIGO"},
    {"ACADPROD.NOME", "ACADPROD.NOME"},         {"VENDITEM.QUANTIDADE", "COMPITEM.QUANTIDADE"},
    {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"}, {"VENDITEM.PERC_ICMS", "COMPITEM.PERC_ICMS"},
    {"VENDITEM.BASE_ICMS", "COMPITEM.VL_TOTAL"}, {"VENDITEM.VL_ICMS", "COMPITEM.VL_ICMS"},
    {"ACADPROD.PERC_PIS", "ACADPROD.PERC_PIS"}, {"ACADPROD.PERC_COFINS", "ACADPROD.PERC_COFINS"},
    {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"}, {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"},
    {"VENDDEVO.CFOP", "LCOMPRAS.CFOP"},         {"ACADPROD.NCM", "ACADPROD.NCM"},
};

// The date of an ISO text "yyyy-mm-dd", a time part allowed after it. Qt's
// own reading also takes "2011/03/05" and "2011-3-5"; a host database whose
// dates are written so compares them wrongly in the period filter.
QDate isoDate(const QString &text)
{
    if (text.size() < 10 || (text.size() > 10 && text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T')))
        return {};
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != QLatin1Char('-') : !text[i].isDigit() || text[i].unicode() > '9')
            return {};
    }
    return QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

void noteUnreadable(ReadWarnings &warnings, SourceQuery::Column column, bool purchases, const QString &text)
{
    const QString origin = QString::fromLatin1(purchases ? origins[column].purchases : origins[column].sales);
    warnings.add(origin.section(QLatin1Char('.'), 0, 0), origin.section(QLatin1Char('.'), 1), text);
}

} // namespace

SourceQuery::RowReader::RowReader(const ResultCursor &cursor, TextPool &pool, bool purchases)
    : m_cursor(cursor),
      m_pool(pool),
      m_purchases(purchases),
      m_dateFormat(DisplayFormat::shortDateFormat(m_locale)),
      m_empty(pool.intern(QString()))
{
    // Bind by column name, whatever case the engine gives the names in.
    for (int c = 0; c < ColumnCount; ++c) {
        m_index[c] = cursor.columnIndex(columnName(Column(c)));
        if (m_index[c] < 0)
            throw ReportError(QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.")
                                      .arg(columnName(Column(c))));
    }
}

void SourceQuery::RowReader::read(Row &row, ReadWarnings &warnings)
{
    const int date = m_index[DT_EMISS];
    if (m_cursor.isNull(date)) {
        row.texts[0] = m_empty;
    } else {
        const std::int32_t raw = m_cursor.text(date, m_pool);
        auto it = m_dateTexts.constFind(raw);
        if (it == m_dateTexts.constEnd()) {
            const QDate d = isoDate(m_pool.at(raw));
            it = m_dateTexts.insert(raw, d.isValid() ? m_pool.intern(m_locale.toString(d, m_dateFormat)) : -1);
        }
        if (it.value() < 0) { // no date: a null date, so an empty month
            noteUnreadable(warnings, DT_EMISS, m_purchases, m_pool.at(raw));
            row.texts[0] = m_empty;
        } else {
            row.texts[0] = it.value();
        }
    }
    row.texts[1] = m_cursor.text(m_index[CODIGO], m_pool);
    row.texts[2] = m_cursor.text(m_index[NOME], m_pool);
    row.texts[3] = m_cursor.text(m_index[CFOP], m_pool);
    row.texts[4] = m_cursor.text(m_index[NCM], m_pool);
    for (int c = QUANTIDADE; c <= VALOR_COFINS; ++c) {
        const int i = m_index[c];
        double value = 0;
        if (m_cursor.isText(i)) {
            const QString &text = m_pool.at(m_cursor.text(i, m_pool));
            if (const auto number = numberFromText(text.toUtf8()))
                value = *number;
            else
                noteUnreadable(warnings, Column(c), m_purchases, text);
        } else {
            value = m_cursor.number(i);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" não é um número finito (%3): "
                                                 "a soma passou do maior valor que o relatório pode guardar.")
                                          .arg(columnName(Column(c)), m_pool.at(row.texts[1]),
                                               QString::number(value)));
        }
        row.numbers[c - QUANTIDADE] = value;
    }
}

QString SourceQuery::columnName(Column column) { return QString::fromLatin1(columnNames[column]); }
bool SourceQuery::isText(Column column) { return textSlot(column) >= 0; }

QStringList SourceQuery::salesStatement()
{
    return {
        QStringLiteral("select"),
        QStringLiteral("VD.CFOP,VD.DT_EMISS,AP.CODIGO, AP.NOME, AP.NCM,SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,"),
        QStringLiteral("VI.PERC_ICMS AS ALIQ_ICMS, SUM(VI.BASE_ICMS) AS BASE_ICMS,SUM(VI.VL_ICMS) AS VALOR_ICMS,"),
        QStringLiteral("AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,"),
        QStringLiteral("(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS"),
        QStringLiteral("from"),
        QStringLiteral("VENDITEM VI,"),
        QStringLiteral("VENDDEVO VD,"),
        QStringLiteral("ACADPROD AP"),
        QStringLiteral("where"),
        QStringLiteral("VI.CONTROLE = VD.CONTROLE and"),
        QStringLiteral("VI.EDITA IS NULL and"),
        QStringLiteral("VD.OBSERV1 IS NULL"),
        QStringLiteral("and VD.DT_EMISS >=:data1 AND VD.DT_EMISS<=:data2"),
        QStringLiteral("and VI.COD_PRODUTO = AP.CODIGO"),
        QStringLiteral("group by VD.CFOP,VD.DT_EMISS, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS"),
        QStringLiteral("ORDER BY NOME"),
    };
}

QStringList SourceQuery::purchasesStatement()
{
    const QStringList sales = salesStatement();
    return {
        sales[0],
        QStringLiteral("LC.CFOP,LC.DT_ENTRA AS DT_EMISS,AP.CODIGO, AP.NOME,AP.NCM, SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,"),
        QStringLiteral("CI.PERC_ICMS AS ALIQ_ICMS, SUM(CI.VL_TOTAL) AS BASE_ICMS,SUM(CI.VL_ICMS) AS VALOR_ICMS,"),
        sales[3],
        sales[4],
        sales[5],
        QStringLiteral("COMPITEM CI,"),
        QStringLiteral("LCOMPRAS LC,"),
        sales[8],
        sales[9],
        QStringLiteral("CI.NRO_NOTA = LC.NRO_NOTA and"),
        QStringLiteral("CI.SER_NOTA = LC.SER_NOTA and"),
        QStringLiteral("CI.COD_FORNEC = LC.COD_FORNEC"),
        QStringLiteral("and LC.DT_ENTRA >=:data1 AND LC.DT_ENTRA<=:data2"),
        QStringLiteral("and CI.COD_PRODUTO = AP.CODIGO"),
        QStringLiteral("group by LC.CFOP,LC.DT_ENTRA, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS"),
        sales[16],
    };
}

SourceQuery::SourceQuery(HostDatabase &database) : m_database(database) {}

void SourceQuery::close()
{
    m_open = false;
    m_warnings.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_pool.clear();
    m_current = 0;
}

void SourceQuery::setStatement(const QStringList &lines)
{
    close();
    m_lines = lines;
    m_parameters.clear();
}

void SourceQuery::bindDate(const QString &name, int day)
{
    m_parameters.insert(name, day);
}

bool SourceQuery::open(ProgressSink *sink)
{
    close();
    QueryParameters parameters;
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        parameters.append({QLatin1Char(':') + it.key(), m_database.driver().dateParameter(it.value())});

    bool stopped = false;
    if (sink) {
        m_database.setProgressHandler([sink, &stopped] {
            sink->processEvents();
            stopped = sink->stopRequested();
            return stopped;
        });
    }
    struct HandlerReset {
        HostDatabase &db;
        bool active;
        ~HandlerReset() { if (active) db.setProgressHandler({}); }
    } reset{m_database, sink != nullptr};

    try {
        const QString sql = m_lines.join(QLatin1Char('\n'));
        m_database.driver().refresh(m_database.connection(), sql, parameters);
        const auto cursor = m_database.driver().execute(m_database.connection(), sql, parameters);
        const bool purchases = m_lines == purchasesStatement();
        RowReader reader(*cursor, m_pool, purchases);
        while (cursor->next()) {
            Row row;
            reader.read(row, m_warnings);
            m_rows.push_back(row);
            if (sink && (m_rows.size() & 1023) == 0) {
                sink->processEvents();
                if (sink->stopRequested()) {
                    close();
                    return false;
                }
            }
        }
        ReadWarnings summed;
        cursor->takeEngineWarnings(summed);
        summed.place(purchases ? QStringLiteral("COMPITEM") : QStringLiteral("VENDITEM"),
                     purchases ? QStringLiteral("QUANTIDADE, VL_TOTAL ou VL_ICMS (somada)")
                               : QStringLiteral("QUANTIDADE, VL_TOTAL, BASE_ICMS ou VL_ICMS (somada)"));
        m_warnings.merge(summed);
    } catch (const ReportError &) {
        close();
        if (stopped)
            return false;
        throw;
    }
    m_open = true;
    m_current = 0;
    return true;
}

QString SourceQuery::text(Column column) const
{
    const int slot = textSlot(column);
    if (slot >= 0)
        return m_pool.at(m_rows[m_current].texts[slot]);
    return DisplayFormat::generalFloat(number(column));
}

double SourceQuery::number(Column column) const
{
    const int slot = numberSlot(column);
    if (slot >= 0)
        return m_rows[m_current].numbers[slot];
    return m_pool.at(m_rows[m_current].texts[textSlot(column)]).toDouble();
}
