#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

class ReportError;
struct sqlite3;

// Another program kept changing the database through every read: the books
// are not damaged, and a new read will do. `context` starts the message,
// `detail` (what changed) ends it in parentheses when given.
ReportError changedWhileRead(const QString &context, const QString &detail = {});

// Opens a SQLite host database file read only under Qt's QSQLITE driver,
// creating nothing beside it and changing none of its bytes; throws
// ReportError with a message that names the file and says what is wrong.
// `label` starts every message (the alias, for instance).
QSqlDatabase openSqliteReadOnly(const QString &path, const QString &connectionName, const QString &label);

// Whether a connection opened by openSqliteReadOnly may no longer show the
// database as it is: it read a WAL database without the write-ahead log, and
// since then the file changed or another program began a log; or it read one
// with its log, and another program since removed or replaced the log files. Rows read
// through such a connection must be read again on a new one.
bool sqliteSnapshotStale(sqlite3 *db);

// What a commit, a checkpoint, or a log that comes or goes changes in a
// SQLite database file and the files beside it, read without opening it as
// a database: two equal states taken around reads on any connections say
// that no other program changed the database between them. Without a log,
// the file's times are taken once older than the clock's tick, so that a
// later checkpoint shows (this may wait a fraction of a second after one).
QByteArray sqliteFileState(const QString &path);

// Which write-ahead log and index files are beside the database; a
// connection that read while they were replaced may hold on to the removed
// ones, and must be opened again.
QByteArray sqliteLogFiles(const QString &path);
