#pragma once

#include "alias_registry.h"
#include "host_files.h"
#include "result_cursor.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// A user name and password typed by the user for a server that asked for one.
// Held in memory for the connection attempt only: never logged, shown or stored.
struct Credentials {
    QString user;
    QString password;
};

// Asks the user for credentials when the server wants a password that none of
// the engine's own sources gave. `user` is the name to offer, `failed` says a
// previous answer was refused. No value means the user cancelled.
using CredentialPrompt =
        std::function<std::optional<Credentials>(const AliasDefinition &alias, const QString &user, bool failed)>;

// What differs between the engines that can hold the host database.
class HostDriver
{
public:
    virtual ~HostDriver() = default;
    // Opens a read-only connection under the given name; throws ReportError.
    // `prompt` may be empty: then a missing password is a failure that says
    // where to supply it.
    virtual QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                                 const CredentialPrompt &prompt) const = 0;
    // Runs a statement and returns its rows, read forward; throws ReportError.
    virtual std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql,
                                                  const QueryParameters &parameters) const;
    // The value bound for a date parameter (day number from 30/12/1899).
    virtual QVariant dateParameter(int day) const;
    // ORDER BY terms that put a product's tax rows in the table's own order,
    // so the first row read for a product is its first row in index order.
    virtual QString taxRowOrder(const QSqlDatabase &db) const = 0;
    // Lets a long statement call back while it executes; the callback returns
    // true to interrupt it. Engines that cannot do this ignore it.
    // The handler outlives the statement; nullptr removes it.
    virtual void setProgressHandler(const QSqlDatabase &, const std::function<bool()> *) const {}
    // Whether the connection still answers; a server may have dropped it.
    virtual bool isAlive(const QSqlDatabase &db) const;
    // Whether what the connection reads may no longer be one consistent
    // state of the database (another program changed a file it trusted not
    // to change); the rows must then be read again on a new connection.
    virtual bool snapshotStale(const QSqlDatabase &db) const { Q_UNUSED(db); return false; }
    // A SQLite database file that further read-only connections may open side
    // by side with this one; empty when the database is not such a file.
    virtual QString sqliteFile(const QSqlDatabase &db) const { Q_UNUSED(db); return {}; }
    // Brings what `sql` reads up to date just before it runs, for engines that
    // hold a copy of the host database; throws ReportError.
    virtual void refresh(const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters) const
    {
        Q_UNUSED(db); Q_UNUSED(sql); Q_UNUSED(parameters);
    }
    // Database files on this machine that the open connection reads, beyond
    // those its alias names (an ODBC data source over a SQLite file).
    virtual QStringList databaseFiles(const QSqlDatabase &) const { return {}; }

    // The driver for an alias's `driver` setting; throws ReportError.
    static std::unique_ptr<HostDriver> forAlias(const AliasDefinition &alias);
};

// An open, read-only connection to the host database behind an alias.
class HostDatabase
{
public:
    explicit HostDatabase(const QString &aliasName = DefaultAlias);
    explicit HostDatabase(const AliasDefinition &alias);
    HostDatabase(const AliasDefinition &alias, const CredentialPrompt &prompt);

    // The prompt used by connections opened without one: the window sets its
    // login dialog here; the batch command sets none.
    static void setCredentialPrompt(CredentialPrompt prompt);
    ~HostDatabase();
    HostDatabase(const HostDatabase &) = delete;
    HostDatabase &operator=(const HostDatabase &) = delete;

    QSqlDatabase connection() const { return QSqlDatabase::database(m_connectionName, false); }
    const AliasDefinition &alias() const { return m_alias; }
    const HostDriver &driver() const { return *m_driver; }
    // The files that hold this host database: nothing may be saved over them.
    HostFiles files() const;

    void setProgressHandler(std::function<bool()> handler);
    bool snapshotStale() const;
    // Opens the connection again when the server has dropped it since it was
    // last used (a restart, an idle timeout), or when its view of the data
    // went stale, so the next run starts over.
    // Throws ReportError when it cannot.
    void reconnectIfLost();

private:
    AliasDefinition m_alias;
    std::unique_ptr<HostDriver> m_driver;
    QString m_connectionName;
    std::function<bool()> m_progressHandler;
    CredentialPrompt m_prompt;
};
