/*
 * Reads one period of sales or purchases, summed per CFOP, date, product and tax rates, into
 * m_read. open() drops the previous result, picks the statement, turns both dates into the
 * driver's own parameter form and lets the driver's readPeriod() fill m_read. A stop request or an
 * exception clears m_read again, so a partly read period is not kept.
 */
#include "source_query.h"

#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"

QString SourceQuery::statement(Movement movement)
{
    // Each ICMS rate makes its own group, so a product sold at two rates on one day gives two
    // rows. PIS and COFINS are worked out from the group's total: 200.00 at 1.65 percent gives
    // 3.30.
    if (movement == Movement::Sales)
        return QStringLiteral(R"(select
VD.CFOP,VD.DT_EMISS,AP.CODIGO, AP.NOME, AP.NCM,SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,
VI.PERC_ICMS AS ALIQ_ICMS, SUM(VI.BASE_ICMS) AS BASE_ICMS,SUM(VI.VL_ICMS) AS VALOR_ICMS,
AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,
(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS
from
VENDITEM VI,
VENDDEVO VD,
ACADPROD AP
where
VI.CONTROLE = VD.CONTROLE and
VI.EDITA IS NULL and
VD.OBSERV1 IS NULL
and VD.DT_EMISS >=:data1 AND VD.DT_EMISS<=:data2
and VI.COD_PRODUTO = AP.CODIGO
group by VD.CFOP,VD.DT_EMISS, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS
ORDER BY NOME)");
    // The same column names in the same order as the sales statement, with DT_ENTRA renamed to
    // DT_EMISS, so a reader of the rows need not know the movement.
    return QStringLiteral(R"(select
LC.CFOP,LC.DT_ENTRA AS DT_EMISS,AP.CODIGO, AP.NOME,AP.NCM, SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,
CI.PERC_ICMS AS ALIQ_ICMS, SUM(CI.VL_TOTAL) AS BASE_ICMS,SUM(CI.VL_ICMS) AS VALOR_ICMS,
AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,
(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS
from
COMPITEM CI,
LCOMPRAS LC,
ACADPROD AP
where
CI.NRO_NOTA = LC.NRO_NOTA and
CI.SER_NOTA = LC.SER_NOTA and
CI.COD_FORNEC = LC.COD_FORNEC
and LC.DT_ENTRA >=:data1 AND LC.DT_ENTRA<=:data2
and CI.COD_PRODUTO = AP.CODIGO
group by LC.CFOP,LC.DT_ENTRA, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS
ORDER BY NOME)");
}

SourceQuery::SourceQuery(HostDatabase &database) : m_database(database) {}

void SourceQuery::close()
{
    m_read.clear();
}

bool SourceQuery::open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink)
{
    close();
    // No row count is known while the statement runs: say it is working.
    struct Busy {
        // The destructor ends the busy state on each way out of open(), whether it succeeds, is
        // stopped or throws. The sink may be null.
        ProgressSink *sink;
        explicit Busy(ProgressSink *s) : sink(s) { if (sink) sink->setBusy(true); }
        ~Busy() { if (sink) sink->setBusy(false); }
    } busy(sink);

    // The engines take a day number; an empty date is the null date.
    const HostDriver &driver = m_database.driver();
    const bool sales = movement == Movement::Sales;
    PeriodQuery query;
    query.sql = statement(movement);
    query.from = driver.dateParameter(CalendarDate::fromQDate(from.value_or(QDate())));
    query.to = driver.dateParameter(CalendarDate::fromQDate(to.value_or(QDate())));
    // Table and column must name the date that the statement compares with :data1 and :data2;
    // change them together with the SQL.
    query.dateTable = sales ? QStringLiteral("VENDDEVO") : QStringLiteral("LCOMPRAS");
    query.dateColumn = sales ? QStringLiteral("DT_EMISS") : QStringLiteral("DT_ENTRA");
    query.purchases = !sales;
    query.splitting = m_splitting;
    try {
        if (driver.readPeriod(m_database.connection(), query, m_read, sink))
            return true;
    } catch (...) {
        // Clear before rethrowing, so that a caller who catches the error finds no half-read rows.
        close();
        throw;
    }
    close();
    return false;
}
