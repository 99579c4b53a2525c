#pragma once

#include <QString>

#include <memory>

class HostDriver;
class QSqlDatabase;
struct AliasDefinition;

// The engines behind `driver=postgresql` and `driver=odbc`.
std::unique_ptr<HostDriver> makePostgreSqlDriver();
std::unique_ptr<HostDriver> makeOdbcDriver();

// Throws ReportError when the alias section holds a password: credentials
// belong to the engine's own configuration, which `whereCredentialsGo` names.
void refuseStoredPassword(const AliasDefinition &alias, const QString &whereCredentialsGo);

// ORDER BY terms for the tax table on a server, where rows have no stable
// order of their own: the product, then the table's primary key when it has
// one, else the state (UF). PostgreSQL's catalog is read directly.
QString serverTaxRowOrder(const QSqlDatabase &db, bool postgresql);
