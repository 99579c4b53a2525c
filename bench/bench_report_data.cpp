// Measures the report run against SQLite's own floor on generated host
// databases. Ratios, not absolute times: the machines here are noisy.
//
//   bench_report_data [--items N[,N...]] [--repeat R] [--work DIR]
//
// For each size it generates a demo database (reused when present), then runs
// each measurement in a child process of its own so peak memory is per job:
//   floor  the sales statement prepared and stepped with SQLite's C API
//   run    the full headless report run (query, tax lookup, fold; no output)
//   csv    the run writing the CSV
#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_headings.h"
#include "host_files.h"
#include "report_export.h"
#include "report_run.h"
#include "selection.h"
#include "source_query.h"
#include "working_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// CPU seconds of this process: steadier than wall time while others load the machine.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const QDate periodStart(2024, 12, 1);
const QDate periodEnd(2026, 11, 30);

long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Prints "rows seconds peak_kb" for the parent to read.
int measureFloor(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    const QByteArray sql = SourceQuery::salesStatement().join(QLatin1Char('\n')).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    const QByteArray from = periodStart.toString(Qt::ISODate).toUtf8();
    const QByteArray to = periodEnd.toString(Qt::ISODate).toUtf8();
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":data1"), from.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":data2"), to.constData(), -1, SQLITE_STATIC);
    long rows = 0;
    double checksum = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                checksum += sqlite3_column_bytes(stmt, c);
            else
                checksum += sqlite3_column_double(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::printf("%ld %.3f %ld %.3f %g\n", rows, timer.elapsed() / 1000.0, peakRssKb(), cpuSeconds(), checksum);
    return 0;
}

int measureRun(const QString &aliases, bool writeCsv)
{
    qputenv("PAVESSA_ALIASES", aliases.toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    HostDatabase database;
    WorkingTable table;
    ReportHeadings headings;
    ReportRun run(database, table, headings);
    NullProgressSink sink;
    const QLocale locale;
    const FixedSelection selection(CalendarDate::fromQDate(periodStart), CalendarDate::fromQDate(periodEnd), 0,
                                   locale.toString(periodStart, QLocale::ShortFormat),
                                   locale.toString(periodEnd, QLocale::ShortFormat));
    run.execute(selection, sink);
    long rows = table.rowCount();
    if (writeCsv) {
        QTemporaryDir dir;
        exportReport(ExportFormat::Csv, dir.filePath(QStringLiteral("r.csv")), table, headings,
                     QDateTime::currentDateTime(), sink, HostFiles::forAlias(database.alias()));
    }
    std::printf("%ld %.3f %ld %.3f\n", rows, timer.elapsed() / 1000.0, peakRssKb(), cpuSeconds());
    return 0;
}

struct Sample {
    long rows = 0;
    double seconds = 0;
    long peakKb = 0;
    double cpu = 0;
};

Sample child(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), arguments);
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    if (p.exitCode() != 0 || parts.size() < 4) {
        std::fprintf(stderr, "measurement failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
        std::exit(1);
    }
    return {parts[0].toLong(), parts[1].toDouble(), parts[2].toLong(), parts[3].toDouble()};
}

void keepBest(Sample &best, const Sample &s, bool first)
{
    if (first || s.seconds < best.seconds)
        best = s;
}

} // namespace

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (argc >= 3 && std::strcmp(argv[1], "--measure-floor") == 0) {
        QCoreApplication app(argc, argv);
        return measureFloor(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 3 && (std::strcmp(argv[1], "--measure-run") == 0 || std::strcmp(argv[1], "--measure-csv") == 0)) {
        QCoreApplication app(argc, argv);
        return measureRun(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[1], "--measure-csv") == 0);
    }

    QCoreApplication app(argc, argv);
    QStringList sizes{QStringLiteral("200000"), QStringLiteral("2000000")};
    int repeat = 2;
    QString work = QDir::temp().filePath(QStringLiteral("pavessa-bench"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--items"))
            sizes = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--repeat"))
            repeat = args[++i].toInt();
        else if (args[i] == QLatin1String("--work"))
            work = args[++i];
    }
    QDir().mkpath(work);
    const QString generator = QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QStringLiteral("../tools/pavessa-make-demo-db"));

    std::printf("%-9s %11s %8s %8s %8s %6s %6s %9s %9s %9s %6s %6s %10s %8s\n", "items", "source rows",
                "floor s", "run s", "csv s", "b/a", "c/a", "floor cpu", "run cpu", "csv cpu", "b/a", "c/a",
                "run MB", "µs/row");
    for (const QString &size : sizes) {
        const QString db = QDir(work).filePath(QStringLiteral("host-%1.db").arg(size));
        if (!QFile::exists(db)) {
            const int rc = QProcess::execute(generator, {QStringLiteral("--sales-items"), size,
                                                         QStringLiteral("--from"), periodStart.toString(Qt::ISODate),
                                                         QStringLiteral("--to"), periodEnd.toString(Qt::ISODate), db});
            if (rc != 0)
                return 1;
        }
        const QString aliases = QDir(work).filePath(QStringLiteral("aliases-%1.ini").arg(size));
        QFile ini(aliases);
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=%1\n").arg(db).toUtf8());
        ini.close();

        child({QStringLiteral("--measure-floor"), db}); // warm the page cache once
        // Measurements take turns, so a slow spell of the machine hits all three alike.
        Sample a, b, c;
        for (int i = 0; i < repeat; ++i) {
            keepBest(a, child({QStringLiteral("--measure-floor"), db}), i == 0);
            keepBest(b, child({QStringLiteral("--measure-run"), aliases}), i == 0);
            keepBest(c, child({QStringLiteral("--measure-csv"), aliases}), i == 0);
        }
        // What the run adds to the floor, per source row (CPU time: the steadier measure).
        const double perRow = a.rows ? (b.cpu - a.cpu) * 1e6 / double(a.rows) : 0;
        std::printf("%-9s %11ld %8.2f %8.2f %8.2f %6.2f %6.2f %9.2f %9.2f %9.2f %6.2f %6.2f %10.1f %8.2f\n",
                    qPrintable(size), a.rows, a.seconds, b.seconds, c.seconds, b.seconds / a.seconds,
                    c.seconds / a.seconds, a.cpu, b.cpu, c.cpu, b.cpu / a.cpu, c.cpu / a.cpu,
                    b.peakKb / 1024.0, perRow);
        std::fflush(stdout);
    }
    return 0;
}
