#pragma once

#include "result_cursor.h"
#include "source_rows.h"

#include <QList>
#include <QString>

#include <vector>

class ProgressSink;

// One statement run as consecutive day ranges side by side on a SQLite file,
// each range on a read-only connection and thread of its own. Each range
// has its own snapshot: whether the ranges together saw one state of the
// books is for the caller to tell.
struct SqliteRangeRead {
    std::vector<SourceRows> parts; // one per range, in range order
    std::vector<double> seconds;   // how long each range took
    bool stopped = false;          // the sink asked to stop
    bool failed = false;
    QString failure; // the first range's failure; the ranges it interrupted fail after it

    // Runs `sql` for each range of parameters; the sink keeps its events
    // meanwhile, and may stop every range. Throws nothing of the ranges' own.
    static SqliteRangeRead run(const QString &file, const QString &sql, const QList<QueryParameters> &ranges,
                               bool purchases, ProgressSink *sink);
};
