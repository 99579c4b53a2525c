#include "period_split.h"

#include "host_schema.h"
#include "sqlite_cursor.h"

#include <sqlite3.h>

PeriodSplit::PeriodSplit(sqlite3 *db, const QString &table, const QString &dateColumn)
    : m_db(db), m_table(table), m_dateColumn(dateColumn)
{}

bool PeriodSplit::collationIsBinary(const char *table, const char *column) const
{
    const char *collation = nullptr;
    if (sqlite3_table_column_metadata(m_db, "main", table, column, nullptr, &collation, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    return collation && sqlite3_stricmp(collation, "BINARY") == 0;
}

// The parts are merged comparing NOME's UTF-8 bytes: that is the engine's own
// order only for text compared with BINARY. Nulls and numbers sort apart.
bool PeriodSplit::mergeIsSure() const
{
    // The column metadata is read from this connection's cached schema, which
    // another connection (a copy of Paradox tables being refreshed) may have
    // changed since: a statement that reads the schema brings it up to date.
    executeWithSqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master"), {})->next();
    const char *products = HostSchema::products().name;
    const char *name = HostSchema::orderColumn();
    if (!collationIsBinary(products, name)
        || !collationIsBinary(m_table.toUtf8().constData(), m_dateColumn.toUtf8().constData()))
        return false;
    TextPool pool;
    const auto cursor =
        executeWithSqlite(m_db,
                          QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE typeof(%2) <> 'text') AS OTHER")
                              .arg(QLatin1String(products), QLatin1String(name)),
                          {});
    return cursor->next() && cursor->number(0) == 0;
}

QList<PeriodSplit::Range> PeriodSplit::ranges(const QVariant &from, const QVariant &to, int parts,
                                              int minimumDocuments) const
{
    if (parts < 2 || !mergeIsSure())
        return {};
    // Documents per date value over the date index, bound as the statement binds.
    const QString sql = QStringLiteral("SELECT %2 AS D, typeof(%2) AS T, COUNT(*) AS N FROM %1"
                                       " WHERE %2 >= :data1 AND %2 <= :data2 GROUP BY %2 ORDER BY %2")
                            .arg(m_table, m_dateColumn);
    const auto cursor =
        executeWithSqlite(m_db, sql, {{QStringLiteral(":data1"), from}, {QStringLiteral(":data2"), to}});
    TextPool pool;
    const std::int32_t text = pool.intern(QStringLiteral("text"));
    struct Day {
        std::int32_t value;
        double documents;
    };
    QList<Day> days;
    double total = 0;
    while (cursor->next()) {
        if (cursor->text(1, pool) != text)
            return {};
        days.append({cursor->text(0, pool), cursor->number(2)});
        total += cursor->number(2);
    }
    if (days.size() < 2 || total < minimumDocuments)
        return {};

    // A range ends on a date value and the next one starts right after it in
    // the engine's text order (the value followed by a zero byte), so a value
    // between two listed ones, written meanwhile, still falls in one range.
    QList<Range> result;
    QVariant start = from;
    double done = 0;
    for (qsizetype i = 0; i + 1 < days.size() && result.size() + 1 < parts; ++i) {
        done += days[i].documents;
        if (done >= total * double(result.size() + 1) / parts) {
            const QString &end = pool.at(days[i].value);
            result.append({start, end});
            start = QString(end + QChar(0));
        }
    }
    result.append({start, to});
    return result.size() >= 2 ? result : QList<Range>{};
}
