// driver=sqlite: a database file, read through SQLite's own API on Qt's connection.
#include "host_drivers.h"

#include "report_error.h"
#include "sqlite_cursor.h"
#include "sqlite_open.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

// Checks the path before opening, so that each mistake gets its own message naming the alias and
// the file that defines it. The credential prompt is not used.
QSqlDatabase SqliteDriver::connect(const AliasDefinition &alias, const QString &connectionName,
                                   const CredentialPrompt &) const
{
    const QString path = alias.pathSetting(QStringLiteral("database"));
    if (path.isEmpty())
        throw ReportError(QStringLiteral("Alias \"%1\" (%2): falta o caminho do banco de dados (database=).")
                                  .arg(alias.name, alias.file));
    const QFileInfo file(path);
    // Tested before isFile(), which is false for a folder too and would report it as not found.
    if (file.isDir())
        throw ReportError(QStringLiteral("Alias \"%1\": \"%2\" é uma pasta; database= deve indicar o arquivo do banco "
                                         "de dados, não a pasta (definido em %3).")
                                  .arg(alias.name, path, alias.file));
    // Never let the engine create an empty database where the file is missing.
    if (!file.isFile())
        throw ReportError(QStringLiteral("Alias \"%1\": banco de dados \"%2\" não encontrado (definido em %3).")
                                  .arg(alias.name, path, alias.file));
    return openReadOnly(alias, path, connectionName);
}

QSqlDatabase SqliteDriver::openReadOnly(const AliasDefinition &alias, const QString &path,
                                        const QString &connectionName)
{
    return openSqliteReadOnly(path, connectionName, QStringLiteral("Alias \"%1\"").arg(alias.name));
}

bool SqliteDriver::snapshotStale(const QSqlDatabase &db) const
{
    return sqliteSnapshotStale(sqliteHandle(db));
}

std::unique_ptr<ResultCursor> SqliteDriver::execute(const QSqlDatabase &db, const QString &sql,
                                                    const QueryParameters &parameters, StopCheck stop) const
{
    // Reads through the C API when the connection has a SQLite handle, else through the base
    // class. The first branch returns, so `stop` is moved only once.
    if (sqlite3 *handle = sqliteHandle(db))
        return executeWithSqlite(handle, sql, parameters, std::move(stop));
    return HostDriver::execute(db, sql, parameters, std::move(stop));
}

// Returns the declared key columns in key order, or an empty list when the table has no declared
// key.
QStringList sqlitePrimaryKey(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // pk is a column's position in the key, counted from 1, and 0 outside it. For columns A, B
    // with PRIMARY KEY (B, A), B has 1 and A has 2, so the result is B, A rather than the table's
    // column order.
    if (!q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk")))
        throw ReportError(catalogFailure(table, q.lastError()));
    q.addBindValue(table);
    if (!q.exec())
        throw ReportError(catalogFailure(table, q.lastError()));
    QStringList keys;
    while (q.next())
        keys << q.value(0).toString();
    // next() returns false at the end and on an error alike; without this check a key cut short
    // would pass as complete.
    if (q.lastError().isValid())
        throw ReportError(catalogFailure(table, q.lastError()));
    return keys;
}

// The result is never empty, so with this driver TaxTable::rowOrder() does not reach its fallback
// order. A SQLite table can lack a rowid only if it declares a primary key, so the name is valid
// whenever it is added.
QStringList SqliteDriver::primaryKeyColumns(const QSqlDatabase &db, const QString &table) const
{
    QStringList keys = sqlitePrimaryKey(db, table);
    // A table without a declared key is still kept in its rowid's order.
    if (keys.isEmpty())
        keys << QStringLiteral("rowid");
    return keys;
}

// Gives an empty string when there is no SQLite handle or no file name, so callers need to test
// only for that.
QString SqliteDriver::sqliteFile(const QSqlDatabase &db) const
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return {};
    // The returned name belongs to SQLite; it is copied into a QString before the function
    // returns.
    const char *file = sqlite3_db_filename(handle, "main");
    return file ? QString::fromUtf8(file) : QString(); // empty for an in-memory database
}

std::unique_ptr<HostDriver> makeSqliteDriver()
{
    return std::make_unique<SqliteDriver>();
}
