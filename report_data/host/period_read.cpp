/*
 * Reads a period with a single statement, timing it and giving up when the sink asks to stop. The
 * sink is consulted through the watch's check while the statement executes, then through the
 * callback given to readAll while rows are collected.
 */
#include "period_read.h"

#include "progress_sink.h"
#include "report_error.h"

#include <QElapsedTimer>
#include <QThread>

PeriodQuery::Splitting PeriodQuery::Splitting::machine()
{
    // A shorter period takes well under two seconds as one statement; split,
    // it gained nothing measurable while the other cores were busy and cost a
    // few percent more work (docs/performance.md).
    return {QThread::idealThreadCount(), 50000};
}

QueryParameters PeriodQuery::parameters() const
{
    return {{QStringLiteral(":data1"), from}, {QStringLiteral(":data2"), to}};
}

void PeriodRows::clear()
{
    rows.clear();
    parts.clear();
}

StopCheck StopWatch::check()
{
    if (!m_sink)
        return {};
    // The lambda keeps this watch's address, so the watch must outlive any cursor holding the
    // check.
    return [this] {
        m_sink->processEvents();
        m_stopped = m_sink->stopRequested();
        return m_stopped;
    };
}

bool readAsOneStatement(const PeriodExecution &execute, const PeriodQuery &query, PeriodRows &into, ProgressSink *sink)
{
    into.clear();
    StopWatch watch(sink);
    QElapsedTimer timer;
    timer.start();
    try {
        const auto cursor = execute(query.parameters(), watch.check());
        SourceRowReader reader(*cursor, into.rows, query.purchases);
        const bool complete = reader.readAll([sink] {
            if (!sink)
                return true;
            sink->processEvents();
            return !sink->stopRequested();
        });
        if (!complete) {
            into.clear();
            return false;
        }
    } catch (const ReportError &) {
        // Rows read before the failure are dropped, whether it ends as a stop or an error.
        into.clear();
        if (watch.stopped())
            return false;
        throw;
    }
    // The time covers both execution and reading, so 1500 ms is recorded as 1.5.
    into.parts.push_back({into.rows.size(), double(timer.elapsed()) / 1000.0});
    return true;
}
