#pragma once

#include "alias_registry.h"
#include "host_files.h"
#include "period_read.h"
#include "result_cursor.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class HostDatabase;
class ProgressSink;

// A user name and password typed by the user for a server that asked for one.
// Never logged, shown or stored. wipePassword() overwrites the characters
// this value holds when no other copy shares them, then empties it; copies
// made by Qt's drivers and the client libraries while they connect are
// theirs and beyond its reach.
struct Credentials {
    QString user;
    QString password;

    void wipePassword();
};

// Asks the user for credentials when the server wants a password that none of
// the engine's own sources gave. `user` is the name to offer, `failed` says a
// previous answer was refused. No value means the user cancelled.
using CredentialPrompt =
    std::function<std::optional<Credentials>(const AliasDefinition &alias, const QString &user, bool failed)>;

// What differs between the engines that can hold the host database. A
// driver knows its engine, not the report's tables.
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
    // While the cursor lives, `stop` may interrupt the statement; engines that
    // cannot interrupt one never ask it.
    virtual std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql,
                                                  const QueryParameters &parameters, StopCheck stop = {}) const;
    // The value bound for a date parameter (day number from 30/12/1899).
    virtual QVariant dateParameter(int day) const;
    // The columns of `table`'s primary key in key order, empty when it has
    // none. Names are the engine's own; a SQLite table without a declared
    // key answers its rowid, the order its rows were written in.
    virtual QStringList primaryKeyColumns(const QSqlDatabase &db, const QString &table) const;
    // Whether the connection still answers (a server may have dropped it)
    // and still shows the database as it is.
    virtual bool isAlive(const QSqlDatabase &db) const;
    // Reads one of the report's statements over a period into `into`, in
    // the statement's order; false, with nothing kept, when the sink asked
    // to stop. The sink keeps its events meanwhile and is told nothing else.
    // By default one statement through execute(); a driver may split the
    // period and merge, or bring a copy up to date first. Throws ReportError.
    virtual bool readPeriod(const QSqlDatabase &db, const PeriodQuery &query, PeriodRows &into,
                            ProgressSink *sink) const;
    // Runs `reads` (every read of one report on `database`) so that together
    // they see one state of the host database: a driver whose files another
    // program may change while they are read reads again on a fresh
    // connection. False when `reads` stopped. Throws ReportError.
    virtual bool readConsistently(HostDatabase &database, const std::function<bool()> &reads) const;
    // Database files on this machine that an alias of this driver names and
    // the engine reads (journals beside them are the caller's to add):
    // nothing a report saves may land on them.
    virtual QStringList readFiles(const AliasDefinition &alias) const
    {
        Q_UNUSED(alias);
        return {};
    }
    // Database files on this machine that the open connection reads, beyond
    // those its alias names (an ODBC data source over a SQLite file).
    virtual QStringList databaseFiles(const QSqlDatabase &) const { return {}; }
    // Notes on a table that do not stop a report (`--check` lists them).
    virtual QStringList tableNotes(const QSqlDatabase &, const QString &table) const
    {
        Q_UNUSED(table);
        return {};
    }

    // The driver for an alias's `driver` setting; throws ReportError.
    static std::unique_ptr<HostDriver> forAlias(const AliasDefinition &alias);
    // The driver of that name; none when no driver has it.
    static std::unique_ptr<HostDriver> named(const QString &driver);
};

// An open, read-only connection to the host database behind an alias.
class HostDatabase
{
public:
    // `prompt` asks for credentials when a server wants a password none of
    // its own sources gave: the window passes its login dialog, the batch
    // command none (the failure then says where the password goes).
    explicit HostDatabase(const QString &aliasName = DefaultAlias, CredentialPrompt prompt = {});
    explicit HostDatabase(const AliasDefinition &alias, CredentialPrompt prompt = {});
    ~HostDatabase();
    HostDatabase(const HostDatabase &) = delete;
    HostDatabase &operator=(const HostDatabase &) = delete;

    QSqlDatabase connection() const { return QSqlDatabase::database(m_connectionName, false); }
    const AliasDefinition &alias() const { return m_alias; }
    const HostDriver &driver() const { return *m_driver; }
    // The files that hold this host database: nothing may be saved over them.
    HostFiles files() const;

    // Runs every read of one report so that together they see one state of
    // the database (HostDriver::readConsistently); false when they stopped.
    bool readConsistently(const std::function<bool()> &reads) { return m_driver->readConsistently(*this, reads); }

    // Opens the connection again when the server has dropped it since it was
    // last used (a restart, an idle timeout), or when its view of the data
    // went stale (the driver's isAlive() says), so the next run starts over.
    // Throws ReportError when it cannot.
    void reconnectIfLost();
    // Opens the connection again whatever its state: a connection that read
    // while another program changed the file may hold on to what that
    // program removed. Throws ReportError when it cannot.
    void reconnect();

private:
    AliasDefinition m_alias;
    std::unique_ptr<HostDriver> m_driver;
    QString m_connectionName;
    CredentialPrompt m_prompt;
};
