#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// Tells whether reads of a SQLite host database, begun after construction,
// saw one state of it while another program may write to it. A
// connection's own PRAGMA data_version cannot: inside a transaction it does
// not move, and a connection that still maps an index file another program
// has removed sees no change at all (while it reads the file that program
// checkpointed into).
class SqliteReadCheck
{
public:
    // `db` is the connection the reads go through; `path` its database file.
    SqliteReadCheck(sqlite3 *db, const QString &path);

    // Whether the connection may no longer show the database as it is: it
    // trusted the file not to change and it did, or the log files it read
    // were removed or replaced. One statement on it otherwise reads one
    // state, whatever other programs commit meanwhile.
    bool connectionStale() const;
    // Whether another program committed, checkpointed, or made or removed a
    // log since construction. Reads on several connections (each with a
    // snapshot of its own), or a read that failed, are only sure to have
    // seen one state when this is false.
    bool fileChanged() const;

private:
    sqlite3 *m_db;
    QString m_path;
    QByteArray m_logs;
    QByteArray m_state;
};
