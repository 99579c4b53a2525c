// The statement run as consecutive day ranges side by side against the same
// statement run once: the same working table, up to the order within equal
// NOME, and the same stop, failure and busy signals.
#include "fixture_db.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "report_selection.h"
#include "scoped_environment.h"
#include "source_query.h"
#include "working_table.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

int day(int y, int m, int d) { return CalendarDate::fromQDate(QDate(y, m, d)); }

// The tables give a movement as 0 (sales) or 1 (purchases) and a date as its
// day number, CalendarDate::NullDate for an empty editor.
Movement movementOf(int movement) { return movement == 0 ? Movement::Sales : Movement::Purchases; }
QDate dateOf(int day) { return day == CalendarDate::NullDate ? QDate() : CalendarDate::toQDate(day); }

FixedSelection selection(int movement, int from, int to)
{
    return TestSelection::selection(movementOf(movement), dateOf(from), dateOf(to));
}

// Notes whether the run said it was busy, and can stop at its first event.
class WatchingSink final : public ProgressSink
{
public:
    void setMaximum(int m) override { maximum = m; }
    void setPosition(int) override {}
    void advance() override {}
    void processEvents() override { ++events; }
    bool stopRequested() const override { return stopAtOnce && events > 0; }
    void setBusy(bool b) override
    {
        busy = b;
        if (b) {
            ++busySpells;
            maximumWhenBusy = maximum;
        }
    }
    int maximum = -1, maximumWhenBusy = -2, events = 0, busySpells = 0;
    bool busy = false, stopAtOnce = false;
};

struct Outcome {
    QStringList source; // the source rows, every column as text
    QStringList rows;   // the working table as shown, without the ICMS rate
    int parts = 0;      // ranges the statement ran as
    int sourceRows = 0;
};

SourceQuery::Splitting oneStatement() { return {1, 0}; }
SourceQuery::Splitting ranges(int parts) { return {parts, 0}; }

// The report run alone, on a connection the caller may keep between runs.
Outcome report(HostDatabase &db, const SourceQuery::Splitting &splitting, int movement, int from, int to)
{
    Outcome out;
    ReportRun report(db);
    report.setSplitting(splitting);
    WatchingSink sink;
    if (report.execute(selection(movement, from, to), sink) != ReportRun::Outcome::Completed)
        return {};
    const WorkingTable &table = report.table();
    for (int i = 0; i < table.rowCount(); ++i) {
        // A row keeps the ICMS rate of the first source row of its key, and
        // rows with equal NOME may come in another order.
        QStringList cells;
        for (int f = 0; f < WorkingTable::FieldCount; ++f)
            cells << (f == WorkingTable::ALIQ_ICMS ? QString() : table.displayText(i, WorkingTable::Field(f)));
        out.rows << cells.join(QLatin1Char('|'));
    }
    out.sourceRows = sink.maximum;
    out.parts = int(report.sourceQuery().lastParts().size());
    return out;
}

// A source row as text, NOME first: the order compared is by name.
QString sourceCells(const SourceRow &row)
{
    QStringList cells{row.nome, row.date.toString(Qt::ISODate), row.codigo, row.cfop, row.ncm};
    for (const double value : {row.quantidade, row.total, row.aliqIcms, row.baseIcms, row.valorIcms, row.aliqPis,
                               row.aliqCofins, row.valorPis, row.valorCofins})
        cells << DisplayFormat::generalFloat(value);
    return cells.join(QLatin1Char('|'));
}

Outcome runWith(const SourceQuery::Splitting &splitting, int movement, int from, int to)
{
    Outcome out;
    HostDatabase db;
    {
        SourceQuery query(db);
        query.setSplitting(splitting);
        if (!query.open(movementOf(movement), TestSelection::periodDate(dateOf(from)),
                        TestSelection::periodDate(dateOf(to))))
            return {};
        for (int i = 0; i < query.rowCount(); ++i)
            out.source << sourceCells(query.row(i));
        out.parts = int(query.lastParts().size());
    }
    const Outcome run = report(db, splitting, movement, from, to);
    out.rows = run.rows;
    out.sourceRows = run.sourceRows;
    return out;
}

// Empty when equal up to the order of rows within equal names (the same
// names in the same order, and the same rows); else what differs.
QString differenceUpToNameOrder(QStringList split, QStringList whole, int nameColumn)
{
    auto names = [nameColumn](const QStringList &rows) {
        QStringList out;
        for (const QString &row : rows)
            out << row.section(QLatin1Char('|'), nameColumn, nameColumn);
        return out;
    };
    if (split.size() != whole.size())
        return QStringLiteral("%1 rows split, %2 whole").arg(split.size()).arg(whole.size());
    const QStringList splitNames = names(split), wholeNames = names(whole);
    for (qsizetype i = 0; i < splitNames.size(); ++i) {
        if (splitNames[i] != wholeNames[i])
            return QStringLiteral("name %1: \"%2\" split, \"%3\" whole").arg(i).arg(splitNames[i], wholeNames[i]);
    }
    std::sort(split.begin(), split.end());
    std::sort(whole.begin(), whole.end());
    for (qsizetype i = 0; i < split.size(); ++i) {
        if (split[i] != whole[i])
            return QStringLiteral("sorted row %1:\n  split %2\n  whole %3").arg(i).arg(split[i], whole[i]);
    }
    return {};
}

// Empty when the same source rows and working table up to the order within
// equal names; else what differs.
QString outcomeDifference(const Outcome &split, const Outcome &whole)
{
    if (split.sourceRows != whole.sourceRows || split.source.size() != split.sourceRows)
        return QStringLiteral("source rows: %1 split (%2 read), %3 whole")
            .arg(split.sourceRows)
            .arg(split.source.size())
            .arg(whole.sourceRows);
    const QString source = differenceUpToNameOrder(split.source, whole.source, 0);
    if (!source.isEmpty())
        return QStringLiteral("source: ") + source;
    const QString rows = differenceUpToNameOrder(split.rows, whole.rows, 2);
    return rows.isEmpty() ? QString() : QStringLiteral("working table: ") + rows;
}

#define COMPARE_OUTCOMES(split, whole)                                                                                 \
    do {                                                                                                               \
        const QString difference = outcomeDifference(split, whole);                                                    \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                                        \
    } while (false)

#define COMPARE_UP_TO_NAME_ORDER(split, whole, nameColumn)                                                             \
    do {                                                                                                               \
        const QString difference = differenceUpToNameOrder(split, whole, nameColumn);                                  \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                                        \
    } while (false)

// Products whose names differ by case, accents and trailing spaces, some
// shared by several codes, and documents spread over 2011.
const QStringList &anyNames()
{
    static const QStringList names = {
        QStringLiteral("Açúcar"), QStringLiteral("Acucar"),  QStringLiteral("açúcar"),  QStringLiteral("Água"),
        QStringLiteral("Zebu"),   QStringLiteral("abacate"), QStringLiteral("Abacate"), QStringLiteral("Abacate "),
        QStringLiteral("Óleo"),   QStringLiteral("óleo"),    QStringLiteral("Café"),    QStringLiteral("Cafe"),
        QStringLiteral(""),       QStringLiteral("€ vale"),  QStringLiteral("Ωmega"),   QStringLiteral("Sal"),
    };
    return names;
}

// What a DOS code page can hold, and no empty name (Paradox reads it as null).
const QStringList &codePage850Names()
{
    static const QStringList names = [] {
        QStringList out = anyNames();
        out.replace(out.indexOf(QString()), QStringLiteral("Pão"));
        out.replace(out.indexOf(QStringLiteral("€ vale")), QStringLiteral("pão"));
        out.replace(out.indexOf(QStringLiteral("Ωmega")), QStringLiteral("Ñandu"));
        return out;
    }();
    return names;
}

void fillYear(FixtureDatabase &f, int documents, const QStringList &names = anyNames())
{
    f.exec(QStringLiteral("BEGIN"));
    for (int p = 0; p < 24; ++p) // codes 16..23 share names with 0..7
        f.addProduct(QString::number(100 + p), names[p % names.size()], QStringLiteral("NCM%1").arg(p % 5));
    f.addTax(QStringLiteral("103"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
    QRandomGenerator random(11);
    const QStringList cfops = {QStringLiteral("5.102"), QStringLiteral("5102"), QStringLiteral("6.108"),
                               QStringLiteral("5.405")};
    for (int d = 0; d < documents; ++d) {
        const QString date = QDate(2011, 1, 1).addDays(random.bounded(365)).toString(Qt::ISODate);
        const QString cfop = cfops[random.bounded(cfops.size())];
        const QString code = QString::number(100 + random.bounded(24));
        const int controle =
            f.addSale(date, cfop, code, random.bounded(1, 9), random.bounded(1, 500) / 4.0, random.bounded(2) ? 18 : 12,
                      QVariant(), QVariant(), random.bounded(20) == 0 ? QVariant(QStringLiteral("S")) : QVariant(),
                      random.bounded(25) == 0 ? QVariant(QStringLiteral("cancelada")) : QVariant());
        f.addSaleItem(controle, QString::number(100 + random.bounded(24)), 2, 10.5);
        f.addPurchase(date, cfop == QLatin1String("5102") ? QStringLiteral("1102") : QStringLiteral("2.102"),
                      QString::number(100 + random.bounded(24)), random.bounded(1, 20), random.bounded(1, 900) / 8.0);
    }
    f.exec(QStringLiteral("COMMIT"));
}

} // namespace

class TestSplitQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        FixtureDatabase::defaultBackend() = HostBackend::Sqlite;
    }

    void sameTableAsOneStatement_data()
    {
        QTest::addColumn<int>("movement");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("split"); // whether the period is cut at all
        const int n = CalendarDate::NullDate;
        for (int movement : {0, 1}) {
            const char *m = movement == 0 ? "vendas" : "compras";
            auto row = [m](const char *name) -> QTestData & { return QTest::addRow("%s, %s", m, name); };
            row("year, 2 ranges") << movement << day(2011, 1, 1) << day(2011, 12, 31) << 2 << true;
            row("year, 3 ranges") << movement << day(2011, 1, 1) << day(2011, 12, 31) << 3 << true;
            row("year, 8 ranges") << movement << day(2011, 1, 1) << day(2011, 12, 31) << 8 << true;
            row("two days") << movement << day(2011, 6, 1) << day(2011, 6, 2) << 4 << true;
            row("one day") << movement << day(2011, 6, 1) << day(2011, 6, 1) << 4 << false;
            row("no documents") << movement << day(2012, 1, 1) << day(2012, 12, 31) << 4 << false;
            row("start after end") << movement << day(2011, 12, 31) << day(2011, 1, 1) << 4 << false;
            row("empty start") << movement << n << day(2011, 3, 31) << 3 << true;
            row("empty end") << movement << day(2011, 1, 1) << n << 3 << false;
            row("both empty") << movement << n << n << 3 << false;
        }
    }
    void sameTableAsOneStatement()
    {
        QFETCH(int, movement);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, parts);
        QFETCH(bool, split);
        FixtureDatabase f;
        fillYear(f, 1500);
        f.release();
        const Outcome whole = runWith(oneStatement(), movement, from, to);
        const Outcome cut = runWith(ranges(parts), movement, from, to);
        QCOMPARE(whole.parts, 1);
        if (split)
            QVERIFY2(cut.parts > 1 && cut.parts <= parts, qPrintable(QString::number(cut.parts)));
        else
            QCOMPARE(cut.parts, 1);
        COMPARE_OUTCOMES(cut, whole);
    }

    // Where the merge by bytes might not be the engine's order, one statement runs.
    void unsureMergeRunsOneStatement_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("names compared without case")
            << QStringLiteral("CREATE TABLE ACADPROD2 (CODIGO VARCHAR(20), NOME VARCHAR(60) COLLATE NOCASE,"
                              " NCM VARCHAR(20), PERC_PIS REAL, PERC_COFINS REAL);"
                              "INSERT INTO ACADPROD2 SELECT * FROM ACADPROD; DROP TABLE ACADPROD;"
                              "ALTER TABLE ACADPROD2 RENAME TO ACADPROD");
        QTest::newRow("a product without a name")
            << QStringLiteral("UPDATE ACADPROD SET NOME = NULL WHERE CODIGO = '105'");
        QTest::newRow("bytes for a name") << QStringLiteral("UPDATE ACADPROD SET NOME = X'41' WHERE CODIGO = '106'");
        QTest::newRow("dates compared without case") << QStringLiteral(
            "CREATE TABLE V2 (CONTROLE INTEGER PRIMARY KEY, CFOP VARCHAR(6), DT_EMISS DATE COLLATE NOCASE,"
            " OBSERV1 VARCHAR(60)); INSERT INTO V2 SELECT * FROM VENDDEVO; DROP TABLE VENDDEVO;"
            "ALTER TABLE V2 RENAME TO VENDDEVO");
    }
    void unsureMergeRunsOneStatement()
    {
        QFETCH(QString, change);
        FixtureDatabase f;
        fillYear(f, 300);
        for (const QString &statement : change.split(QLatin1Char(';')))
            f.exec(statement);
        f.release();
        const Outcome whole = runWith(oneStatement(), 0, day(2011, 1, 1), day(2011, 12, 31));
        const Outcome cut = runWith(ranges(2), 0, day(2011, 1, 1), day(2011, 12, 31));
        QCOMPARE(cut.parts, 1);
        QCOMPARE(cut.source, whole.source);
        QCOMPARE(cut.rows, whole.rows);
    }

    // A date written as date and time sorts between two days: it still
    // falls in exactly one range.
    void valuesBetweenDaysKeepTheirRange()
    {
        FixtureDatabase f;
        fillYear(f, 200);
        f.addProduct(QStringLiteral("900"), QStringLiteral("Relógio"));
        for (const char *date : {"2011-06-30 23:59:59", "2011-07-01 00:00:01", "2011-06-30T12:00"})
            f.addSale(QString::fromLatin1(date), QStringLiteral("5102"), QStringLiteral("900"), 1, 7);
        f.release();
        for (int parts : {2, 3, 5, 9}) {
            const Outcome whole = runWith(oneStatement(), 0, day(2011, 1, 1), day(2011, 12, 31));
            const Outcome cut = runWith(ranges(parts), 0, day(2011, 1, 1), day(2011, 12, 31));
            QVERIFY(cut.parts > 1);
            COMPARE_OUTCOMES(cut, whole);
        }
    }

    // Short periods are not worth the threads.
    void shortPeriodRunsOneStatement()
    {
        FixtureDatabase f;
        fillYear(f, 100);
        f.release();
        const Outcome cut = runWith({4, 1000}, 0, day(2011, 1, 1), day(2011, 12, 31));
        QCOMPARE(cut.parts, 1);
    }

    // The demo database: many more rows, every product and both movements.
    void demoDatabase_data()
    {
        QTest::addColumn<int>("movement");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        for (int movement : {0, 1}) {
            const char *m = movement == 0 ? "vendas" : "compras";
            QTest::addRow("%s, whole period", m) << movement << day(2025, 1, 1) << day(2025, 12, 31);
            QTest::addRow("%s, one month", m) << movement << day(2025, 3, 1) << day(2025, 3, 31);
            QTest::addRow("%s, one day", m) << movement << day(2025, 3, 10) << day(2025, 3, 10);
        }
    }
    void demoDatabase()
    {
        QFETCH(int, movement);
        QFETCH(int, from);
        QFETCH(int, to);
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.db"));
        if (!QFile::exists(path)) {
            QCOMPARE(QProcess::execute(QStringLiteral(PAVESSA_MAKE_DEMO_DB),
                                       {QStringLiteral("--sales-items"), QStringLiteral("60000"),
                                        QStringLiteral("--from"), QStringLiteral("2025-01-01"), QStringLiteral("--to"),
                                        QStringLiteral("2025-12-31"), path}),
                     0);
        }
        QFile aliases(dir.filePath(QStringLiteral("aliases.ini")));
        QVERIFY(aliases.open(QIODevice::WriteOnly | QIODevice::Truncate));
        aliases.write(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=%1\n").arg(path).toUtf8());
        aliases.close();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES", aliases.fileName().toLocal8Bit());

        const Outcome whole = runWith(oneStatement(), movement, from, to);
        const Outcome cut = runWith(ranges(3), movement, from, to);
        QVERIFY(whole.sourceRows > 0);
        QCOMPARE(cut.parts, from == to ? 1 : 3);
        COMPARE_OUTCOMES(cut, whole);
    }

    // A statement that fails in one range only: the run ends with that
    // range's message, as one statement would, and is no longer busy.
    void failureInOneRangeEndsTheRun()
    {
        FixtureDatabase f;
        fillYear(f, 300);
        // Totals whose sum on one day does not fit in a double: that day's
        // group is not a finite amount, and the range holding it fails.
        f.addProduct(QStringLiteral("901"), QStringLiteral("Grande"));
        for (int i = 0; i < 2; ++i)
            f.addSale(QStringLiteral("2011-11-20"), QStringLiteral("5102"), QStringLiteral("901"), 1, 1e308);
        f.release();
        QStringList messages;
        for (const SourceQuery::Splitting &splitting : {oneStatement(), ranges(2)}) {
            HostDatabase db;
            ReportRun report(db);
            report.setSplitting(splitting);
            WatchingSink sink;
            try {
                report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink);
                QFAIL("the sum fitted");
            } catch (const ReportError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("não é um número finito")), qPrintable(e.message()));
                messages << e.message();
            }
            QVERIFY(!sink.busy);
            QCOMPARE(sink.busySpells, 1);
        }
        QCOMPARE(messages.value(1), messages.value(0));
    }

    // Stop while the ranges run: every range ends, the run reports a stop.
    void stopEndsEveryRange()
    {
        FixtureDatabase f;
        fillYear(f, 1500);
        f.release();
        HostDatabase db;
        ReportRun report(db);
        report.setSplitting(ranges(2));
        WatchingSink sink;
        sink.stopAtOnce = true;
        QCOMPARE(report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink), ReportRun::Outcome::Stopped);
        QVERIFY(!sink.busy);
        QCOMPARE(report.table().rowCount(), 0);
        // The connection is usable for the next run.
        sink.stopAtOnce = false;
        QCOMPARE(report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink), ReportRun::Outcome::Completed);
        QVERIFY(report.table().rowCount() > 0);
    }

    // A folder of Paradox tables: its private copy is cut into ranges like a
    // SQLite file, and gives the working table of one statement and of the
    // same rows in a SQLite file.
    void paradoxFolderSplits_data()
    {
        QTest::addColumn<int>("movement");
        QTest::newRow("vendas") << 0;
        QTest::newRow("compras") << 1;
    }
    void paradoxFolderSplits()
    {
        QFETCH(int, movement);
        FixtureDatabase f(HostBackend::Paradox);
        fillYear(f, 1500, codePage850Names());
        f.release();
        const int from = day(2011, 1, 1), to = day(2011, 12, 31);
        const Outcome whole = runWith(oneStatement(), movement, from, to);
        const Outcome cut = runWith(ranges(2), movement, from, to);
        QCOMPARE(whole.parts, 1);
        QCOMPARE(cut.parts, 2);
        QVERIFY(whole.sourceRows > 500);
        COMPARE_OUTCOMES(cut, whole);

        f.writeAliases(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n"));
        HostDatabase sqlite;
        const Outcome onSqlite = report(sqlite, oneStatement(), movement, from, to);
        QCOMPARE(cut.sourceRows, onSqlite.sourceRows);
        COMPARE_UP_TO_NAME_ORDER(cut.rows, onSqlite.rows, 2);
    }

    // Another program adds documents at both ends of the year between two
    // runs on the same connection: the copy is brought up to date before the
    // period is cut, so both ranges see the new rows.
    void paradoxChangeReachesEveryRange()
    {
        FixtureDatabase f(HostBackend::Paradox);
        fillYear(f, 600, codePage850Names());
        f.release();
        const int from = day(2011, 1, 1), to = day(2011, 12, 31);
        HostDatabase db;
        const Outcome before = report(db, ranges(2), 0, from, to);
        QCOMPARE(before.parts, 2);

        f.addProduct(QStringLiteral("900"), QStringLiteral("Vinagre"));
        f.addSale(QStringLiteral("2011-01-03"), QStringLiteral("5102"), QStringLiteral("900"), 2, 7);
        f.addSale(QStringLiteral("2011-12-29"), QStringLiteral("5102"), QStringLiteral("900"), 3, 11);
        f.release();
        const Outcome after = report(db, ranges(2), 0, from, to);
        QCOMPARE(after.parts, 2);
        QCOMPARE(after.sourceRows, before.sourceRows + 2);
        const QStringList added = after.rows.filter(QStringLiteral("|900|Vinagre|"));
        QCOMPARE(added.size(), 2);
        QVERIFY2(added.filter(QStringLiteral("01/2011|")).size() == 1, qPrintable(added.join(QLatin1Char('\n'))));
        QVERIFY2(added.filter(QStringLiteral("12/2011|")).size() == 1, qPrintable(added.join(QLatin1Char('\n'))));
        QVERIFY(before.rows.filter(QStringLiteral("|900|")).isEmpty());

        HostDatabase fresh;
        const Outcome whole = report(fresh, oneStatement(), 0, from, to);
        QCOMPARE(after.sourceRows, whole.sourceRows);
        COMPARE_UP_TO_NAME_ORDER(after.rows, whole.rows, 2);
    }

    // Another program commits and checkpoints while reports split their
    // period: each report shows the books as they were at one moment, or
    // says they changed; never that a sound file is damaged.
    void writerMeanwhile_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("write-ahead log") << "WAL";
        QTest::newRow("rollback journal") << "DELETE";
    }
    void writerMeanwhile()
    {
        QFETCH(QString, journal);
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (shell.isEmpty() || sqlite.isEmpty())
            QSKIP("needs sh and the sqlite3 shell");
        FixtureDatabase f;
        fillYear(f, 1000);
        f.exec(QStringLiteral("PRAGMA journal_mode = %1").arg(journal));
        f.release();
        const QString path = f.path();
        const int from = day(2011, 1, 1), to = day(2011, 12, 31);
        // The writer moves the books between two states, every sales item a
        // real more or less, rewriting each of their pages.
        auto shift = [&path](int by) {
            const QString connection = QStringLiteral("writer-setup");
            bool done = false;
            {
                QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                writer.setDatabaseName(path);
                done = writer.open()
                    && QSqlQuery(writer).exec(QStringLiteral("UPDATE VENDITEM SET VL_TOTAL = VL_TOTAL + %1").arg(by));
                writer.close();
            }
            QSqlDatabase::removeDatabase(connection);
            return done;
        };
        QStringList before, after;
        {
            HostDatabase db;
            before = report(db, ranges(4), 0, from, to).rows;
        }
        QVERIFY(shift(1));
        {
            HostDatabase db;
            after = report(db, ranges(4), 0, from, to).rows;
        }
        QVERIFY(shift(-1));
        QVERIFY(!before.isEmpty() && before != after);

        // Another program, each write a process of its own: the last
        // connection to close checkpoints the log into the file and removes
        // it, as a program that ends does.
        HostDatabase db;
        QProcess writer;
        writer.setProgram(shell);
        writer.setArguments({QStringLiteral("-c"),
                             QStringLiteral("while :; do for by in 1 -1; do \"$0\" -cmd '.timeout 5000' \"$1\" "
                                            "\"UPDATE VENDITEM SET VL_TOTAL = VL_TOTAL + $by\" || exit 1; done; done"),
                             sqlite, path});
        writer.start();
        QVERIFY(writer.waitForStarted());
        int completed = 0, changed = 0;
        QString unexpected;
        for (int i = 0; i < 50 && unexpected.isEmpty(); ++i) {
            try {
                const QStringList rows = report(db, ranges(4), 0, from, to).rows;
                if (differenceUpToNameOrder(rows, before, 2).isEmpty()
                    || differenceUpToNameOrder(rows, after, 2).isEmpty())
                    ++completed;
                else
                    unexpected = QStringLiteral("report %1 matches neither state: %2")
                                     .arg(i)
                                     .arg(differenceUpToNameOrder(rows, before, 2));
            } catch (const ReportError &e) {
                if (e.message().contains(QStringLiteral("o banco foi alterado durante a leitura; tente novamente")))
                    ++changed;
                else
                    unexpected = QStringLiteral("report %1: %2").arg(i).arg(e.message());
            }
        }
        const bool writing = writer.state() == QProcess::Running;
        writer.kill();
        writer.waitForFinished();
        QVERIFY2(writing, writer.readAllStandardError().constData());
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
        QCOMPARE(completed + changed, 50);
        qInfo("%d reports read, %d said the books changed", completed, changed);
    }

    // The descriptors kept on a host file, so that SQLite's locks on it hold
    // while this process reads it, go with the last connection to it: a
    // window that reads one file after another does not keep them all open.
    void hostFileDescriptorsGoWithTheConnections()
    {
#ifdef Q_OS_WIN
        // Wine shows a /proc/self/fd, but the files stay with its server, not in the process.
        QSKIP("counts descriptors in /proc/self/fd, which a Windows process does not have");
#endif
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        if (!descriptors.exists())
            QSKIP("needs /proc/self/fd");
        FixtureDatabase f;
        fillYear(f, 300);
        f.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        f.release();
        const QString path = QFileInfo(f.path()).canonicalFilePath();
        auto openOnTheFile = [&] {
            int count = 0;
            for (const QFileInfo &link :
                 descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                count += link.symLinkTarget().startsWith(path) ? 1 : 0;
            return count;
        };
        QCOMPARE(openOnTheFile(), 0);
        {
            HostDatabase db;
            QVERIFY(!report(db, ranges(2), 0, day(2011, 1, 1), day(2011, 12, 31)).rows.isEmpty());
            QVERIFY(openOnTheFile() > 0);
        }
        QCOMPARE(openOnTheFile(), 0);
    }

    // Busy while the statement runs, not once rows can be counted.
    void busyUntilRowsArrive()
    {
        FixtureDatabase f;
        fillYear(f, 300);
        f.release();
        for (const SourceQuery::Splitting &splitting : {oneStatement(), ranges(2)}) {
            HostDatabase db;
            ReportRun report(db);
            report.setSplitting(splitting);
            WatchingSink sink;
            QCOMPARE(report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink),
                     ReportRun::Outcome::Completed);
            QCOMPARE(sink.busySpells, 1);
            QVERIFY(!sink.busy);
            QCOMPARE(sink.maximumWhenBusy, -1); // no maximum set before the rows arrived
            QVERIFY(sink.maximum > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSplitQuery)
#include "tst_split_query.moc"
