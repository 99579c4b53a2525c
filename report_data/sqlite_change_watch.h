#pragma once

#include <QByteArray>
#include <QString>

// Tells whether another program committed to a SQLite host database, or
// checkpointed or removed its log, between two moments. A connection's own
// PRAGMA data_version cannot: inside a transaction it does not move, and a
// connection that still maps an index file another program has removed sees
// no change at all (while it reads the file that program checkpointed into).
// Reads that ran on any connections between construction and changed() saw
// one state of the database when it answers false.
class SqliteChangeWatch
{
public:
    explicit SqliteChangeWatch(const QString &path);

    // True when the database or its log may have changed since construction.
    bool changed() const;

private:
    QString m_path;
    QByteArray m_state;
};
