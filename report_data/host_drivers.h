#pragma once

#include "host_database.h"

#include <QString>

#include <memory>

class QSqlDatabase;
struct AliasDefinition;

// `driver=sqlite`: a database file, opened read only.
class SqliteDriver : public HostDriver
{
public:
    QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                         const CredentialPrompt &prompt) const override;
    // A file does not go away between runs the way a server connection can.
    bool isAlive(const QSqlDatabase &db) const override { return db.isOpen(); }
    bool snapshotStale(const QSqlDatabase &db) const override;
    QString taxRowOrder(const QSqlDatabase &) const override { return QStringLiteral("rowid"); }
    QString sqliteFile(const QSqlDatabase &db) const override;
    std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql,
                                          const QueryParameters &parameters) const override;
    void setProgressHandler(const QSqlDatabase &db, const std::function<bool()> *handler) const override;

protected:
    // Qt's SQLite connection to `path`, read only; throws ReportError.
    static QSqlDatabase openReadOnly(const AliasDefinition &alias, const QString &path,
                                     const QString &connectionName);

private:
    static int onProgress(void *handler);
};

// The engines behind `driver=postgresql`, `driver=odbc` and `driver=paradox`.
std::unique_ptr<HostDriver> makePostgreSqlDriver();
std::unique_ptr<HostDriver> makeOdbcDriver();
std::unique_ptr<HostDriver> makeParadoxDriver();

// Throws ReportError when the alias section holds a password: credentials
// belong to the engine's own configuration, which `whereCredentialsGo` names.
void refuseStoredPassword(const AliasDefinition &alias, const QString &whereCredentialsGo);

// ORDER BY terms for the tax table on a server, where rows have no stable
// order of their own: the product, then the table's primary key when it has
// one, else the state (UF). PostgreSQL's catalog is read directly.
QString serverTaxRowOrder(const QSqlDatabase &db, bool postgresql);
