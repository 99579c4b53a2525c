#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

// Opens a SQLite host database file read only under Qt's QSQLITE driver,
// creating nothing beside it and changing none of its bytes; throws
// ReportError with a message that names the file and says what is wrong.
// `label` starts every message (the alias, for instance).
QSqlDatabase openSqliteReadOnly(const QString &path, const QString &connectionName, const QString &label);

// Whether a connection opened by openSqliteReadOnly may no longer show the
// database as it is: it read a WAL database without the write-ahead log, and
// since then the file changed or another program began a log. Rows read
// through such a connection must be read again on a new one.
bool sqliteSnapshotStale(sqlite3 *db);
