#include "source_query.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "period_split.h"
#include "report_error.h"
#include "sqlite_cursor.h"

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
#include <thread>

namespace {

constexpr const char *columnNames[SourceQuery::ColumnCount] = {
    "DT_EMISS", "CODIGO", "NOME", "QUANTIDADE", "TOTAL", "ALIQ_ICMS", "BASE_ICMS",
    "VALOR_ICMS", "ALIQ_PIS", "ALIQ_COFINS", "VALOR_PIS", "VALOR_COFINS", "CFOP", "NCM",
};

// Where each column lives in a stored row: text slot or number slot.
int textSlot(SourceQuery::Column c)
{
    switch (c) {
    case SourceQuery::DT_EMISS: return 0;
    case SourceQuery::CODIGO: return 1;
    case SourceQuery::NOME: return 2;
    case SourceQuery::CFOP: return 3;
    case SourceQuery::NCM: return 4;
    default: return -1;
    }
}

int numberSlot(SourceQuery::Column c)
{
    return (c >= SourceQuery::QUANTIDADE && c <= SourceQuery::VALOR_COFINS) ? c - SourceQuery::QUANTIDADE : -1;
}

} // namespace

QString SourceQuery::columnName(Column column) { return QString::fromLatin1(columnNames[column]); }
bool SourceQuery::isText(Column column) { return textSlot(column) >= 0; }

QStringList SourceQuery::salesStatement()
{
    return {
        QStringLiteral("select"),
        QStringLiteral("VD.CFOP,VD.DT_EMISS,AP.CODIGO, AP.NOME, AP.NCM,SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,"),
        QStringLiteral("VI.PERC_ICMS AS ALIQ_ICMS, SUM(VI.BASE_ICMS) AS BASE_ICMS,SUM(VI.VL_ICMS) AS VALOR_ICMS,"),
        QStringLiteral("AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,"),
        QStringLiteral("(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS"),
        QStringLiteral("from"),
        QStringLiteral("VENDITEM VI,"),
        QStringLiteral("VENDDEVO VD,"),
        QStringLiteral("ACADPROD AP"),
        QStringLiteral("where"),
        QStringLiteral("VI.CONTROLE = VD.CONTROLE and"),
        QStringLiteral("VI.EDITA IS NULL and"),
        QStringLiteral("VD.OBSERV1 IS NULL"),
        QStringLiteral("and VD.DT_EMISS >=:data1 AND VD.DT_EMISS<=:data2"),
        QStringLiteral("and VI.COD_PRODUTO = AP.CODIGO"),
        QStringLiteral("group by VD.CFOP,VD.DT_EMISS, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS"),
        QStringLiteral("ORDER BY NOME"),
    };
}

QStringList SourceQuery::purchasesStatement()
{
    const QStringList sales = salesStatement();
    return {
        sales[0],
        QStringLiteral("LC.CFOP,LC.DT_ENTRA AS DT_EMISS,AP.CODIGO, AP.NOME,AP.NCM, SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,"),
        QStringLiteral("CI.PERC_ICMS AS ALIQ_ICMS, SUM(CI.VL_TOTAL) AS BASE_ICMS,SUM(CI.VL_ICMS) AS VALOR_ICMS,"),
        sales[3],
        sales[4],
        sales[5],
        QStringLiteral("COMPITEM CI,"),
        QStringLiteral("LCOMPRAS LC,"),
        sales[8],
        sales[9],
        QStringLiteral("CI.NRO_NOTA = LC.NRO_NOTA and"),
        QStringLiteral("CI.SER_NOTA = LC.SER_NOTA and"),
        QStringLiteral("CI.COD_FORNEC = LC.COD_FORNEC"),
        QStringLiteral("and LC.DT_ENTRA >=:data1 AND LC.DT_ENTRA<=:data2"),
        QStringLiteral("and CI.COD_PRODUTO = AP.CODIGO"),
        QStringLiteral("group by LC.CFOP,LC.DT_ENTRA, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS"),
        sales[16],
    };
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
    m_open = false;
    m_result.rows.clear();
    m_result.rows.shrink_to_fit();
    m_result.pool.clear();
    m_current = 0;
}

void SourceQuery::setStatement(const QStringList &lines)
{
    close();
    m_lines = lines;
    m_parameters.clear();
}

void SourceQuery::bindDate(const QString &name, int day)
{
    m_parameters.insert(name, day);
}

// Reads a cursor's rows into a part: one reader per statement, on the thread
// that steps it.
class SourceQuery::Reader
{
public:
    Reader(ResultCursor &cursor, Part &part) : m_cursor(cursor), m_part(part)
    {
        // Bind by column name, whatever case the engine gives the names in.
        for (int c = 0; c < ColumnCount; ++c) {
            m_index[c] = cursor.columnIndex(columnName(Column(c)));
            if (m_index[c] < 0)
                throw ReportError(QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.")
                                          .arg(columnName(Column(c))));
        }
        m_empty = m_part.pool.intern(QString());
    }

    // Reads every row; `keepGoing` is asked every 1024 rows, false ends early.
    bool readAll(const std::function<bool()> &keepGoing)
    {
        while (m_cursor.next()) {
            readRow();
            if ((m_part.rows.size() & 1023) == 0 && !keepGoing())
                return false;
        }
        return true;
    }

private:
    void readRow()
    {
        TextPool &pool = m_part.pool;
        Row row;
        if (m_cursor.isNull(m_index[DT_EMISS])) {
            row.texts[0] = m_empty;
        } else {
            const std::int32_t raw = m_cursor.text(m_index[DT_EMISS], pool);
            auto it = m_dateTexts.constFind(raw);
            if (it == m_dateTexts.constEnd()) {
                const QString iso = pool.at(raw);
                const QDate d = QDate::fromString(iso.left(10), Qt::ISODate);
                // A value that is no date is shown as the engine gave it.
                it = m_dateTexts.insert(raw, d.isValid() ? pool.intern(m_locale.toString(d, m_dateFormat)) : raw);
            }
            row.texts[0] = it.value();
        }
        row.texts[1] = m_cursor.text(m_index[CODIGO], pool);
        row.texts[2] = m_cursor.text(m_index[NOME], pool);
        row.texts[3] = m_cursor.text(m_index[CFOP], pool);
        row.texts[4] = m_cursor.text(m_index[NCM], pool);
        for (int c = QUANTIDADE; c <= VALOR_COFINS; ++c)
            row.numbers[c - QUANTIDADE] = m_cursor.number(m_index[c]);
        m_part.rows.push_back(row);
    }

    ResultCursor &m_cursor;
    Part &m_part;
    int m_index[ColumnCount];
    const QLocale m_locale;
    const QString m_dateFormat = DisplayFormat::shortDateFormat(m_locale);
    QHash<std::int32_t, std::int32_t> m_dateTexts; // engine's date text -> display text
    std::int32_t m_empty;
};

QueryParameters SourceQuery::boundParameters() const
{
    QueryParameters parameters;
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        parameters.append({QLatin1Char(':') + it.key(), m_database.driver().dateParameter(it.value())});
    return parameters;
}

bool SourceQuery::open(ProgressSink *sink)
{
    close();
    m_lastParts.clear();
    // No row count is known while the statement runs: say it is working.
    struct Busy {
        ProgressSink *sink;
        explicit Busy(ProgressSink *s) : sink(s) { if (sink) sink->setBusy(true); }
        ~Busy() { if (sink) sink->setBusy(false); }
    } busy(sink);

    const QueryParameters parameters = boundParameters();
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
    bool stopped = false;
    if (sink) {
        m_database.setProgressHandler([sink, &stopped] {
            sink->processEvents();
            stopped = sink->stopRequested();
            return stopped;
        });
    }
    struct HandlerReset {
        HostDatabase &db;
        bool active;
        ~HandlerReset() { if (active) db.setProgressHandler({}); }
    } reset{m_database, sink != nullptr};
    try {
        m_database.driver().refresh(m_database.connection(), m_lines.join(QLatin1Char('\n')), parameters);
    } catch (const ReportError &) {
        if (stopped)
            return false;
        throw;
    }
    return true;
}

bool SourceQuery::openWhole(ProgressSink *sink, const QueryParameters &parameters)
{
    bool stopped = false;
    if (sink) {
        m_database.setProgressHandler([sink, &stopped] {
            sink->processEvents();
            stopped = sink->stopRequested();
            return stopped;
        });
    }
    struct HandlerReset {
        HostDatabase &db;
        bool active;
        ~HandlerReset() { if (active) db.setProgressHandler({}); }
    } reset{m_database, sink != nullptr};

    QElapsedTimer timer;
    timer.start();
    try {
        const auto cursor = m_database.driver().execute(m_database.connection(),
                                                        m_lines.join(QLatin1Char('\n')), parameters);
        Reader reader(*cursor, m_result);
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
        if (stopped)
            return false;
        throw;
    }
    m_lastParts.push_back({recordCount(), timer.elapsed() / 1000.0});
    m_open = true;
    m_current = 0;
    return true;
}

QList<QueryParameters> SourceQuery::splitPeriod(const QueryParameters &parameters) const
{
    // Only the two fixed statements are known to group by the day of the period.
    const bool sales = m_lines == salesStatement();
    if (m_splitting.parts < 2 || (!sales && m_lines != purchasesStatement()) || m_parameters.size() != 2
        || !m_parameters.contains(QStringLiteral("data1")) || !m_parameters.contains(QStringLiteral("data2")))
        return {};
    sqlite3 *db = sqliteHandle(m_database.connection());
    if (!db || m_database.driver().sqliteFile(m_database.connection()).isEmpty())
        return {};
    QVariant from, to;
    for (const auto &p : parameters)
        (p.first == QLatin1String(":data1") ? from : to) = p.second;
    const PeriodSplit split(db, sales ? QStringLiteral("VENDDEVO") : QStringLiteral("LCOMPRAS"),
                            sales ? QStringLiteral("DT_EMISS") : QStringLiteral("DT_ENTRA"));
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
    QSqlDatabase db = openSqliteFile(file, name);
    if (!db.isOpen())
        throw ReportError(QStringLiteral("Não foi possível abrir \"%1\": %2").arg(file, db.lastError().text()));
    sqlite3 *handle = sqliteHandle(db);
    sqlite3_progress_handler(
            handle, 5000, [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(&stop));
    {
        const auto cursor = executeWithSqlite(handle, sql, parameters);
        readRows(*cursor);
    }
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    db.close();
}

} // namespace

SourceQuery::SplitOutcome SourceQuery::openSplit(ProgressSink *sink, const QString &file,
                                                 const QList<QueryParameters> &ranges)
{
    const QString sql = m_lines.join(QLatin1Char('\n'));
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
                        Reader(cursor, parts[i]).readAll([&stop] { return !stop; });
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
    if (failed)
        throw ReportError(failure);
    if (stopRequested)
        return SplitOutcome::Stopped;
    for (size_t i = 0; i < count; ++i)
        m_lastParts.push_back({int(parts[i].rows.size()), seconds[i]});
    if (!merge(parts)) {
        m_lastParts.clear();
        return SplitOutcome::Unsure;
    }
    m_open = true;
    m_current = 0;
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
            const std::int32_t name = pooled[i][size_t(row.texts[2])];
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
        return rank[size_t(pooled[part][size_t(parts[part].rows[row].texts[2])])];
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
        return rank[size_t(pooled[part][size_t(parts[part].rows.front().texts[2])])];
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
    return true;
}

QString SourceQuery::text(Column column) const
{
    const int slot = textSlot(column);
    if (slot >= 0)
        return m_result.pool.at(m_result.rows[m_current].texts[slot]);
    return DisplayFormat::generalFloat(number(column));
}

double SourceQuery::number(Column column) const
{
    const int slot = numberSlot(column);
    if (slot >= 0)
        return m_result.rows[m_current].numbers[slot];
    return m_result.pool.at(m_result.rows[m_current].texts[textSlot(column)]).toDouble();
}
