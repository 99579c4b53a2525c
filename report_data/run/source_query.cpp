#include "source_query.h"

#include "calendar_date.h"
#include "host_database.h"
#include "host_schema.h"
#include "progress_sink.h"

QString SourceQuery::statement(Movement movement) { return HostSchema::statement(movement); }

SourceQuery::SourceQuery(HostDatabase &database) : m_database(database) {}

void SourceQuery::close() { m_read.clear(); }

bool SourceQuery::open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink)
{
    close();
    // No row count is known while the statement runs: say it is working.
    struct Busy {
        ProgressSink *sink;
        explicit Busy(ProgressSink *s) : sink(s)
        {
            if (sink)
                sink->setBusy(true);
        }
        ~Busy()
        {
            if (sink)
                sink->setBusy(false);
        }
    } busy(sink);

    // The engines take a day number; an empty date is the null date.
    const HostDriver &driver = m_database.driver();
    PeriodQuery query;
    query.sql = statement(movement);
    query.from = driver.dateParameter(CalendarDate::fromQDate(from.value_or(QDate())));
    query.to = driver.dateParameter(CalendarDate::fromQDate(to.value_or(QDate())));
    const HostSchema::Table &documents = HostSchema::documents(movement);
    query.dateTable = QLatin1String(documents.name);
    query.dateColumn = QLatin1String(documents.dateColumn);
    query.purchases = movement == Movement::Purchases;
    query.splitting = m_splitting;
    try {
        if (driver.readPeriod(m_database.connection(), query, m_read, sink))
            return true;
    } catch (...) {
        close();
        throw;
    }
    close();
    return false;
}
