/*
 * Records the log files' identity and the database's state at construction, and compares fresh
 * readings with them on each call.
 */
#include "sqlite_read_check.h"

#include "sqlite_open.h"

SqliteReadCheck::SqliteReadCheck(sqlite3 *db, const QString &path)
    : m_db(db), m_path(path), m_logs(sqliteLogFiles(path)), m_state(sqliteFileState(path))
{}

bool SqliteReadCheck::connectionStale() const { return sqliteSnapshotStale(m_db) || sqliteLogFiles(m_path) != m_logs; }

bool SqliteReadCheck::fileChanged() const { return sqliteFileState(m_path) != m_state; }
