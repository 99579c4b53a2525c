/*
 * Runs a statement directly through SQLite's C API on a connection that Qt opened. sqliteHandle()
 * takes the raw handle out of the Qt connection, and executeWithSqlite() wraps it in a cursor that
 * prepares the SQL, binds the parameters and notes the column names. Rows are then stepped one at
 * a time, and values are read from the current row. SQLite errors in the cursor become a
 * ReportError.
 */
#include "sqlite_cursor.h"

#include "report_error.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

QSqlDatabase openSqliteFile(const QString &path, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // Must be set before open() to take effect. Read-only mode also keeps SQLite from creating a
    // missing file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.open();
    return db;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The type name is checked because the cast below is valid only if the variant really holds a
    // sqlite3 pointer; another driver's handle gives null instead.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

namespace {

class SqliteCursor final : public ResultCursor
{
public:
    SqliteCursor(sqlite3 *db, const QString &sql, const QueryParameters &parameters) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail();
        for (const auto &p : parameters)
            bind(p.first, p.second);
        for (int c = 0; c < sqlite3_column_count(m_stmt); ++c)
            m_names << QString::fromUtf8(sqlite3_column_name(m_stmt, c));
    }
    // Finalizing needs the connection, so the cursor must be destroyed before the connection is
    // closed.
    ~SqliteCursor() override { sqlite3_finalize(m_stmt); }

    int columnIndex(const QString &name) const override { return indexOfColumn(m_names, name); }

    // The first call moves to the first row, so values may be read only after a call has returned
    // true.
    bool next() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail();
        return false;
    }

    // Ask this before number() or text() on the same column: once SQLite has converted a value,
    // its reported type is no longer defined.
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    double number(int column) const override { return sqlite3_column_double(m_stmt, column); }

    std::int32_t text(int column, TextPool &pool) const override
    {
        // The text is fetched before its length, because this call may convert the value to UTF-8
        // and the byte count must be that of the converted text. A null value gives a null pointer
        // and is interned as empty text.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return pool.internUtf8(data ? data : "", sqlite3_column_bytes(m_stmt, column));
    }

private:
    void bind(const QString &name, const QVariant &value)
    {
        // SQLite matches the name with its prefix, so it must be passed as ":data1", not "data1".
        // A parameter that the statement does not use gives index 0 and is skipped.
        const int index = sqlite3_bind_parameter_index(m_stmt, name.toUtf8().constData());
        if (index == 0)
            return;
        int rc = SQLITE_OK;
        // Doubles are bound as numbers, empty values and invalid dates as null, and the rest as
        // text; 5 March 2024 is bound as "2024-03-05".
        if (value.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
        } else if (!value.isValid() || value.isNull()
                   || (value.typeId() == QMetaType::QDate && !value.toDate().isValid())) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else {
            // As Qt binds a date: ISO text, which is empty for a date before year 1.
            const QByteArray text = value.typeId() == QMetaType::QDate
                    ? value.toDate().toString(Qt::ISODate).toUtf8()
                    : value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is gone before
            // the statement is stepped.
            rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail();
    }

    // Takes the connection's latest error message, so call it before any other SQLite call on that
    // connection.
    [[noreturn]] void fail() const
    {
        throw ReportError(QStringLiteral("Erro na consulta ao banco de dados.\n%1")
                                  .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

    // Borrowed from the Qt connection and not closed here.
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QStringList m_names;
};

} // namespace

std::unique_ptr<ResultCursor> executeWithSqlite(sqlite3 *db, const QString &sql, const QueryParameters &parameters)
{
    return std::make_unique<SqliteCursor>(db, sql, parameters);
}
