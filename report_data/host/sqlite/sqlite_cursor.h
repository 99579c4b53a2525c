#pragma once

#include "result_cursor.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

struct sqlite3;

// The connection under Qt's SQLite driver, or nullptr.
sqlite3 *sqliteHandle(const QSqlDatabase &db);

// Steps the statement with SQLite's own API on Qt's connection: the report
// reads hundreds of thousands of rows, and Qt's per-value conversions would
// cost as much as the query. Parameters are bound as Qt would bind them.
// While the cursor lives, `stop` is asked every `stepsBetweenChecks` engine
// steps and interrupts the statement when it answers true.
std::unique_ptr<ResultCursor> executeWithSqlite(sqlite3 *db, const QString &sql, const QueryParameters &parameters,
                                                StopCheck stop = {}, int stepsBetweenChecks = 20000);
