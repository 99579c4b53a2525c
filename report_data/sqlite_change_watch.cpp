/*
 * Compares the file state recorded at construction with a fresh one on each changed() call; the
 * recorded state is not updated.
 */
#include "sqlite_change_watch.h"

#include "sqlite_open.h"

SqliteChangeWatch::SqliteChangeWatch(const QString &path)
    : m_path(path), m_state(sqliteFileState(path))
{
}

bool SqliteChangeWatch::changed() const
{
    return sqliteFileState(m_path) != m_state;
}

