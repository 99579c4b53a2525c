/*
 * Connects to the database an alias describes and keeps that connection usable.
 * HostDriver::forAlias picks the driver from the alias; HostDatabase then owns a uniquely named Qt
 * connection and hands it to the driver for each operation. HostDriver supplies defaults that go
 * through Qt, while SqliteDriver works on the sqlite3 handle underneath. Wherever a connection is
 * closed, its local QSqlDatabase must go out of scope before the name is removed from Qt's
 * process-wide list.
 */
#include "host_database.h"

#include "calendar_date.h"
#include "host_drivers.h"
#include "report_error.h"
#include "sqlite_cursor.h"
#include "sqlite_open.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

namespace {

// Numbers the connection names, since Qt replaces an existing connection when its name is used
// again. Only uniqueness matters, so relaxed order is enough.
QAtomicInt connectionCounter;

CredentialPrompt &defaultPrompt()
{
    static CredentialPrompt prompt;
    return prompt;
}

} // namespace

QSqlDatabase SqliteDriver::connect(const AliasDefinition &alias, const QString &connectionName,
                                   const CredentialPrompt &) const
{
    const QString path = alias.pathSetting(QStringLiteral("database"));
    if (path.isEmpty())
        throw ReportError(QStringLiteral("Alias \"%1\" (%2): falta o caminho do banco de dados (database=).")
                                  .arg(alias.name, alias.file));
    // Never let the engine create an empty database where the file is missing.
    if (!QFileInfo(path).isFile())
        throw ReportError(QStringLiteral("Alias \"%1\": banco de dados \"%2\" não encontrado (definido em %3).")
                                  .arg(alias.name, path, alias.file));
    return openReadOnly(alias, path, connectionName);
}

QSqlDatabase SqliteDriver::openReadOnly(const AliasDefinition &alias, const QString &path,
                                        const QString &connectionName)
{
    return openSqliteReadOnly(path, connectionName, QStringLiteral("Alias \"%1\"").arg(alias.name));
}

// A connection without a handle counts as not stale, because sqliteSnapshotStale returns false for
// null; isAlive is what notices a closed one.
bool SqliteDriver::snapshotStale(const QSqlDatabase &db) const
{
    return sqliteSnapshotStale(sqliteHandle(db));
}

std::unique_ptr<ResultCursor> SqliteDriver::execute(const QSqlDatabase &db, const QString &sql,
                                                    const QueryParameters &parameters) const
{
    if (sqlite3 *handle = sqliteHandle(db))
        return executeWithSqlite(handle, sql, parameters);
    return HostDriver::execute(db, sql, parameters);
}

// SQLite keeps the pointer, not a copy of the function, so the handler must outlive its
// registration. A null or empty handler removes the callback.
void SqliteDriver::setProgressHandler(const QSqlDatabase &db, const std::function<bool()> *handler) const
{
    sqlite3 *connection = sqliteHandle(db);
    if (!connection)
        return;
    // The callback comes about every 20000 virtual machine instructions. The const_cast is there
    // because SQLite passes user data as a plain void pointer, which onProgress casts back to the
    // same type.
    if (handler && *handler)
        sqlite3_progress_handler(connection, 20000, &SqliteDriver::onProgress,
                                 const_cast<std::function<bool()> *>(handler));
    else
        sqlite3_progress_handler(connection, 0, nullptr, nullptr);
}

QString SqliteDriver::sqliteFile(const QSqlDatabase &db) const
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return {};
    const char *file = sqlite3_db_filename(handle, "main");
    return file ? QString::fromUtf8(file) : QString(); // empty for an in-memory database
}

// A nonzero result makes SQLite interrupt the running statement, so a handler that returns true
// stops the query.
int SqliteDriver::onProgress(void *handler)
{
    return (*static_cast<std::function<bool()> *>(handler))() ? 1 : 0;
}

std::unique_ptr<ResultCursor> HostDriver::execute(const QSqlDatabase &db, const QString &sql,
                                                 const QueryParameters &parameters) const
{
    return executeWithQt(db, sql, parameters);
}

// isOpen tells only what Qt believes, and a server may have dropped the connection since, so a
// small query is sent as well. On SQLite that query reads no table and says nothing about a
// changed file, which is why reconnectIfLost also asks snapshotStale.
bool HostDriver::isAlive(const QSqlDatabase &db) const
{
    if (!db.isOpen())
        return false;
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("SELECT 1"));
}

QVariant HostDriver::dateParameter(int day) const
{
    // A real date even for the empty editor's null date: Qt would bind an
    // invalid QDate as NULL and no row would qualify.
    return QVariant(CalendarDate::toQDate(day));
}

// Driver names are compared exactly, case included: "sqlite" matches, while "SQLite" would reach
// the error at the end. The password check comes first, so it also covers names that turn out to
// be unknown.
std::unique_ptr<HostDriver> HostDriver::forAlias(const AliasDefinition &alias)
{
    // The server drivers refuse it themselves, saying where their credentials go.
    if (alias.driver != QLatin1String("postgresql") && alias.driver != QLatin1String("odbc"))
        refuseStoredPassword(alias, QStringLiteral("Um banco de dados em arquivo não tem senha: quem pode lê-lo "
                                                   "é decidido pelas permissões do arquivo."));
    if (alias.driver == QLatin1String("sqlite"))
        return std::make_unique<SqliteDriver>();
    if (alias.driver == QLatin1String("postgresql"))
        return makePostgreSqlDriver();
    if (alias.driver == QLatin1String("odbc"))
        return makeOdbcDriver();
    if (alias.driver == QLatin1String("paradox"))
        return makeParadoxDriver();
    throw ReportError(QStringLiteral("Alias \"%1\" (%2): driver \"%3\" desconhecido.")
                              .arg(alias.name, alias.file, alias.driver));
}

HostFiles HostDatabase::files() const
{
    HostFiles files = HostFiles::forAlias(m_alias);
    for (const QString &file : m_driver->databaseFiles(connection()))
        files.addDatabaseFile(file);
    return files;
}

HostDatabase::HostDatabase(const QString &aliasName)
    : HostDatabase(AliasRegistry::find(aliasName))
{
}

HostDatabase::HostDatabase(const AliasDefinition &alias) : HostDatabase(alias, defaultPrompt()) {}

void HostDatabase::setCredentialPrompt(CredentialPrompt prompt)
{
    defaultPrompt() = std::move(prompt);
}

HostDatabase::HostDatabase(const AliasDefinition &alias, const CredentialPrompt &prompt)
    : m_alias(alias),
      m_driver(HostDriver::forAlias(alias)),
      m_connectionName(QStringLiteral("host-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      m_prompt(prompt)
{
    // The destructor does not run for an object whose constructor threw, so a name that connect
    // already registered is removed here. On success the returned handle can be dropped, as Qt
    // keeps the connection under its name.
    try {
        m_driver->connect(m_alias, m_connectionName, prompt);
    } catch (...) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

HostDatabase::~HostDatabase()
{
    {
        QSqlDatabase db = connection();
        if (db.isValid()) {
            // The engine may still hold the address of m_progressHandler, which is destroyed right
            // after this body, so the callback is removed while the connection is open.
            m_driver->setProgressHandler(db, nullptr);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool HostDatabase::snapshotStale() const
{
    return m_driver->snapshotStale(connection());
}

// Leaves a live, current connection alone; otherwise closes it and connects again under the same
// name, which must therefore be free first. If connecting fails, the name is removed again and the
// error goes to the caller.
void HostDatabase::reconnectIfLost()
{
    if (m_driver->isAlive(connection()) && !m_driver->snapshotStale(connection()))
        return;
    {
        QSqlDatabase db = connection();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    try {
        m_driver->connect(m_alias, m_connectionName, m_prompt);
    } catch (...) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
    // The callback belonged to the closed connection, so the new one has to be given it again.
    if (m_progressHandler)
        m_driver->setProgressHandler(connection(), &m_progressHandler);
}

void HostDatabase::setProgressHandler(std::function<bool()> handler)
{
    // Stored before it is registered, because the driver receives the member's address. An empty
    // function is passed on as null, which clears the callback.
    m_progressHandler = std::move(handler);
    m_driver->setProgressHandler(connection(), m_progressHandler ? &m_progressHandler : nullptr);
}
