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
// and, with the statement cut into day ranges run side by side (alone with
// --split-only):
//   shell  the sqlite3 shell executing the statement once, output discarded
//   csv    the run writing the CSV, split over the cores and as one statement,
//          for the whole period and for one month
// With --pdf it compares instead the run writing the PDF with and without the
// review option (grand total, summary, checks, page numbers).
//
//   bench_report_data --paradox [--items N[,N...]] [--repeat R] [--work DIR]
//
// compares the report run on the SQLite file with the same run on a folder of
// Paradox tables holding the same data (driver=paradox), taking turns: the
// first run on the folder, with no copy kept, and later ones from the copy
// kept between runs (another period, another movement).
//
//   bench_report_data --statement sales|purchases
//
// prints the movement's statement as the program sends it (:data1 and :data2
// for the period), for the benchmarks of other engines.
#include "host_database.h"
#include "host_files.h"
#include "prepared_report.h"
#include "process_usage.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const QDate periodStart(2024, 12, 1);
const QDate periodEnd(2026, 11, 30);

// Prints "rows seconds peak_kb" for the parent to read.
int measureFloor(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    const QByteArray sql = SourceQuery::statement(Movement::Sales).toUtf8();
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
    std::printf("%ld %.3f %ld %.3f %g\n", rows, timer.elapsed() / 1000.0, processPeakKb(), processCpuSeconds(),
                checksum);
    return 0;
}

enum class Output { None, Csv, Pdf, PdfReview };

// `parts` 0: as the program decides; 1: one statement.
int measureRun(const QString &aliases, Output output, const QDate &from = periodStart, const QDate &to = periodEnd,
               int parts = 0, Movement movement = Movement::Sales)
{
    qputenv("PAVESSA_ALIASES", aliases.toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    HostDatabase database;
    ReportRun run(database);
    if (parts == 1)
        run.setSplitting({1, 0});
    NullProgressSink sink;
    const QLocale locale;
    const FixedSelection selection(from, to, movement, locale.toString(from, QLocale::ShortFormat),
                                   locale.toString(to, QLocale::ShortFormat));
    run.execute(selection, sink);
    // How the statement's time split between the ranges: rows and seconds each.
    QStringList split;
    for (const auto &part : run.sourceQuery().lastParts())
        split << QStringLiteral("%1:%2").arg(part.rows).arg(part.seconds, 0, 'f', 2);
    std::fprintf(stderr, "  %s %s..%s: ranges %s\n", output == Output::None ? "run" : "out",
                 qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)),
                 qPrintable(split.join(QLatin1Char(' '))));
    long rows = run.table().rowCount();
    const double cpuBeforeOutput = processCpuSeconds();
    if (output != Output::None) {
        QTemporaryDir dir;
        const bool pdf = output != Output::Csv;
        exportReport(pdf ? ExportFormat::Pdf : ExportFormat::Csv,
                     dir.filePath(pdf ? QStringLiteral("r.pdf") : QStringLiteral("r.csv")),
                     PreparedReport(run.table(), run.headings(), QDateTime::currentDateTime(),
                                    output == Output::PdfReview ? ReviewMode::On : ReviewMode::Off),
                     sink, HostFiles::forAlias(database.alias()));
    }
    const double cpu = processCpuSeconds();
    std::printf("%ld %.3f %ld %.3f %.3f\n", rows, timer.elapsed() / 1000.0, processPeakKb(), cpu,
                cpu - cpuBeforeOutput);
    return 0;
}

struct Sample {
    long rows = 0;
    double seconds = 0;
    long peakKb = 0;
    double cpu = 0;
    double outputCpu = 0; // of the output stage alone, where measured
};

// The sqlite3 shell running the sales statement once, its output discarded.
Sample shell(const QString &db, const QString &work, const QDate &from, const QDate &to)
{
    const QString script = QDir(work).filePath(QStringLiteral("statement-%1.sql").arg(from.toString(Qt::ISODate)));
    QFile file(script);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The shell evaluates a parameter's value as SQL: quote the dates as text.
    file.write(
        QStringLiteral(".parameter set :data1 \"'%1'\"\n.parameter set :data2 \"'%2'\"\n.output /dev/null\n%3;\n")
            .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate), SourceQuery::statement(Movement::Sales))
            .toUtf8());
    file.close();
    QProcess p;
    p.setStandardInputFile(script);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), db});
    p.waitForFinished(-1);
    const double seconds = timer.elapsed() / 1000.0;
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 shell failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return {0, seconds, 0, 0};
}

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
    return {parts[0].toLong(), parts[1].toDouble(), parts[2].toLong(), parts[3].toDouble(),
            parts.size() > 4 ? parts[4].toDouble() : 0.0};
}

void keepBest(Sample &best, const Sample &s, bool first)
{
    if (first || s.seconds < best.seconds)
        best = s;
}

QString writeAliases(const QString &path, const QString &section)
{
    QFile ini(path);
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write(section.toUtf8());
    return path;
}

bool generate(const QString &generator, const QString &size, const QStringList &output)
{
    return QProcess::execute(generator,
                             QStringList{QStringLiteral("--sales-items"), size, QStringLiteral("--from"),
                                         periodStart.toString(Qt::ISODate), QStringLiteral("--to"),
                                         periodEnd.toString(Qt::ISODate)}
                                 + output)
        == 0;
}

struct Turns {
    std::vector<double> ratios, cpuRatios;
    Sample best, baseline;
    long peakKb = 0;
    void add(const Sample &base, const Sample &s)
    {
        ratios.push_back(s.seconds / base.seconds);
        cpuRatios.push_back(s.cpu / base.cpu);
        keepBest(best, s, ratios.size() == 1);
        keepBest(baseline, base, ratios.size() == 1);
        peakKb = std::max(peakKb, s.peakKb);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// The same data as a SQLite file and as a Paradox folder, the runs on each
// taking turns: per turn, each Paradox run against the SQLite run of the same
// report measured just before it.
//   first   sales, the whole period, on a folder with no kept copy
//   second  sales, the whole period again, from the copy kept by `first`
//   month   sales, one month, from the same kept copy
//   purch.  purchases, the whole period, from a copy kept by a one-month
//           purchases run made (not measured) right after `first`
int compareParadox(const QString &generator, const QString &work, const QStringList &sizes, int repeat)
{
    const QDate monthStart(2025, 6, 1), monthEnd(2025, 6, 30);
    qunsetenv("PAVESSA_NO_CACHE");
    for (const QString &size : sizes) {
        const QString db = QDir(work).filePath(QStringLiteral("host-%1.db").arg(size));
        const QString folder = QDir(work).filePath(QStringLiteral("paradox-%1").arg(size));
        if (!QFile::exists(db) && !generate(generator, size, {db}))
            return 1;
        if (!QFile::exists(QDir(folder).filePath(QStringLiteral("VENDITEM.DB")))
            && !generate(generator, size, {QStringLiteral("--format"), QStringLiteral("paradox"), folder}))
            return 1;
        const QString sqliteAliases = writeAliases(QDir(work).filePath(QStringLiteral("aliases-%1.ini").arg(size)),
                                                   QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=%1\n").arg(db));
        const QString paradoxAliases =
            writeAliases(QDir(work).filePath(QStringLiteral("aliases-paradox-%1.ini").arg(size)),
                         QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=%1\n").arg(folder));
        // The kept copies of the children, apart from the user's own.
        const QString cache = QDir(work).filePath(QStringLiteral("cache-%1").arg(size));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        auto report = [](const QString &aliases, const char *movement, const QDate &from, const QDate &to) {
            return child({QStringLiteral("--measure-report"), aliases, QLatin1String(movement),
                          from.toString(Qt::ISODate), to.toString(Qt::ISODate)});
        };
        auto same = [](const Sample &a, const Sample &b) {
            if (a.rows != b.rows) {
                std::fprintf(stderr, "the two runs differ: %ld and %ld table rows\n", a.rows, b.rows);
                std::exit(1);
            }
        };
        // Warm the page cache for both.
        report(sqliteAliases, "sales", periodStart, periodEnd);
        report(paradoxAliases, "sales", periodStart, periodEnd);
        Turns first, second, month, purchases;
        double loadLow = 1e9, loadHigh = 0;
        for (int i = 0; i < repeat; ++i) {
            const double load = loadAverage();
            loadLow = std::min(loadLow, load);
            loadHigh = std::max(loadHigh, load);
            QDir(cache).removeRecursively();
            const Sample s = report(sqliteAliases, "sales", periodStart, periodEnd);
            const Sample p1 = report(paradoxAliases, "sales", periodStart, periodEnd);
            same(s, p1);
            first.add(s, p1);
            report(paradoxAliases, "purchases", monthStart, monthEnd);
            const Sample s2 = report(sqliteAliases, "sales", periodStart, periodEnd);
            const Sample p2 = report(paradoxAliases, "sales", periodStart, periodEnd);
            same(s2, p2);
            second.add(s2, p2);
            const Sample sm = report(sqliteAliases, "sales", monthStart, monthEnd);
            const Sample pm = report(paradoxAliases, "sales", monthStart, monthEnd);
            same(sm, pm);
            month.add(sm, pm);
            const Sample sp = report(sqliteAliases, "purchases", periodStart, periodEnd);
            const Sample pp = report(paradoxAliases, "purchases", periodStart, periodEnd);
            same(sp, pp);
            purchases.add(sp, pp);
            std::fprintf(stderr, "turn %d (load %.1f): first %.2f, second %.2f, month %.2f, purchases %.2f\n", i + 1,
                         load, first.ratios.back(), second.ratios.back(), month.ratios.back(), purchases.ratios.back());
        }
        std::printf("%s sales items, %d turns, load average %.1f to %.1f\n", qPrintable(size), repeat, loadLow,
                    loadHigh);
        std::printf("%-10s %10s %9s %10s %9s %9s %9s %9s %10s %10s\n", "run", "table rows", "sqlite s", "paradox s",
                    "best p/s", "median", "cpu med.", "best/best", "sqlite MB", "paradox MB");
        const std::pair<const char *, const Turns *> rows[] = {
            {"first", &first}, {"second", &second}, {"month", &month}, {"purchases", &purchases}};
        for (const auto &[name, t] : rows)
            std::printf("%-10s %10ld %9.2f %10.2f %9.2f %9.2f %9.2f %9.2f %10.1f %10.1f\n", name, t->best.rows,
                        t->baseline.seconds, t->best.seconds, *std::min_element(t->ratios.begin(), t->ratios.end()),
                        median(t->ratios), median(t->cpuRatios), t->best.seconds / t->baseline.seconds,
                        t->baseline.peakKb / 1024.0, t->peakKb / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (argc >= 3 && std::strcmp(argv[1], "--statement") == 0) {
        // The other engines' benchmarks run the program's own text, not a copy.
        const QByteArray text =
            SourceQuery::statement(std::strcmp(argv[2], "purchases") == 0 ? Movement::Purchases : Movement::Sales)
                .toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--measure-floor") == 0) {
        QCoreApplication app(argc, argv);
        return measureFloor(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 6 && std::strcmp(argv[1], "--measure-period") == 0) {
        QCoreApplication app(argc, argv);
        return measureRun(QString::fromLocal8Bit(argv[2]), Output::Csv,
                          QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate),
                          QDate::fromString(QString::fromLatin1(argv[4]), Qt::ISODate), std::atoi(argv[5]));
    }
    if (argc >= 6 && std::strcmp(argv[1], "--measure-report") == 0) {
        QCoreApplication app(argc, argv);
        return measureRun(QString::fromLocal8Bit(argv[2]), Output::None,
                          QDate::fromString(QString::fromLatin1(argv[4]), Qt::ISODate),
                          QDate::fromString(QString::fromLatin1(argv[5]), Qt::ISODate), 0,
                          std::strcmp(argv[3], "purchases") == 0 ? Movement::Purchases : Movement::Sales);
    }
    if (argc >= 3 && (std::strcmp(argv[1], "--measure-run") == 0 || std::strcmp(argv[1], "--measure-csv") == 0)) {
        QCoreApplication app(argc, argv);
        return measureRun(QString::fromLocal8Bit(argv[2]),
                          std::strcmp(argv[1], "--measure-csv") == 0 ? Output::Csv : Output::None);
    }
    if (argc >= 3
        && (std::strcmp(argv[1], "--measure-pdf") == 0 || std::strcmp(argv[1], "--measure-pdf-review") == 0)) {
        // PDF pages are painted with fonts, which takes a GUI application.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return measureRun(QString::fromLocal8Bit(argv[2]),
                          std::strcmp(argv[1], "--measure-pdf") == 0 ? Output::Pdf : Output::PdfReview);
    }

    QCoreApplication app(argc, argv);
    QStringList sizes{QStringLiteral("200000"), QStringLiteral("2000000")};
    int repeat = 2;
    const bool paradox = app.arguments().contains(QStringLiteral("--paradox"));
    QString work = QDir::temp().filePath(QStringLiteral("pavessa-bench"));
    const QStringList args = app.arguments();
    const bool comparePdf = args.contains(QLatin1String("--pdf"));
    const bool splitOnly = args.contains(QLatin1String("--split-only"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--items"))
            sizes = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--repeat"))
            repeat = args[++i].toInt();
        else if (args[i] == QLatin1String("--work"))
            work = args[++i];
    }
    QDir().mkpath(work);
    struct Database {
        QString size, db, aliases;
    };
    QList<Database> periods;
    const QString generator =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../tools/pavessa-make-demo-db"));

    if (paradox)
        return compareParadox(generator, work, sizes, repeat);
    if (comparePdf)
        std::printf("%-9s %10s %10s %12s %6s %10s %12s %6s %11s %11s %6s %9s\n", "items", "table rows", "pdf s",
                    "review pdf s", "ratio", "pdf cpu", "review cpu", "ratio", "output cpu", "review out", "ratio",
                    "run+pdf");
    else if (!splitOnly)
        std::printf("%-9s %11s %8s %8s %8s %6s %6s %9s %9s %9s %6s %6s %10s %8s\n", "items", "source rows", "floor s",
                    "run s", "csv s", "b/a", "c/a", "floor cpu", "run cpu", "csv cpu", "b/a", "c/a", "run MB",
                    "µs/row");
    for (const QString &size : sizes) {
        const QString db = QDir(work).filePath(QStringLiteral("host-%1.db").arg(size));
        if (!QFile::exists(db)) {
            const int rc = QProcess::execute(generator,
                                             {QStringLiteral("--sales-items"), size, QStringLiteral("--from"),
                                              periodStart.toString(Qt::ISODate), QStringLiteral("--to"),
                                              periodEnd.toString(Qt::ISODate), db});
            if (rc != 0)
                return 1;
        }
        const QString aliases = QDir(work).filePath(QStringLiteral("aliases-%1.ini").arg(size));
        QFile ini(aliases);
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=%1\n").arg(db).toUtf8());
        ini.close();

        child({QStringLiteral("--measure-floor"), db}); // warm the page cache once
        if (comparePdf) {
            Sample plain, review;
            double plainOut = 1e9, reviewOut = 1e9; // best output stage, kept apart from the best run
            for (int i = 0; i < repeat; ++i) {
                const Sample p = child({QStringLiteral("--measure-pdf"), aliases});
                const Sample r = child({QStringLiteral("--measure-pdf-review"), aliases});
                keepBest(plain, p, i == 0);
                keepBest(review, r, i == 0);
                plainOut = std::min(plainOut, p.outputCpu);
                reviewOut = std::min(reviewOut, r.outputCpu);
            }
            // The run before the output is the same work in both; what the option adds is
            // the output stage's difference, set against the whole plain run + PDF.
            const double added = (plain.cpu + reviewOut - plainOut) / plain.cpu;
            std::printf("%-9s %10ld %10.2f %12.2f %6.3f %10.2f %12.2f %6.3f %11.3f %11.3f %6.3f %9.3f\n",
                        qPrintable(size), plain.rows, plain.seconds, review.seconds, review.seconds / plain.seconds,
                        plain.cpu, review.cpu, review.cpu / plain.cpu, plainOut, reviewOut, reviewOut / plainOut,
                        added);
            std::fflush(stdout);
            continue;
        }
        if (splitOnly) {
            periods.append({size, db, aliases});
            continue;
        }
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
                    c.seconds / a.seconds, a.cpu, b.cpu, c.cpu, b.cpu / a.cpu, c.cpu / a.cpu, b.peakKb / 1024.0,
                    perRow);
        std::fflush(stdout);
        periods.append({size, db, aliases});
    }

    // The statement split over the cores against the sqlite3 shell and against
    // one statement, whole period and one month, taking turns.
    const QDate monthStart(2025, 6, 1), monthEnd(2025, 6, 30);
    // CPU time (all threads) shows what splitting costs in work; wall time what it saves.
    std::printf("\n%-9s %8s %9s %9s %6s %6s %9s %9s %6s %9s %9s %6s %9s %9s %6s\n", "items", "shell s", "split s",
                "whole s", "s/sh", "s/w", "month w", "month s", "s/w", "split cpu", "whole cpu", "s/w", "m w cpu",
                "m s cpu", "s/w");
    for (const auto &p : periods) {
        auto period = [&p](const QDate &from, const QDate &to, int parts) {
            return child({QStringLiteral("--measure-period"), p.aliases, from.toString(Qt::ISODate),
                          to.toString(Qt::ISODate), QString::number(parts)});
        };
        Sample sh, split, whole, monthWhole, monthSplit;
        for (int i = 0; i < repeat; ++i) {
            keepBest(sh, shell(p.db, work, periodStart, periodEnd), i == 0);
            keepBest(split, period(periodStart, periodEnd, 0), i == 0);
            keepBest(whole, period(periodStart, periodEnd, 1), i == 0);
            keepBest(monthWhole, period(monthStart, monthEnd, 1), i == 0);
            keepBest(monthSplit, period(monthStart, monthEnd, 0), i == 0);
        }
        std::printf("%-9s %8.2f %9.2f %9.2f %6.2f %6.2f %9.3f %9.3f %6.2f %9.2f %9.2f %6.2f %9.3f %9.3f %6.2f\n",
                    qPrintable(p.size), sh.seconds, split.seconds, whole.seconds, split.seconds / sh.seconds,
                    split.seconds / whole.seconds, monthWhole.seconds, monthSplit.seconds,
                    monthSplit.seconds / monthWhole.seconds, split.cpu, whole.cpu, split.cpu / whole.cpu,
                    monthWhole.cpu, monthSplit.cpu, monthSplit.cpu / monthWhole.cpu);
        std::fflush(stdout);
    }
    return 0;
}
