#pragma once

#include "result_cursor.h"

#include <memory>

typedef struct pg_conn PGconn;
class QSqlDatabase;

// The connection under Qt's PostgreSQL driver, or nullptr.
PGconn *libpqHandle(const QSqlDatabase &db);

// Runs the statement with libpq's asynchronous calls on Qt's connection and
// streams the rows one by one: while the server works, `stop` is asked and,
// when it answers true, the statement is cancelled. Named parameters are
// sent as values of the statement ($1, $2).
std::unique_ptr<ResultCursor> executeWithLibpq(PGconn *conn, const QString &sql, const QueryParameters &parameters,
                                               StopCheck stop = {});
