#include "source_query.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "period_split.h"
#include "report_error.h"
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

// Where a result column's value comes from, to tell the user.
struct Origin {
    const char *sales;
    const char *purchases;
};
constexpr Origin origins[SourceQuery::ColumnCount] = {
    {"VENDDEVO.DT_EMISS", "LCOMPRAS.DT_ENTRA"}, {"ACADPROD.CODIGO", "ACADPROD.CODIGO"},
    {"ACADPROD.NOME", "ACADPROD.NOME"},         {"VENDITEM.QUANTIDADE", "COMPITEM.QUANTIDADE"},
    {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"}, {"VENDITEM.PERC_ICMS", "COMPITEM.PERC_ICMS"},
    {"VENDITEM.BASE_ICMS", "COMPITEM.VL_TOTAL"}, {"VENDITEM.VL_ICMS", "COMPITEM.VL_ICMS"},
    {"ACADPROD.PERC_PIS", "ACADPROD.PERC_PIS"}, {"ACADPROD.PERC_COFINS", "ACADPROD.PERC_COFINS"},
    {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"}, {"VENDITEM.VL_TOTAL", "COMPITEM.VL_TOTAL"},
    {"VENDDEVO.CFOP", "LCOMPRAS.CFOP"},         {"ACADPROD.NCM", "ACADPROD.NCM"},
};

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

void noteUnreadable(ReadWarnings &warnings, SourceQuery::Column column, bool purchases, const QString &text)
{
    const QString origin = QString::fromLatin1(purchases ? origins[column].purchases : origins[column].sales);
    warnings.add(origin.section(QLatin1Char('.'), 0, 0), origin.section(QLatin1Char('.'), 1), text);
}

} // namespace

SourceQuery::RowReader::RowReader(const ResultCursor &cursor, TextPool &pool, bool purchases)
    : m_cursor(cursor),
      m_pool(pool),
      m_purchases(purchases),
      m_dateFormat(DisplayFormat::shortDateFormat(m_locale)),
      m_empty(pool.intern(QString()))
{
    // Bind by column name, whatever case the engine gives the names in.
    for (int c = 0; c < ColumnCount; ++c) {
        m_index[c] = cursor.columnIndex(columnName(Column(c)));
        if (m_index[c] < 0)
            throw ReportError(QStringLiteral("Coluna \"%1\" não encontrada no resultado da consulta.")
                                      .arg(columnName(Column(c))));
    }
}

void SourceQuery::RowReader::read(Row &row, ReadWarnings &warnings)
{
    const int date = m_index[DT_EMISS];
    if (m_cursor.isNull(date)) {
        row.texts[0] = m_empty;
    } else {
        const std::int32_t raw = m_cursor.text(date, m_pool);
        auto it = m_dateTexts.constFind(raw);
        if (it == m_dateTexts.constEnd()) {
            const QDate d = isoDate(m_pool.at(raw));
            it = m_dateTexts.insert(raw, d.isValid() ? m_pool.intern(m_locale.toString(d, m_dateFormat)) : -1);
        }
        if (it.value() < 0) { // no date: a null date, so an empty month
            noteUnreadable(warnings, DT_EMISS, m_purchases, m_pool.at(raw));
            row.texts[0] = m_empty;
        } else {
            row.texts[0] = it.value();
        }
    }
    row.texts[1] = m_cursor.text(m_index[CODIGO], m_pool);
    row.texts[2] = m_cursor.text(m_index[NOME], m_pool);
    row.texts[3] = m_cursor.text(m_index[CFOP], m_pool);
    row.texts[4] = m_cursor.text(m_index[NCM], m_pool);
    for (int c = QUANTIDADE; c <= VALOR_COFINS; ++c) {
        const int i = m_index[c];
        double value = 0;
        if (m_cursor.isText(i)) {
            const QString &text = m_pool.at(m_cursor.text(i, m_pool));
            if (const auto number = numberFromText(text.toUtf8()))
                value = *number;
            else
                noteUnreadable(warnings, Column(c), m_purchases, text);
        } else {
            value = m_cursor.number(i);
            if (!std::isfinite(value))
                throw ReportError(QStringLiteral("O valor de %1 do produto \"%2\" não é um número finito (%3): "
                                                 "a soma passou do maior valor que o relatório pode guardar.")
                                          .arg(columnName(Column(c)), m_pool.at(row.texts[1]),
                                               QString::number(value)));
        }
        row.numbers[c - QUANTIDADE] = value;
    }
}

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
    m_result.warnings.clear();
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
        summed.place(m_purchases ? QStringLiteral("COMPITEM") : QStringLiteral("VENDITEM"),
                     m_purchases ? QStringLiteral("QUANTIDADE, VL_TOTAL ou VL_ICMS (somada)")
                                 : QStringLiteral("QUANTIDADE, VL_TOTAL, BASE_ICMS ou VL_ICMS (somada)"));
        m_part.warnings.merge(summed);
        return true;
    }

private:
    ResultCursor &m_cursor;
    Part &m_part;
    RowReader m_rows;
    bool m_purchases;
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
    StopWatch watch(sink);
    try {
        m_database.driver().refresh(m_database.connection(), m_lines.join(QLatin1Char('\n')), parameters,
                                    watch.check());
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
        const auto cursor = m_database.driver().execute(m_database.connection(),
                                                        m_lines.join(QLatin1Char('\n')), parameters, watch.check());
        const bool purchases = m_lines == purchasesStatement();
        Reader reader(*cursor, m_result, purchases);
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

// Changes whenever another connection, of this program or another, commits.
std::optional<qint64> dataVersion(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    if (!db || sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<qint64> version;
    if (sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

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
    const QString sql = m_lines.join(QLatin1Char('\n'));
    const bool purchases = m_lines == purchasesStatement();
    // Each range reads on a connection of its own, so each has its own
    // snapshot: a commit by another program while they run could mix two
    // states of the books. Such a read is taken again as one statement.
    sqlite3 *main = sqliteHandle(m_database.connection());
    const std::optional<qint64> versionBefore = dataVersion(main);
    if (!versionBefore)
        return SplitOutcome::Unsure;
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
    if (failed)
        throw ReportError(failure);
    if (stopRequested)
        return SplitOutcome::Stopped;
    if (dataVersion(main) != versionBefore)
        return SplitOutcome::Unsure;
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
    // Warnings in range order, as one statement would have met the values.
    for (const Part &part : parts)
        m_result.warnings.merge(part.warnings);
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
