#include "source_query.h"

#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"
#include "period_split.h"
#include "report_error.h"
#include "source_merge.h"
#include "sqlite_change_watch.h"
#include "sqlite_cursor.h"
#include "sqlite_range_read.h"

#include <QDate>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Lets the sink keep the window's events, and stop, while the engine works;
// `stopped` tells a failure caused by that stop from a real one.
struct StopWatch {
    ProgressSink *sink;
    bool stopped = false;
    explicit StopWatch(ProgressSink *s) : sink(s) {}
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;
    // What the statement asks while it runs; nothing without a sink.
    StopCheck check()
    {
        if (!sink)
            return {};
        return [this] {
            sink->processEvents();
            stopped = sink->stopRequested();
            return stopped;
        };
    }
};


} // namespace

QString SourceQuery::statement(Movement movement)
{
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

SourceQuery::Splitting SourceQuery::Splitting::machine()
{
    // A shorter period takes well under two seconds as one statement; split,
    // it gained nothing measurable while the other cores were busy and cost a
    // few percent more work (docs/performance.md).
    return {QThread::idealThreadCount(), 50000};
}

void SourceQuery::close()
{
    m_result.clear();
}

QueryParameters SourceQuery::boundParameters(PeriodDate from, PeriodDate to) const
{
    // The engines take a day number; an empty date is the null date.
    const HostDriver &driver = m_database.driver();
    return {{QStringLiteral(":data1"), driver.dateParameter(CalendarDate::fromQDate(from.value_or(QDate())))},
            {QStringLiteral(":data2"), driver.dateParameter(CalendarDate::fromQDate(to.value_or(QDate())))}};
}

bool SourceQuery::open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink)
{
    close();
    m_movement = movement;
    m_sql = statement(movement);
    m_lastParts.clear();
    // No row count is known while the statement runs: say it is working.
    struct Busy {
        ProgressSink *sink;
        explicit Busy(ProgressSink *s) : sink(s) { if (sink) sink->setBusy(true); }
        ~Busy() { if (sink) sink->setBusy(false); }
    } busy(sink);

    const QueryParameters parameters = boundParameters(from, to);
    // A copy of the host data is brought up to date before the period is
    // measured and split, so every range reads the same copy.
    if (!refreshCopy(sink, parameters))
        return false;
    const QList<QueryParameters> ranges = splitPeriod(parameters);
    if (ranges.size() > 1) {
        const QString file = m_database.driver().sqliteFile(m_database.connection());
        switch (openSplit(sink, file, ranges)) {
        case SplitOutcome::Read:
            return true;
        case SplitOutcome::Stopped:
            return false;
        case SplitOutcome::Unsure:
            break;
        }
    }
    return openWhole(sink, parameters);
}

bool SourceQuery::refreshCopy(ProgressSink *sink, const QueryParameters &parameters)
{
    StopWatch watch(sink);
    try {
        m_database.driver().refresh(m_database.connection(), m_sql, parameters, watch.check());
    } catch (const ReportError &) {
        if (watch.stopped)
            return false;
        throw;
    }
    return true;
}

bool SourceQuery::openWhole(ProgressSink *sink, const QueryParameters &parameters)
{
    StopWatch watch(sink);

    QElapsedTimer timer;
    timer.start();
    try {
        const auto cursor = m_database.driver().execute(m_database.connection(), m_sql, parameters, watch.check());
        SourceRowReader reader(*cursor, m_result, m_movement == Movement::Purchases);
        const bool complete = reader.readAll([sink] {
            if (!sink)
                return true;
            sink->processEvents();
            return !sink->stopRequested();
        });
        if (!complete) {
            close();
            return false;
        }
    } catch (const ReportError &) {
        close();
        if (watch.stopped)
            return false;
        throw;
    }
    m_lastParts.push_back({rowCount(), timer.elapsed() / 1000.0});
    return true;
}

QList<QueryParameters> SourceQuery::splitPeriod(const QueryParameters &parameters) const
{
    // Both statements group by the day of the period, so day ranges split them.
    const bool sales = m_movement == Movement::Sales;
    if (m_splitting.parts < 2)
        return {};
    sqlite3 *db = sqliteHandle(m_database.connection());
    if (!db || m_database.driver().sqliteFile(m_database.connection()).isEmpty())
        return {};
    QVariant from, to;
    for (const auto &p : parameters)
        (p.first == QLatin1String(":data1") ? from : to) = p.second;
    const PeriodSplit split(db, sales ? QStringLiteral("VENDDEVO") : QStringLiteral("LCOMPRAS"),
                            sales ? QStringLiteral("DT_EMISS") : QStringLiteral("DT_ENTRA"));
    QList<PeriodSplit::Range> ranges;
    try {
        ranges = split.ranges(from, to, m_splitting.parts, m_splitting.minimumDocuments);
    } catch (const ReportError &) {
        return {}; // the statement itself then fails with the engine's own message
    }
    QList<QueryParameters> result;
    for (const PeriodSplit::Range &range : ranges)
        result.append({{QStringLiteral(":data1"), range.from}, {QStringLiteral(":data2"), range.to}});
    return result;
}

SourceQuery::SplitOutcome SourceQuery::openSplit(ProgressSink *sink, const QString &file,
                                                 const QList<QueryParameters> &ranges)
{
    // Each range reads on a connection of its own, so each has its own
    // snapshot: a commit by another program while they run could mix two
    // states of the books. The files' state taken before the first range and
    // after the last tells; such a read is taken again as one statement. A
    // range that failed meanwhile (a checkpoint under a connection that
    // trusted the file not to change reads torn pages, which SQLite calls a
    // damaged database) is read again the same way: the books are not damaged.
    const SqliteChangeWatch watch(file);
    SqliteRangeRead read = SqliteRangeRead::run(file, m_sql, ranges, m_movement == Movement::Purchases, sink);
    if (read.stopped)
        return SplitOutcome::Stopped;
    if (watch.changed())
        return SplitOutcome::Unsure;
    if (read.failed)
        throw ReportError(read.failure);
    for (size_t i = 0; i < read.parts.size(); ++i)
        m_lastParts.push_back({read.parts[i].size(), read.seconds[i]});
    if (!mergeByName(read.parts, m_result)) {
        m_lastParts.clear();
        return SplitOutcome::Unsure;
    }
    return SplitOutcome::Read;
}
