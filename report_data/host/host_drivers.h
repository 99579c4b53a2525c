#pragma once

#include "host_database.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSqlDatabase;
class QSqlError;
struct AliasDefinition;

// `driver=sqlite`: a database file, opened read only.
class SqliteDriver : public HostDriver
{
public:
    QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                         const CredentialPrompt &prompt) const override;
    bool isAlive(const QSqlDatabase &db) const override;
    QStringList primaryKeyColumns(const QSqlDatabase &db, const QString &table) const override;
    std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters,
                                          StopCheck stop = {}) const override;
    // A long period runs as day ranges side by side, each on a connection
    // and thread of its own, merged back into the statement's order; when
    // another program changed the file meanwhile, as one statement instead.
    bool readPeriod(const QSqlDatabase &db, const PeriodQuery &query, PeriodRows &into,
                    ProgressSink *sink) const override;
    // Reads again, on a fresh connection, what saw another program change
    // the file; after three such reads fails saying so.
    bool readConsistently(HostDatabase &database, const std::function<bool()> &reads) const override;
    QStringList readFiles(const AliasDefinition &alias) const override;

protected:
    // Qt's SQLite connection to `path`, read only; throws ReportError.
    static QSqlDatabase openReadOnly(const AliasDefinition &alias, const QString &path, const QString &connectionName);
    // Whether other programs may write the file while it is read, which the
    // reads then watch for (a wait for the file's clock to tick included).
    virtual bool othersMayWrite() const { return true; }
};

// The engines behind each `driver=` setting.
std::unique_ptr<HostDriver> makeSqliteDriver();
std::unique_ptr<HostDriver> makePostgreSqlDriver();
std::unique_ptr<HostDriver> makeOdbcDriver();
std::unique_ptr<HostDriver> makeParadoxDriver();

// Throws ReportError when the alias section holds a password: credentials
// belong to the engine's own configuration, which `whereCredentialsGo` names.
void refuseStoredPassword(const AliasDefinition &alias, const QString &whereCredentialsGo);

// A primary key's columns read from PostgreSQL's own catalog, for the table
// the name finds through the search path; empty when it has none. Throws
// ReportError when the catalog cannot be read: the tax table's order, and so
// which of a product's tax rows counts, hangs on it.
QStringList postgreSqlPrimaryKey(const QSqlDatabase &db, const QString &table);

// A primary key's columns in key order as SQLite's catalog gives them, empty
// when the table has none; throws ReportError when the catalog cannot be read.
QStringList sqlitePrimaryKey(const QSqlDatabase &db, const QString &table);

// The message for a catalog query about `table` that failed.
QString catalogFailure(const QString &table, const QSqlError &error);
