// driver=sqlite: a database file, read through SQLite's own API on Qt's connection.
#include "host_drivers.h"

#include "period_split.h"
#include "report_error.h"
#include "source_merge.h"
#include "sqlite_cursor.h"
#include "sqlite_open.h"
#include "sqlite_range_read.h"
#include "sqlite_read_check.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <optional>

namespace {

// How many times a run reads when another program keeps changing the file.
constexpr int maxReads = 3;

// The database file under the connection; empty for an in-memory database.
QString fileOf(sqlite3 *handle)
{
    const char *file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return file ? QString::fromUtf8(file) : QString();
}

// The period cut into day ranges of about as many documents each; none when
// one statement is the better choice (a short period, an order the merge
// cannot be sure to give, a database the cut cannot read).
QList<QueryParameters> dayRanges(sqlite3 *handle, const PeriodQuery &query)
{
    if (query.splitting.parts < 2 || fileOf(handle).isEmpty())
        return {};
    // Both statements group by the day of the period, so day ranges split them.
    const PeriodSplit split(handle, query.dateTable, query.dateColumn);
    QList<PeriodSplit::Range> ranges;
    try {
        ranges = split.ranges(query.from, query.to, query.splitting.parts, query.splitting.minimumDocuments);
    } catch (const ReportError &) {
        return {}; // the statement itself then fails with the engine's own message
    }
    QList<QueryParameters> result;
    for (const PeriodSplit::Range &range : ranges)
        result.append({{QStringLiteral(":data1"), range.from}, {QStringLiteral(":data2"), range.to}});
    return result;
}

enum class SplitOutcome { Read, Stopped, Unsure };

// Runs the ranges side by side and merges them into the statement's order.
SplitOutcome readSplit(sqlite3 *handle, const PeriodQuery &query, const QList<QueryParameters> &ranges,
                       PeriodRows &into, ProgressSink *sink, bool othersMayWrite)
{
    const QString file = fileOf(handle);
    // Each range reads on a connection of its own, so each has its own
    // snapshot: a commit by another program while they run could mix two
    // states of the books. Such a read is taken again as one statement. A
    // range that failed meanwhile (a checkpoint under a connection that
    // trusted the file not to change reads torn pages, which SQLite calls a
    // damaged database) is read again the same way: the books are not damaged.
    const std::optional<SqliteReadCheck> check =
        othersMayWrite ? std::make_optional<SqliteReadCheck>(handle, file) : std::nullopt;
    SqliteRangeRead read = SqliteRangeRead::run(file, query.sql, ranges, query.purchases, sink);
    if (read.stopped)
        return SplitOutcome::Stopped;
    if (check && check->fileChanged())
        return SplitOutcome::Unsure;
    if (read.failed)
        throw ReportError(read.failure);
    for (size_t i = 0; i < read.parts.size(); ++i)
        into.parts.push_back({read.parts[i].size(), read.seconds[i]});
    if (!mergeByName(read.parts, into.rows)) {
        into.parts.clear();
        return SplitOutcome::Unsure;
    }
    return SplitOutcome::Read;
}

} // namespace

QSqlDatabase SqliteDriver::connect(const AliasDefinition &alias, const QString &connectionName,
                                   const CredentialPrompt &) const
{
    const QString path = alias.pathSetting(QStringLiteral("database"));
    if (path.isEmpty())
        throw ReportError(QStringLiteral("Alias \"%1\" (%2): falta o caminho do banco de dados (database=).")
                              .arg(alias.name, alias.file));
    const QFileInfo file(path);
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

bool SqliteDriver::isAlive(const QSqlDatabase &db) const
{
    // A file does not go away between runs the way a server connection can;
    // a connection whose view of it went stale is opened again all the same.
    return db.isOpen() && !sqliteSnapshotStale(sqliteHandle(db));
}

std::unique_ptr<ResultCursor> SqliteDriver::execute(const QSqlDatabase &db, const QString &sql,
                                                    const QueryParameters &parameters, StopCheck stop) const
{
    if (sqlite3 *handle = sqliteHandle(db))
        return executeWithSqlite(handle, sql, parameters, std::move(stop));
    return HostDriver::execute(db, sql, parameters, std::move(stop));
}

bool SqliteDriver::readPeriod(const QSqlDatabase &db, const PeriodQuery &query, PeriodRows &into,
                              ProgressSink *sink) const
{
    into.clear();
    sqlite3 *handle = sqliteHandle(db);
    const QList<QueryParameters> ranges = handle ? dayRanges(handle, query) : QList<QueryParameters>();
    if (ranges.size() > 1) {
        switch (readSplit(handle, query, ranges, into, sink, othersMayWrite())) {
        case SplitOutcome::Read: return true;
        case SplitOutcome::Stopped: into.clear(); return false;
        case SplitOutcome::Unsure: into.clear(); break;
        }
    }
    // Not through execute(): a driver over a copy brings it up to date first,
    // and its readPeriod() has done that already.
    return readAsOneStatement(
        [&](const QueryParameters &parameters, StopCheck stop) {
            return SqliteDriver::execute(db, query.sql, parameters, std::move(stop));
        },
        query, into, sink);
}

bool SqliteDriver::readConsistently(HostDatabase &database, const std::function<bool()> &reads) const
{
    // Another program may change the database while it is read; a read that
    // saw such a change is thrown away and done again on a fresh connection.
    // Only when the changes go on through every read does the run fail, and
    // then saying so, never with a false "damaged database".
    if (!othersMayWrite())
        return HostDriver::readConsistently(database, reads);
    bool changed = false;
    for (int attempt = 1;; ++attempt) {
        if (changed)
            database.reconnect();
        else
            database.reconnectIfLost();
        sqlite3 *handle = sqliteHandle(database.connection());
        const QString file = fileOf(handle);
        if (file.isEmpty())
            return reads();
        // Each statement reads one state of the books, unless the connection
        // went stale under it.
        const SqliteReadCheck check(handle, file);
        try {
            if (!reads())
                return false;
        } catch (const ReportError &) {
            // A read that failed on a changed file says nothing of the file
            // (a log's index being rebuilt by its writer cannot be read).
            changed = check.connectionStale() || check.fileChanged();
            if (!changed)
                throw;
            if (attempt >= maxReads)
                throw changedWhileRead(QStringLiteral("Não foi possível gerar o relatório"));
            continue;
        }
        changed = check.connectionStale();
        if (!changed)
            return true;
        if (attempt >= maxReads)
            throw changedWhileRead(QStringLiteral("Não foi possível gerar o relatório"));
    }
}

QStringList SqliteDriver::readFiles(const AliasDefinition &alias) const
{
    const QString database = alias.pathSetting(QStringLiteral("database"));
    return database.isEmpty() ? QStringList() : QStringList{database};
}

QStringList sqlitePrimaryKey(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk")))
        throw ReportError(catalogFailure(table, q.lastError()));
    q.addBindValue(table);
    if (!q.exec())
        throw ReportError(catalogFailure(table, q.lastError()));
    QStringList keys;
    while (q.next())
        keys << q.value(0).toString();
    if (q.lastError().isValid())
        throw ReportError(catalogFailure(table, q.lastError()));
    return keys;
}

QStringList SqliteDriver::primaryKeyColumns(const QSqlDatabase &db, const QString &table) const
{
    QStringList keys = sqlitePrimaryKey(db, table);
    // A table without a declared key is still kept in its rowid's order.
    if (keys.isEmpty())
        keys << QStringLiteral("rowid");
    return keys;
}

std::unique_ptr<HostDriver> makeSqliteDriver() { return std::make_unique<SqliteDriver>(); }
