#pragma once

#include "result_cursor.h"
#include "source_rows.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class ProgressSink;

// One of the report's statements over a period, as a driver is asked to
// read it. The driver chooses how: one statement, or (a SQLite file) day
// ranges side by side merged back into the statement's order.
struct PeriodQuery {
    // Running one statement as consecutive day ranges side by side, one
    // connection and thread each, where the driver can.
    struct Splitting {
        int parts;                  // at most this many ranges; below 2, one statement
        int minimumDocuments;       // a shorter period runs as one statement
        static Splitting machine(); // one range per core, long periods only
    };

    QString sql;       // :data1 and :data2 are the period's first and last day
    QVariant from, to; // their values, as the driver binds dates
    // The table and date column the period applies to: ranges are cut by them.
    QString dateTable, dateColumn;
    bool purchases = false; // which statement, to say where an unreadable value came from
    Splitting splitting = Splitting::machine();

    QueryParameters parameters() const;
};

// What a driver read for a period: the rows in statement order, and how
// each statement run went (one entry per range; one when not split).
struct PeriodRows {
    struct Part {
        int rows;
        double seconds;
    };
    SourceRows rows;
    std::vector<Part> parts;

    void clear();
};

// Lets the sink keep the window's events, and stop, while the engine works;
// `stopped` tells a failure caused by that stop from a real one.
class StopWatch
{
public:
    explicit StopWatch(ProgressSink *sink) : m_sink(sink) {}
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;

    // What the statement asks while it runs; nothing without a sink.
    StopCheck check();
    bool stopped() const { return m_stopped; }

private:
    ProgressSink *m_sink;
    bool m_stopped = false;
};

// Reads the period as one statement, run by `execute` with the stop check
// it is handed; false, with nothing kept, when the sink asked to stop.
// Throws ReportError.
using PeriodExecution = std::function<std::unique_ptr<ResultCursor>(const QueryParameters &, StopCheck)>;
bool readAsOneStatement(const PeriodExecution &execute, const PeriodQuery &query, PeriodRows &into, ProgressSink *sink);
