#include "report_run.h"

#include "host_database.h"
#include "progress_sink.h"
#include "report_fold.h"
#include "selection.h"

ReportRun::ReportRun(HostDatabase &database) : m_database(database), m_query(database), m_taxes(database)
{
    // A run that ended on a reconnect that failed left no connection.
    m_database.reconnectIfLost();
    m_taxes.open();
}

ReportRun::Outcome ReportRun::execute(const Selection &selection, ProgressSink &sink)
{
    const Movement movement = selection.movement();

    m_query.close();
    // The statement and the tax table read as one state of the books.
    const bool read = m_database.readConsistently([&] {
        if (!m_query.open(movement, selection.startDate(), selection.endDate(), &sink))
            return false;
        m_taxes.load();
        return true;
    });
    if (!read)
        return Outcome::Stopped;

    const int count = m_query.rowCount();
    sink.setMaximum(count);
    sink.setPosition(0);
    ReportFold fold(m_table, [this](const QString &codigo) { return m_taxes.tributo(codigo); });
    for (int i = 0; i < count; ++i) {
        fold.add(m_query.row(i));
        sink.advance();
        sink.processEvents();
        if (sink.stopRequested())
            return Outcome::Stopped;
    }
    fold.finish();

    m_headings = ReportHeadings(movement, selection.startDate(), selection.endDate());
    return Outcome::Completed;
}
