/*
 * Spreads one query over several threads: run() starts one per range, and each calls runPart(),
 * which reads through its own connection into its own element of the result. The calling thread
 * meanwhile serves the sink's events and watches for a stop request. A shared atomic flag, set by
 * a failure or by the sink, interrupts the ranges; a mutex guards the running count and the first
 * failure. The threads are joined before the result is returned.
 */
#include "sqlite_range_read.h"

#include "failure_message.h"
#include "progress_sink.h"
#include "report_error.h"
#include "sqlite_cursor.h"
#include "sqlite_open.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSqlDatabase>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QAtomicInt partCounter;

// Runs the statement for one range on a connection of its own; `stop`, set
// by the window or by a failing part, interrupts it within a few thousand
// engine steps.
void runPart(const QString &file, const QString &sql, const QueryParameters &parameters, const std::atomic<bool> &stop,
             SourceRows &into, bool purchases)
{
    const QString name = QStringLiteral("host-part-%1").arg(partCounter.fetchAndAddRelaxed(1));
    // Declared before db and so destroyed after it: Qt wants every copy of a connection gone
    // before its name is removed. This holds when the open or the read throws, too.
    struct Remove {
        QString name;
        ~Remove() { QSqlDatabase::removeDatabase(name); }
    } remove{name};
    // Opened as the main connection is: nothing created beside the file.
    QSqlDatabase db = openSqliteReadOnly(file, name, QStringLiteral("Consulta em partes"));
    {
        const auto cursor = executeWithSqlite(
            sqliteHandle(db), sql, parameters, [&stop] { return stop.load(); }, 5000);
        SourceRowReader(*cursor, into, purchases).readAll([&stop] { return !stop; });
    }
    db.close();
}

} // namespace

SqliteRangeRead SqliteRangeRead::run(const QString &file, const QString &sql, const QList<QueryParameters> &ranges,
                                     bool purchases, ProgressSink *sink)
{
    SqliteRangeRead read;
    const size_t count = size_t(ranges.size());
    // Sized before the threads start, so no element moves and each thread writes its own without
    // the mutex.
    read.parts.resize(count);
    read.seconds.assign(count, 0);
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t running = count;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                QElapsedTimer timer;
                timer.start();
                auto fail = [&](const QString &message) {
                    const std::lock_guard lock(mutex);
                    // The first failure sets the flag, and the ranges it interrupts fail later
                    // without replacing its message. After a stop from the sink, no failure is
                    // recorded.
                    if (!read.failed && !stop) {
                        read.failed = true;
                        read.failure = message;
                    }
                    stop = true;
                };
                try {
                    runPart(file, sql, ranges[qsizetype(i)], stop, read.parts[i], purchases);
                } catch (const ReportError &e) {
                    fail(e.message());
                } catch (const std::exception &e) {
                    fail(libraryText(e.what()));
                }
                read.seconds[i] = double(timer.elapsed()) / 1000.0;
                const std::lock_guard lock(mutex);
                --running;
                finished.notify_all();
            });
        }
        // The window keeps its events while the parts run, and can stop them.
        std::unique_lock lock(mutex);
        while (running > 0) {
            if (sink) {
                // Released while events run, because a finishing part needs the mutex to count
                // itself out.
                lock.unlock();
                sink->processEvents();
                if (sink->stopRequested() && !read.stopped) {
                    read.stopped = true;
                    const std::lock_guard stopping(mutex);
                    stop = true;
                }
                lock.lock();
            }
            // Wakes when the last part is done, or after 20 ms to serve the sink again.
            finished.wait_for(lock, std::chrono::milliseconds(20), [&running] { return running == 0; });
        }
    }
    return read;
}
