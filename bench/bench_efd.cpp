// Measures the EFD-Contribuições reader and the reconciliation against floors
// measured in the same run. Ratios, not absolute times: the machine is noisy.
//
//   bench_efd [--size-mb 500] [--items 2000000] [--repeat 3] [--work DIR]
//
// read   a file of about --size-mb written by pavessa-make-efd (each line of a
//        month's report spread over many documents), read by EfdReader,
//        against `wc -l` on the same file; taking turns, best of --repeat.
// recon  the report run over a demo database of --items sales items (two
//        years), against the same run followed by reading the EFD of each of
//        its months and reconciling them; taking turns, best of --repeat.
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_headings.h"
#include "report_run.h"
#include "selection.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

QTextStream out(stdout);

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString tool(const char *name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/") + QString::fromUtf8(name);
}

void useDatabase(const QString &work, const QString &database)
{
    const QString aliases = QDir(work).filePath(QStringLiteral("aliases-%1.ini").arg(QFileInfo(database).baseName()));
    QFile file(aliases);
    if (file.open(QIODevice::WriteOnly))
        file.write("[TAVORIN]\ndriver=sqlite\ndatabase=" + QFile::encodeName(database) + '\n');
    qputenv("PAVESSA_ALIASES", QFile::encodeName(aliases));
}

bool makeDatabase(const QString &path, long items, const QString &from, const QString &to)
{
    if (QFile::exists(path))
        return true;
    out << "generating " << path << " ...\n";
    out.flush();
    return run(tool("pavessa-make-demo-db"),
               {QStringLiteral("--sales-items"), QString::number(items), QStringLiteral("--from"), from,
                QStringLiteral("--to"), to, path});
}

// CPU seconds of this process's threads and of its finished children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Times {
    double wall = std::numeric_limits<double>::max(), cpu = std::numeric_limits<double>::max();
};

// Wall time and CPU time of a job, each the best seen so far.
void measure(Times &best, const std::function<void()> &job)
{
    const double cpu = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    job();
    best.wall = std::min(best.wall, double(timer.nsecsElapsed()) / 1e9);
    best.cpu = std::min(best.cpu, cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - cpu);
}

double seconds(const std::function<void()> &job)
{
    Times t;
    measure(t, job);
    return t.wall;
}

int readBenchmark(const QString &work, double sizeMb, int repeat)
{
    const QString database = QDir(work).filePath(QStringLiteral("efd-read.db"));
    if (!makeDatabase(database, 20000, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-31")))
        return 1;
    useDatabase(work, database);
    const QString file = QDir(work).filePath(QStringLiteral("efd-%1mb.txt").arg(sizeMb));
    if (!QFile::exists(file)) {
        const QString probe = QDir(work).filePath(QStringLiteral("efd-probe.txt"));
        if (!run(tool("pavessa-make-efd"), {QStringLiteral("--month"), QStringLiteral("03/2025"), probe}))
            return 1;
        // The probe's records outside the documents do not grow with the
        // split: a second try corrects the first guess.
        int split = int(std::ceil(sizeMb * 1e6 / double(QFileInfo(probe).size())));
        for (int attempt = 0; attempt < 2; ++attempt) {
            out << "writing " << file << " (each line over " << split << " documents) ...\n";
            out.flush();
            if (!run(tool("pavessa-make-efd"),
                     {QStringLiteral("--month"), QStringLiteral("03/2025"), QStringLiteral("--split"),
                      QString::number(split), file}))
                return 1;
            const double written = double(QFileInfo(file).size());
            if (written >= 0.95 * sizeMb * 1e6)
                break;
            split = int(std::ceil(split * sizeMb * 1e6 / written));
        }
    }
    Times wc, reader;
    qint64 items = 0;
    for (int r = 0; r < repeat; ++r) {
        measure(wc, [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(QStringLiteral("wc"), {QStringLiteral("-l"), file});
            p.waitForFinished(-1);
        });
        measure(reader, [&] { items = qint64(EfdReader::read(file).lineCount); });
    }
    out << QStringLiteral("read: %1 MB, %2 lines; wall: wc -l %3 s, EfdReader %4 s, ratio %5 (target <= 4); "
                          "cpu: wc -l %6 s, EfdReader %7 s (both threads)\n")
               .arg(double(QFileInfo(file).size()) / 1e6, 0, 'f', 0)
               .arg(items)
               .arg(wc.wall, 0, 'f', 3)
               .arg(reader.wall, 0, 'f', 3)
               .arg(reader.wall / wc.wall, 0, 'f', 2)
               .arg(wc.cpu, 0, 'f', 3)
               .arg(reader.cpu, 0, 'f', 3);
    return 0;
}

int reconciliationBenchmark(const QString &work, long items, int repeat)
{
    const QDate from(2024, 12, 1), to(2026, 11, 30);
    const QString database = QDir(work).filePath(QStringLiteral("efd-run-%1.db").arg(items));
    if (!makeDatabase(database, items, from.toString(Qt::ISODate), to.toString(Qt::ISODate)))
        return 1;
    useDatabase(work, database);
    QStringList files;
    for (QDate month = from; month <= to; month = month.addMonths(1)) {
        const QString path = QDir(work).filePath(
            QStringLiteral("efd-run-%1-%2.txt").arg(items).arg(month.toString(QStringLiteral("yyyy-MM"))));
        if (!QFile::exists(path)
            && !run(tool("pavessa-make-efd"),
                    {QStringLiteral("--month"), month.toString(QStringLiteral("MM/yyyy")), path}))
            return 1;
        files << path;
    }
    HostDatabase db;
    ReportRun report(db);
    NullProgressSink sink;
    const FixedSelection selection(from, to, Movement::Sales, {}, {});
    const ReportHeadings period(Movement::Sales, from, to);
    double runTime = std::numeric_limits<double>::max(), readTime = runTime, reconcileTime = runTime;
    size_t lines = 0;
    for (int r = 0; r < repeat; ++r) {
        runTime = std::min(runTime, seconds([&] { report.execute(selection, sink); }));
        std::vector<Efd::File> efd;
        readTime = std::min(readTime, seconds([&] { efd = EfdReader::readAll(files); }));
        EfdReconciliation::Result result;
        reconcileTime = std::min(reconcileTime,
                                 seconds([&] { result = EfdReconciliation::reconcile(report.table(), period, efd); }));
        lines = result.lines.size();
        // What differs, if anything: a clean set of files gives only the month summary.
        int shown = 0;
        for (const EfdReconciliation::Line &line : result.lines)
            if (line.kind != EfdReconciliation::Line::Kind::Summary && shown++ < 5)
                out << "  " << EfdReconciliation::kindText(line.kind) << ' ' << line.mes << ' ' << line.codigo << ' '
                    << line.cfop << ' ' << line.campo << ' ' << line.relatorio << ' ' << line.efd << ' ' << line.detalhe
                    << '\n';
    }
    out << QStringLiteral("recon: %1 sales items, %2 report lines, %3 EFD files, %4 reconciliation lines; run %5 s, "
                          "read %6 s, reconcile %7 s; added %8 % (target <= 10 %)\n")
               .arg(items)
               .arg(report.table().rowCount())
               .arg(files.size())
               .arg(lines)
               .arg(runTime, 0, 'f', 3)
               .arg(readTime, 0, 'f', 3)
               .arg(reconcileTime, 0, 'f', 3)
               .arg(100 * (readTime + reconcileTime) / runTime, 0, 'f', 1);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    double sizeMb = 500;
    long items = 2000000;
    int repeat = 3;
    QString work = QDir::temp().filePath(QStringLiteral("pavessa-bench"));
    bool readOnly = false, reconcileOnly = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--size-mb"))
            sizeMb = value.toDouble(), ++i;
        else if (a == QLatin1String("--items"))
            items = value.toLong(), ++i;
        else if (a == QLatin1String("--repeat"))
            repeat = std::max(1, value.toInt()), ++i;
        else if (a == QLatin1String("--work"))
            work = value, ++i;
        else if (a == QLatin1String("--read-only"))
            readOnly = true;
        else if (a == QLatin1String("--reconcile-only"))
            reconcileOnly = true;
        else {
            QTextStream(stderr) << "bench_efd [--size-mb 500] [--items 2000000] [--repeat 3] [--work DIR] "
                                   "[--read-only | --reconcile-only]\n";
            return 2;
        }
    }
    QDir().mkpath(work);
    if (!reconcileOnly && readBenchmark(work, sizeMb, repeat) != 0)
        return 1;
    if (!readOnly && reconciliationBenchmark(work, items, repeat) != 0)
        return 1;
    return 0;
}
