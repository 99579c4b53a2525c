#include "source_query.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"

#include <QDate>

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

} // namespace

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
        // Bind by column name, whatever case the engine gives the names in.
        int index[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c) {
            index[c] = cursor->columnIndex(columnName(Column(c)));
            if (index[c] < 0)
                throw ReportError(QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.")
                                          .arg(columnName(Column(c))));
        }

        const QLocale locale;
        const QString dateFormat = DisplayFormat::shortDateFormat(locale);
        QHash<std::int32_t, std::int32_t> dateTexts; // engine's date text -> display text
        const std::int32_t empty = m_pool.intern(QString());

        while (cursor->next()) {
            Row row;
            if (cursor->isNull(index[DT_EMISS])) {
                row.texts[0] = empty;
            } else {
                const std::int32_t raw = cursor->text(index[DT_EMISS], m_pool);
                auto it = dateTexts.constFind(raw);
                if (it == dateTexts.constEnd()) {
                    const QString iso = m_pool.at(raw);
                    const QDate d = QDate::fromString(iso.left(10), Qt::ISODate);
                    // A value that is no date is shown as the engine gave it.
                    it = dateTexts.insert(raw, d.isValid() ? m_pool.intern(locale.toString(d, dateFormat)) : raw);
                }
                row.texts[0] = it.value();
            }
            row.texts[1] = cursor->text(index[CODIGO], m_pool);
            row.texts[2] = cursor->text(index[NOME], m_pool);
            row.texts[3] = cursor->text(index[CFOP], m_pool);
            row.texts[4] = cursor->text(index[NCM], m_pool);
            for (int c = QUANTIDADE; c <= VALOR_COFINS; ++c)
                row.numbers[c - QUANTIDADE] = cursor->number(index[c]);
            m_rows.push_back(row);
            if (sink && (m_rows.size() & 1023) == 0) {
                sink->processEvents();
                if (sink->stopRequested()) {
                    close();
                    return false;
                }
            }
        }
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
