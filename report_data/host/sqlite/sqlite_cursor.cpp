#include "sqlite_cursor.h"

#include "report_error.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cstring>
#include <vector>

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

namespace {

// SUM as SQLite's own, except that a text that is no number ("12,50", "abc")
// counts as null, as the report takes unreadable values, and is noted; the
// built-in one would add 12 or 0. Integers are summed as doubles, as the
// report reads them.
struct SumState {
    double sum;
    bool any;
};

void sumStep(sqlite3_context *context, int, sqlite3_value **values)
{
    auto *state = static_cast<SumState *>(sqlite3_aggregate_context(context, sizeof(SumState)));
    if (!state) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_value *value = values[0];
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        state->sum += sqlite3_value_double(value);
        state->any = true;
        return;
    default: {
        const auto *data = static_cast<const char *>(sqlite3_value_blob(value));
        const QByteArray text(data ? data : "", sqlite3_value_bytes(value));
        if (const auto number = numberFromText(text)) {
            state->sum += *number;
            state->any = true;
        } else if (auto *warnings = static_cast<ReadWarnings *>(sqlite3_user_data(context))) {
            warnings->add(QString(), QStringLiteral("SUM"), QString::fromUtf8(text));
        }
    }
    }
}

void sumFinal(sqlite3_context *context)
{
    const auto *state = static_cast<SumState *>(sqlite3_aggregate_context(context, 0));
    if (state && state->any)
        sqlite3_result_double(context, state->sum);
    else
        sqlite3_result_null(context);
}

struct FinalizeStatement {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// What a cursor installs on the connection for its own statement, removed
// with it: the summing function's warnings and, when asked for, the stop.
class EngineHooks
{
public:
    EngineHooks(sqlite3 *db, ReadWarnings *warnings, StopCheck *stop, int stepsBetweenChecks)
        : m_db(db), m_stop(stop && *stop ? stop : nullptr)
    {
        sqlite3_create_function(m_db, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, warnings, nullptr, &sumStep,
                                &sumFinal);
        if (m_stop)
            sqlite3_progress_handler(m_db, stepsBetweenChecks, &EngineHooks::onProgress, m_stop);
    }
    ~EngineHooks()
    {
        if (m_stop)
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        // The cursor's warnings go with it. Deleting the function would not
        // bring SQLite's own back (sum() would then fail on this connection),
        // so the same sum stays, noting nothing.
        sqlite3_create_function(m_db, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, &sumStep,
                                &sumFinal);
    }
    EngineHooks(const EngineHooks &) = delete;
    EngineHooks &operator=(const EngineHooks &) = delete;

private:
    static int onProgress(void *stop) { return (*static_cast<StopCheck *>(stop))() ? 1 : 0; }

    sqlite3 *m_db;
    StopCheck *m_stop;
};

class SqliteCursor final : public ResultCursor
{
public:
    SqliteCursor(sqlite3 *db, const QString &sql, const QueryParameters &parameters, StopCheck stop,
                 int stepsBetweenChecks)
        : m_db(db), m_stop(std::move(stop)), m_hooks(m_db, &m_engineWarnings, &m_stop, stepsBetweenChecks)
    {
        // A failure below leaves through the members: the statement is
        // finalized before the hooks go.
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &prepared, nullptr);
        m_stmt.reset(prepared);
        if (rc != SQLITE_OK)
            fail();
        for (const auto &p : parameters)
            bind(p.first, p.second);
        for (int c = 0; c < sqlite3_column_count(m_stmt.get()); ++c)
            m_names << QString::fromUtf8(sqlite3_column_name(m_stmt.get(), c));
    }

    int columnIndex(const QString &name) const override { return indexOfColumn(m_names, name); }

    bool next() override
    {
        const int rc = sqlite3_step(m_stmt.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail();
        return false;
    }

    bool isNull(int column) const override { return sqlite3_column_type(m_stmt.get(), column) == SQLITE_NULL; }
    double number(int column) const override { return sqlite3_column_double(m_stmt.get(), column); }
    bool isText(int column) const override
    {
        const int type = sqlite3_column_type(m_stmt.get(), column);
        return type == SQLITE_TEXT || type == SQLITE_BLOB;
    }
    void takeEngineWarnings(ReadWarnings &into) override
    {
        into.merge(m_engineWarnings);
        m_engineWarnings.clear();
    }

    std::int32_t text(int column, TextPool &pool) const override
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt.get(), column));
        const int size = sqlite3_column_bytes(m_stmt.get(), column);
        // Rows come ordered by name, so a column mostly repeats the text it
        // had in the row before: compared, it needs no hashing.
        if (m_lastTexts.size() <= size_t(column))
            m_lastTexts.resize(size_t(column) + 1);
        LastText &last = m_lastTexts[size_t(column)];
        if (last.pool == &pool && last.bytes.size() == size
            && (size == 0 || std::memcmp(last.bytes.constData(), data, size_t(size)) == 0))
            return last.index;
        last.index = pool.internUtf8(data ? data : "", size);
        last.bytes.resize(size); // keeps its buffer
        if (size > 0)
            std::memcpy(last.bytes.data(), data, size_t(size));
        last.pool = &pool;
        return last.index;
    }

private:
    void bind(const QString &name, const QVariant &value)
    {
        const int index = sqlite3_bind_parameter_index(m_stmt.get(), name.toUtf8().constData());
        if (index == 0)
            return;
        int rc = SQLITE_OK;
        if (value.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(m_stmt.get(), index, value.toDouble());
        } else if (!value.isValid() || value.isNull()
                   || (value.typeId() == QMetaType::QDate && !value.toDate().isValid())) {
            rc = sqlite3_bind_null(m_stmt.get(), index);
        } else {
            // As Qt binds a date: ISO text, which is empty for a date before year 1.
            const QByteArray text = value.typeId() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate).toUtf8()
                                                                       : value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt.get(), index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail();
    }

    [[noreturn]] void fail() const
    {
        throw ReportError(
            QStringLiteral("Erro na consulta ao banco de dados.\n%1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

    sqlite3 *m_db;
    ReadWarnings m_engineWarnings;
    StopCheck m_stop;
    EngineHooks m_hooks;
    Statement m_stmt; // after the hooks: finalized first
    QStringList m_names;
    struct LastText {
        const TextPool *pool = nullptr;
        QByteArray bytes;
        std::int32_t index = -1;
    };
    mutable std::vector<LastText> m_lastTexts;
};

} // namespace

std::unique_ptr<ResultCursor> executeWithSqlite(sqlite3 *db, const QString &sql, const QueryParameters &parameters,
                                                StopCheck stop, int stepsBetweenChecks)
{
    return std::make_unique<SqliteCursor>(db, sql, parameters, std::move(stop), stepsBetweenChecks);
}
