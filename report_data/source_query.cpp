#include "source_query.h"

#include "calendar_date.h"
#include "host_database.h"
#include "host_schema.h"
#include "progress_sink.h"
#include "period_split.h"
#include "report_error.h"
#include "sqlite_change_watch.h"
#include "sqlite_cursor.h"
#include "sqlite_open.h"

#include <QAtomicInt>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <cmath>

namespace {

// Lets the sink keep the window's events, and stop, while the engine works;
// `stopped` tells a failure caused by that stop from a real one.
struct StopWatch {
    ProgressSink *sink;
    bool stopped = false;
    explicit StopWatch(ProgressSink *s) : sink(s) {}
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;
    // What the statement asks while it runs; nothing without a sink.
    StopCheck check()
    {
        if (!sink)
            return {};
        return [this] {
            sink->processEvents();
            stopped = sink->stopRequested();
            return stopped;
        };
    }
};


// The statement's result columns, where each is kept in a stored row (a
// text slot for the four texts, a number slot, or the date).
struct SourceColumn {
    const char *name;
    int slot;
};
constexpr SourceColumn sourceColumns[] = {
    {"DT_EMISS", -1},
    {"CODIGO", 0},
    {"NOME", 1},
    {"QUANTIDADE", 0},
    {"TOTAL", 1},
    {"ALIQ_ICMS", 2},
    {"BASE_ICMS", 3},
    {"VALOR_ICMS", 4},
    {"ALIQ_PIS", 5},
    {"ALIQ_COFINS", 6},
    {"VALOR_PIS", 7},
    {"VALOR_COFINS", 8},
    {"CFOP", 2},
    {"NCM", 3},
};
enum SourceColumnIndex {
    DateColumn = 0, CodigoColumn = 1, NomeColumn = 2, FirstNumberColumn = 3, LastNumberColumn = 11,
    CfopColumn = 12, NcmColumn = 13,
};

constexpr int NameSlot = sourceColumns[NomeColumn].slot;

QString columnName(int column) { return QString::fromLatin1(sourceColumns[column].name); }

// The date of an ISO text "yyyy-mm-dd", a time part allowed after it. Qt's
// own reading also takes "2011/03/05" and "2011-3-5"; a host database whose
// dates are written so compares them wrongly in the period filter.
QDate isoDate(const QString &text)
{
    if (text.size() < 10 || (text.size() > 10 && text[10] != QLatin1Char(' ') && text[10] != QLatin1Char('T')))
        return {};
    for (int i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != QLatin1Char('-') : !text[i].isDigit() || text[i].unicode() > '9')
            return {};
    }
    return QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

void noteUnreadable(ReadWarnings &warnings, int column, bool purchases, const QString &text)
{
    const QString origin = HostSchema::origin(purchases ? Movement::Purchases : Movement::Sales, columnName(column));
    warnings.add(origin.section(QLatin1Char('.'), 0, 0), origin.section(QLatin1Char('.'), 1), text);
}

} // namespace

SourceQuery::RowReader::RowReader(const ResultCursor &cursor, TextPool &pool, bool purchases)
    : m_cursor(cursor),
      m_pool(pool),
      m_purchases(purchases)
{
    // Bind by column name, whatever case the engine gives the names in.
    static_assert(std::size(sourceColumns) == ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        m_index[c] = cursor.columnIndex(columnName(c));
        if (m_index[c] < 0)
            throw ReportError(QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.")
                                      .arg(columnName(c)));
    }
}

void SourceQuery::RowReader::read(Row &row, ReadWarnings &warnings)
{
    const int date = m_index[DateColumn];
    if (m_cursor.isNull(date)) {
        row.date = QDate();
    } else {
        const std::int32_t raw = m_cursor.text(date, m_pool);
        auto it = m_dates.constFind(raw);
        if (it == m_dates.constEnd())
            it = m_dates.insert(raw, isoDate(m_pool.at(raw)));
        if (!it->isValid()) // no date: a null date, so an empty month
            noteUnreadable(warnings, DateColumn, m_purchases, m_pool.at(raw));
        row.date = *it;
    }
    for (const int c : {CodigoColumn, NomeColumn, CfopColumn, NcmColumn})
        row.texts[sourceColumns[c].slot] = m_cursor.text(m_index[c], m_pool);
    for (int c = FirstNumberColumn; c <= LastNumberColumn; ++c) {
        const int i = m_index[c];
        double value = 0;
        if (m_cursor.isText(i)) {
            const QString &text = m_pool.at(m_cursor.text(i, m_pool));
            if (const auto number = numberFromText(text.toUtf8()))
                value = *number;
            else
                noteUnreadable(warnings, c, m_purchases, text);
        } else {
            value = m_cursor.number(i);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" não é um número finito (%3): "
                                                 "a soma passou do maior valor que o relatório pode guardar.")
                                          .arg(columnName(c), m_pool.at(row.texts[sourceColumns[CodigoColumn].slot]),
                                               QString::number(value)));
        }
        row.numbers[sourceColumns[c].slot] = value;
    }
}

QString SourceQuery::statement(Movement movement)
{
    return HostSchema::statement(movement);
}

SourceQuery::SourceQuery(HostDatabase &database) : m_database(database) {}

SourceQuery::Splitting SourceQuery::Splitting::machine()
{
    // A shorter period takes well under two seconds as one statement; split,
    // it gained nothing measurable while the other cores were busy and cost a
    // few percent more work (docs/performance.md).
    return {QThread::idealThreadCount(), 50000};
}

void SourceQuery::close()
{
    m_result.rows.clear();
    m_result.rows.shrink_to_fit();
    m_result.pool.clear();
    m_result.warnings.clear();
}

// Reads a cursor's rows into a part: one reader per statement, on the thread
// that steps it.
// Reads one cursor's rows into a part, each row through a RowReader, with the
// values the engine's sums could not read noted after the last row.
class SourceQuery::Reader
{
public:
    Reader(ResultCursor &cursor, Part &part, bool purchases)
        : m_cursor(cursor), m_part(part), m_rows(cursor, part.pool, purchases), m_purchases(purchases)
    {
    }

    // Reads every row; `keepGoing` is asked every 1024 rows, false ends early.
    bool readAll(const std::function<bool()> &keepGoing)
    {
        while (m_cursor.next()) {
            Row row;
            m_rows.read(row, m_part.warnings);
            m_part.rows.push_back(row);
            if ((m_part.rows.size() & 1023) == 0 && !keepGoing())
                return false;
        }
        ReadWarnings summed;
        m_cursor.takeEngineWarnings(summed);
        const Movement movement = m_purchases ? Movement::Purchases : Movement::Sales;
        summed.place(QLatin1String(HostSchema::items(movement).name),
                     HostSchema::summedColumns(movement) + QStringLiteral(" (somada)"));
        m_part.warnings.merge(summed);
        return true;
    }

private:
    ResultCursor &m_cursor;
    Part &m_part;
    RowReader m_rows;
    bool m_purchases;
};

QueryParameters SourceQuery::boundParameters(PeriodDate from, PeriodDate to) const
{
    // The engines take a day number; an empty date is the null date.
    const HostDriver &driver = m_database.driver();
    return {{QStringLiteral(":data1"), driver.dateParameter(CalendarDate::fromQDate(from.value_or(QDate())))},
            {QStringLiteral(":data2"), driver.dateParameter(CalendarDate::fromQDate(to.value_or(QDate())))}};
}

bool SourceQuery::open(Movement movement, PeriodDate from, PeriodDate to, ProgressSink *sink)
{
    close();
    m_movement = movement;
    m_sql = statement(movement);
    m_lastParts.clear();
    // No row count is known while the statement runs: say it is working.
    struct Busy {
        ProgressSink *sink;
        explicit Busy(ProgressSink *s) : sink(s) { if (sink) sink->setBusy(true); }
        ~Busy() { if (sink) sink->setBusy(false); }
    } busy(sink);

    const QueryParameters parameters = boundParameters(from, to);
    // A copy of the host data is brought up to date before the period is
    // measured and split, so every range reads the same copy.
    if (!refreshCopy(sink, parameters))
        return false;
    const QList<QueryParameters> ranges = splitPeriod(parameters);
    if (ranges.size() > 1) {
        const QString file = m_database.driver().sqliteFile(m_database.connection());
        switch (openSplit(sink, file, ranges)) {
        case SplitOutcome::Read:
            return true;
        case SplitOutcome::Stopped:
            return false;
        case SplitOutcome::Unsure:
            break;
        }
    }
    return openWhole(sink, parameters);
}

bool SourceQuery::refreshCopy(ProgressSink *sink, const QueryParameters &parameters)
{
    StopWatch watch(sink);
    try {
        m_database.driver().refresh(m_database.connection(), m_sql, parameters, watch.check());
    } catch (const ReportError &) {
        if (watch.stopped)
            return false;
        throw;
    }
    return true;
}

bool SourceQuery::openWhole(ProgressSink *sink, const QueryParameters &parameters)
{
    StopWatch watch(sink);

    QElapsedTimer timer;
    timer.start();
    try {
        const auto cursor = m_database.driver().execute(m_database.connection(), m_sql, parameters, watch.check());
        Reader reader(*cursor, m_result, m_movement == Movement::Purchases);
        const bool complete = reader.readAll([sink] {
            if (!sink)
                return true;
            sink->processEvents();
            return !sink->stopRequested();
        });
        if (!complete) {
            close();
            return false;
        }
    } catch (const ReportError &) {
        close();
        if (watch.stopped)
            return false;
        throw;
    }
    m_lastParts.push_back({rowCount(), timer.elapsed() / 1000.0});
    return true;
}

QList<QueryParameters> SourceQuery::splitPeriod(const QueryParameters &parameters) const
{
    // Both statements group by the day of the period, so day ranges split them.
    if (m_splitting.parts < 2)
        return {};
    sqlite3 *db = sqliteHandle(m_database.connection());
    if (!db || m_database.driver().sqliteFile(m_database.connection()).isEmpty())
        return {};
    QVariant from, to;
    for (const auto &p : parameters)
        (p.first == QLatin1String(":data1") ? from : to) = p.second;
    const HostSchema::Table &documents = HostSchema::documents(m_movement);
    const PeriodSplit split(db, QLatin1String(documents.name), QLatin1String(documents.dateColumn));
    QList<PeriodSplit::Range> ranges;
    try {
        ranges = split.ranges(from, to, m_splitting.parts, m_splitting.minimumDocuments);
    } catch (const ReportError &) {
        return {}; // the statement itself then fails with the engine's own message
    }
    QList<QueryParameters> result;
    for (const PeriodSplit::Range &range : ranges)
        result.append({{QStringLiteral(":data1"), range.from}, {QStringLiteral(":data2"), range.to}});
    return result;
}

namespace {

QAtomicInt partCounter;

// Runs the statement for one range on a connection of its own; `stop`, set
// by the window or by a failing part, interrupts it within a few thousand
// engine steps.
template<typename ReadRows>
void runPart(const QString &file, const QString &sql, const QueryParameters &parameters,
             const std::atomic<bool> &stop, ReadRows readRows)
{
    const QString name = QStringLiteral("host-part-%1").arg(partCounter.fetchAndAddRelaxed(1));
    struct Remove {
        QString name;
        ~Remove() { QSqlDatabase::removeDatabase(name); }
    } remove{name};
    // Opened as the main connection is: nothing created beside the file.
    QSqlDatabase db = openSqliteReadOnly(file, name, QStringLiteral("Consulta em partes"));
    {
        const auto cursor = executeWithSqlite(sqliteHandle(db), sql, parameters, [&stop] { return stop.load(); }, 5000);
        readRows(*cursor);
    }
    db.close();
}

} // namespace

SourceQuery::SplitOutcome SourceQuery::openSplit(ProgressSink *sink, const QString &file,
                                                 const QList<QueryParameters> &ranges)
{
    const QString &sql = m_sql;
    const bool purchases = m_movement == Movement::Purchases;
    // Each range reads on a connection of its own, so each has its own
    // snapshot: a commit by another program while they run could mix two
    // states of the books. The files' state taken before the first range and
    // after the last tells; such a read is taken again as one statement. A
    // range that failed meanwhile (a checkpoint under a connection that
    // trusted the file not to change reads torn pages, which SQLite calls a
    // damaged database) is read again the same way: the books are not damaged.
    const SqliteChangeWatch watch(file);
    const size_t count = size_t(ranges.size());
    std::vector<Part> parts(count);
    std::vector<double> seconds(count, 0);
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = count;
    QString failure; // the first part's failure; the parts it interrupts fail after it
    bool failed = false;
    bool stopRequested = false;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                QElapsedTimer timer;
                timer.start();
                auto fail = [&](const QString &message) {
                    const std::lock_guard lock(mutex);
                    if (!failed && !stop) {
                        failed = true;
                        failure = message;
                    }
                    stop = true;
                };
                try {
                    runPart(file, sql, ranges[qsizetype(i)], stop, [&](ResultCursor &cursor) {
                        Reader(cursor, parts[i], purchases).readAll([&stop] { return !stop; });
                    });
                } catch (const ReportError &e) {
                    fail(e.message());
                } catch (const std::exception &e) {
                    fail(QString::fromLocal8Bit(e.what()));
                }
                seconds[i] = timer.elapsed() / 1000.0;
                const std::lock_guard lock(mutex);
                --running;
                finished.notify_all();
            });
        }
        // The window keeps its events while the parts run, and can stop them.
        std::unique_lock lock(mutex);
        while (running > 0) {
            if (sink) {
                lock.unlock();
                sink->processEvents();
                if (sink->stopRequested() && !stopRequested) {
                    stopRequested = true;
                    const std::lock_guard stopping(mutex);
                    stop = true;
                }
                lock.lock();
            }
            finished.wait_for(lock, std::chrono::milliseconds(20), [&running] { return running == 0; });
        }
    }
    if (stopRequested)
        return SplitOutcome::Stopped;
    if (watch.changed())
        return SplitOutcome::Unsure;
    if (failed)
        throw ReportError(failure);
    for (size_t i = 0; i < count; ++i)
        m_lastParts.push_back({int(parts[i].rows.size()), seconds[i]});
    if (!merge(parts)) {
        m_lastParts.clear();
        return SplitOutcome::Unsure;
    }
    return SplitOutcome::Read;
}

bool SourceQuery::merge(std::vector<Part> &parts)
{
    // One pool for all parts.
    std::vector<std::vector<std::int32_t>> pooled(parts.size());
    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        for (std::int32_t t = 0; t < parts[i].pool.size(); ++t)
            pooled[i].push_back(m_result.pool.intern(parts[i].pool.at(t)));
        total += parts[i].rows.size();
    }

    // Each name's rank in the engine's BINARY order: its UTF-8 bytes compared.
    std::vector<std::int32_t> rank(size_t(m_result.pool.size()), -1);
    std::vector<std::pair<QByteArray, std::int32_t>> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        for (const Row &row : parts[i].rows) {
            const std::int32_t name = pooled[i][size_t(row.texts[NameSlot])];
            if (rank[size_t(name)] < 0) {
                rank[size_t(name)] = 0;
                names.emplace_back(m_result.pool.at(name).toUtf8(), name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    for (size_t r = 0; r < names.size(); ++r)
        rank[size_t(names[r].second)] = std::int32_t(r);
    auto rankOf = [&](size_t part, size_t row) {
        return rank[size_t(pooled[part][size_t(parts[part].rows[row].texts[NameSlot])])];
    };

    // Each part must already be in that order; if the engine ordered otherwise
    // the merge would not give its order.
    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t r = 1; r < parts[i].rows.size(); ++r) {
            if (rankOf(i, r) < rankOf(i, r - 1)) {
                close();
                return false;
            }
        }
    }

    // Equal names: the earlier range first. Each part gives its memory back
    // as it is taken, so the rows are not held twice.
    auto headRank = [&](size_t part) {
        return rank[size_t(pooled[part][size_t(parts[part].rows.front().texts[NameSlot])])];
    };
    for (size_t n = 0; n < total; ++n) {
        size_t best = parts.size();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].rows.empty() && (best == parts.size() || headRank(i) < headRank(best)))
                best = i;
        }
        Row row = parts[best].rows.front();
        parts[best].rows.pop_front();
        for (std::int32_t &text : row.texts)
            text = pooled[best][size_t(text)];
        m_result.rows.push_back(row);
    }
    // Warnings in range order, as one statement would have met the values.
    for (const Part &part : parts)
        m_result.warnings.merge(part.warnings);
    return true;
}

SourceRow SourceQuery::row(int index) const
{
    const Row &r = m_result.rows[size_t(index)];
    const TextPool &pool = m_result.pool;
    return {r.date, pool.at(r.texts[0]), pool.at(r.texts[1]), pool.at(r.texts[2]), pool.at(r.texts[3]),
            r.numbers[0], r.numbers[1], r.numbers[2], r.numbers[3], r.numbers[4], r.numbers[5], r.numbers[6],
            r.numbers[7], r.numbers[8]};
}
