// The report run over small host databases: what the statements select, how
// the rows fold, the headings, the null date, failures and read-only access.
#include "fixture_db.h"

#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"
#include "read_warnings.h"
#include "report_error.h"
#include "report_run.h"
#include "selection.h"
#include "working_table.h"

#include <QFileInfo>
#include <QTest>

namespace {

class RecordingSink final : public ProgressSink
{
public:
    void setMaximum(int m) override { maximum = m; }
    void setPosition(int p) override { position = p; }
    void advance() override { ++position; }
    void processEvents() override { ++events; }
    bool stopRequested() const override { return stopAt >= 0 && position >= stopAt; }
    int maximum = -1, position = -1, events = 0, stopAt = -1;
};

int day(int y, int m, int d) { return CalendarDate::fromQDate(QDate(y, m, d)); }

FixedSelection selection(int movement, int from, int to)
{
    const QLocale locale;
    auto text = [&locale](int d) {
        return d == CalendarDate::NullDate ? QString() : locale.toString(CalendarDate::toQDate(d), QStringLiteral("dd/MM/yyyy"));
    };
    return FixedSelection(from, to, movement, text(from), text(to));
}

struct Result {
    WorkingTable table;
    ReportHeadings headings;
    RecordingSink sink;
};

// Runs a report on the fixture and returns what a user would see.
void run(FixtureDatabase &fixture, Result &r, int movement = 0, int from = day(2011, 1, 1),
         int to = day(2011, 12, 31))
{
    fixture.release();
    HostDatabase db;
    ReportRun report(db, r.table, r.headings);
    QCOMPARE(report.execute(selection(movement, from, to), r.sink), ReportRun::Outcome::Completed);
}

// Alias files and file paths of SQLite's own driver: the same on every engine.
#define sqliteOnly()                                                                                                   \
    do {                                                                                                               \
        QFETCH_GLOBAL(HostBackend, backend);                                                                           \
        if (backend != HostBackend::Sqlite)                                                                            \
            QSKIP("about the sqlite alias only");                                                                     \
    } while (false)

QStringList rows(const WorkingTable &t)
{
    QStringList out;
    for (int i = 0; i < t.rowCount(); ++i) {
        QStringList cells;
        for (int f = 0; f < WorkingTable::FieldCount; ++f)
            cells << t.displayText(i, WorkingTable::Field(f));
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestReportRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    // Every case runs on every engine and must give the same working table;
    // only the order among source rows with equal NOME is the engine's.
    void initTestCase_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::newRow("sqlite") << HostBackend::Sqlite;
        QTest::newRow("postgresql") << HostBackend::PostgreSql;
        QTest::newRow("odbc-sqlite") << HostBackend::Odbc;
        QTest::newRow("odbc-postgresql") << HostBackend::OdbcPostgreSql;
        QTest::newRow("paradox") << HostBackend::Paradox;
    }
    void init()
    {
        QFETCH_GLOBAL(HostBackend, backend);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        FixtureDatabase::defaultBackend() = backend;
    }

    void foldKeepsFirstOccurrenceOrder()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("001"), QStringLiteral("Açúcar Cristal 1kg"), QStringLiteral("1701.99.00"));
        f.addProduct(QStringLiteral("002"), QStringLiteral("Café Torrado 500g"), QStringLiteral("0901.21.00"), 0.65, 3);
        // Same product and month, same CFOP written with and without a dot: one row.
        f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("001"), 2.5, 10.0);
        f.addSale(QStringLiteral("2011-03-20"), QStringLiteral("5102"), QStringLiteral("001"), 1.0, 1000.0);
        f.addSale(QStringLiteral("2011-03-20"), QStringLiteral("6.102"), QStringLiteral("001"), 1.0, 5.0);
        f.addSale(QStringLiteral("2011-04-01"), QStringLiteral("5.102"), QStringLiteral("002"), 3.0, 30.0);
        Result r;
        run(f, r);
        // Ordered by name, then folded in order of first occurrence.
        QCOMPARE(rows(r.table), QStringList({
            QStringLiteral("03/2011|001|Açúcar Cristal 1kg|3,500|1.010,00|18|1.010,00|181,80|1,65|16,67|7,6|76,76|5102|1701.99.00"),
            QStringLiteral("03/2011|001|Açúcar Cristal 1kg|1,000|5,00|18|5,00|0,90|1,65|0,08|7,6|0,38|6102|1701.99.00"),
            QStringLiteral("04/2011|002|Café Torrado 500g|3,000|30,00|18|30,00|5,40|0,65|0,20|3|0,90|5102|0901.21.00"),
        }));
        QCOMPARE(r.sink.maximum, 4);
        QCOMPARE(r.sink.position, 4);
        QVERIFY(r.sink.events >= 4);
        QCOMPARE(r.headings.movement, QStringLiteral("Movimento: Vendas"));
        QCOMPARE(r.headings.period, QStringLiteral("Período: 01/01/2011 até 31/12/2011"));
    }

    void interleavedKeysSum()
    {
        // K1, K2, K1, K3 arrive in this order (names sort them so): K1 holds rows 1 and 3.
        FixtureDatabase f;
        f.addProduct(QStringLiteral("A"), QStringLiteral("A produto"));
        f.addProduct(QStringLiteral("B"), QStringLiteral("B produto"));
        f.addSale(QStringLiteral("2011-05-02"), QStringLiteral("5102"), QStringLiteral("A"), 1, 10);
        f.addSale(QStringLiteral("2011-06-02"), QStringLiteral("5102"), QStringLiteral("A"), 1, 20);
        f.addSale(QStringLiteral("2011-05-03"), QStringLiteral("5102"), QStringLiteral("A"), 1, 30);
        f.addSale(QStringLiteral("2011-05-03"), QStringLiteral("5102"), QStringLiteral("B"), 1, 40);
        Result r;
        run(f, r);
        QCOMPARE(r.table.rowCount(), 3);
        QCOMPARE(r.table.text(0, WorkingTable::MES), QStringLiteral("05/2011"));
        QCOMPARE(r.table.number(0, WorkingTable::TOTAL), 40.0);
        QCOMPARE(r.table.text(1, WorkingTable::MES), QStringLiteral("06/2011"));
        QCOMPARE(r.table.text(2, WorkingTable::CODIGO), QStringLiteral("B"));
    }

    void substitutionTaxOverride_data()
    {
        QTest::addColumn<QStringList>("tributos"); // the product's tax rows, in table order
        QTest::addColumn<QString>("cfop");
        QTest::addColumn<QString>("expected");
        const QString st = QStringLiteral("Subst. Tributária");
        QTest::newRow("sale in state") << QStringList{st} << "5.102" << "5403";
        QTest::newRow("interstate") << QStringList{st} << "6.108" << "6405";
        QTest::newRow("entry untouched") << QStringList{st} << "1.102" << "1102";
        QTest::newRow("upper case") << QStringList{QStringLiteral("SUBST. TRIBUTÁRIA")} << "5.102" << "5102";
        QTest::newRow("no accent") << QStringList{QStringLiteral("Subst. Tributaria")} << "5.102" << "5102";
        QTest::newRow("no tax row") << QStringList{} << "5.102" << "5102";
        QTest::newRow("first row decides") << QStringList{st, QStringLiteral("Tributado")} << "5.102" << "5403";
        QTest::newRow("later row ignored") << QStringList{QStringLiteral("Tributado"), st} << "5.102" << "5102";
    }
    void substitutionTaxOverride()
    {
        QFETCH(QStringList, tributos);
        QFETCH(QString, cfop);
        QFETCH(QString, expected);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("10"), QStringLiteral("Cerveja Lata 350ml"));
        f.addProduct(QStringLiteral("11"), QStringLiteral("Outro"));
        f.addTax(QStringLiteral("11"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
        const QStringList ufs{QStringLiteral("SP"), QStringLiteral("RJ"), QStringLiteral("MG")};
        for (int i = 0; i < tributos.size(); ++i)
            f.addTax(QStringLiteral("10"), ufs[i], tributos[i]);
        f.addSale(QStringLiteral("2011-03-15"), cfop, QStringLiteral("10"), 1, 10);
        Result r;
        run(f, r);
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.text(0, WorkingTable::CFOP), expected);
    }

    void salesExclusionsAndBounds()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-01"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);     // start day
        f.addSale(QStringLiteral("2011-03-31"), QStringLiteral("5102"), QStringLiteral("1"), 1, 2);     // end day
        f.addSale(QStringLiteral("2011-02-28"), QStringLiteral("5102"), QStringLiteral("1"), 1, 4);     // before
        f.addSale(QStringLiteral("2011-04-01"), QStringLiteral("5102"), QStringLiteral("1"), 1, 8);     // after
        f.addSale(QStringLiteral("2011-03-10"), QStringLiteral("5102"), QStringLiteral("1"), 1, 16, 18, {}, {},
                  QStringLiteral("S"));                                                                    // edited item
        f.addSale(QStringLiteral("2011-03-10"), QStringLiteral("5102"), QStringLiteral("1"), 1, 32, 18, {}, {}, {},
                  QStringLiteral("CANCELADA"));                                                            // cancelled document
        Result r;
        run(f, r, 0, day(2011, 3, 1), day(2011, 3, 31));
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.number(0, WorkingTable::TOTAL), 3.0);
    }

    void purchases()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addTax(QStringLiteral("1"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
        f.addPurchase(QStringLiteral("2011-07-09"), QStringLiteral("1.403"), QStringLiteral("1"), 10, 100);
        f.addPurchase(QStringLiteral("2011-07-10"), QStringLiteral("1403"), QStringLiteral("1"), 5, 50);
        f.addPurchase(QStringLiteral("2011-08-01"), QStringLiteral("5.102"), QStringLiteral("1"), 1, 1); // override applies too
        f.addSale(QStringLiteral("2011-07-09"), QStringLiteral("5102"), QStringLiteral("1"), 1, 999);
        Result r;
        run(f, r, 1);
        QCOMPARE(rows(r.table), QStringList({
            QStringLiteral("07/2011|1|Produto|15,000|150,00|12|150,00|18,00|1,65|2,48|7,6|11,40|1403|1701.99.00"),
            QStringLiteral("08/2011|1|Produto|1,000|1,00|12|1,00|0,12|1,65|0,02|7,6|0,08|5403|1701.99.00"),
        }));
        QCOMPARE(r.headings.movement, QStringLiteral("Movimento: Compras"));
    }

    void firstRowKeepsRatesAndName()
    {
        // Two ICMS rates in one key: one row, the first rate, summed base and value.
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QString(55, QLatin1Char('N')));
        const int doc = f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5102"), QStringLiteral("1"), 1, 100, 7);
        f.addSaleItem(doc, QStringLiteral("1"), 1, 200, 18);
        Result r;
        run(f, r);
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.text(0, WorkingTable::DESCRICAO), QString(40, QLatin1Char('N')));
        QCOMPARE(r.table.number(0, WorkingTable::ALIQ_ICMS), 7.0);
        QCOMPARE(r.table.number(0, WorkingTable::BASE_ICMS), 300.0);
        QCOMPARE(r.table.number(0, WorkingTable::VALOR_ICMS), 43.0);
    }

    void nulls()
    {
        FixtureDatabase f;
        f.exec(QStringLiteral("INSERT INTO ACADPROD VALUES ('1', NULL, NULL, NULL, NULL)"));
        f.exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (1, NULL, '2011-03-05', NULL)"));
        f.exec(QStringLiteral("INSERT INTO VENDITEM VALUES (1, '1', NULL, NULL, NULL, NULL, NULL, NULL)"));
        Result r;
        run(f, r);
        // Null amounts add 0 and a new row stores 0, not null; null texts are empty.
        QCOMPARE(rows(r.table), QStringList({QStringLiteral("03/2011|1||0,000|0,00|0|0,00|0,00|0|0,00|0|0,00||")}));
        QVERIFY(!r.table.isNull(0, WorkingTable::TOTAL));
    }

    void nullDate_data()
    {
        QTest::addColumn<bool>("startEmpty");
        QTest::addColumn<bool>("endEmpty");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("period");
        QTest::newRow("both empty") << true << true << 0 << "Período:  até ";
        QTest::newRow("open start") << true << false << 2 << "Período:  até 31/12/2011";
        QTest::newRow("open end") << false << true << 0 << "Período: 01/01/2011 até ";
    }
    void nullDate()
    {
        QFETCH(bool, startEmpty);
        QFETCH(bool, endEmpty);
        QFETCH(int, rows);
        QFETCH(QString, period);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("1999-01-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.addSale(QStringLiteral("2012-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        Result r;
        run(f, r, 0, startEmpty ? CalendarDate::NullDate : day(2011, 1, 1),
            endEmpty ? CalendarDate::NullDate : day(2011, 12, 31));
        QCOMPARE(r.table.rowCount(), rows);
        QCOMPARE(r.headings.period, period);
    }

    void emptyPeriods_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("no documents") << day(2010, 1, 1) << day(2010, 12, 31);
        QTest::newRow("start after end") << day(2011, 12, 31) << day(2011, 1, 1);
    }
    void emptyPeriods()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        Result r;
        run(f, r, 0, from, to);
        QCOMPARE(r.table.rowCount(), 0);
        QCOMPARE(r.sink.maximum, 0);
        QCOMPARE(r.headings.movement, QStringLiteral("Movimento: Vendas"));
    }

    void runsStartOver()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.release();
        HostDatabase db;
        WorkingTable table;
        ReportHeadings headings;
        ReportRun report(db, table, headings);
        NullProgressSink sink;
        report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink);
        report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 1.0);
    }

    void stopEndsAtTheNextRow()
    {
        FixtureDatabase f;
        for (int i = 0; i < 5; ++i) {
            f.addProduct(QString::number(i), QStringLiteral("P%1").arg(i));
            f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QString::number(i), 1, 1);
        }
        Result r;
        r.sink.stopAt = 2;
        f.release();
        HostDatabase db;
        ReportRun report(db, r.table, r.headings);
        QCOMPARE(report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), r.sink),
                 ReportRun::Outcome::Stopped);
        QCOMPARE(r.table.rowCount(), 2);
        QCOMPARE(r.headings.movement, QStringLiteral("Ref.:"));
    }

    void hostDatabaseIsNeverWritten()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addTax(QStringLiteral("1"), QStringLiteral("SP"), QStringLiteral("Tributado"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.addPurchase(QStringLiteral("2011-03-05"), QStringLiteral("1102"), QStringLiteral("1"), 1, 1);
        f.release();
        const QByteArray before = f.hash();
        const QDateTime modified = QFileInfo(f.path()).lastModified();
        {
            HostDatabase db;
            WorkingTable table;
            ReportHeadings headings;
            ReportRun report(db, table, headings);
            NullProgressSink sink;
            report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink);
            report.execute(selection(1, CalendarDate::NullDate, day(2011, 12, 31)), sink);
            QSqlQuery write(db.connection());
            QVERIFY(!write.exec(QStringLiteral("DELETE FROM ACADPROD")));
        }
        QCOMPARE(f.hash(), before);
        if (!f.isServer())
            QCOMPARE(QFileInfo(f.path()).lastModified(), modified);
    }

    // Values SQLite may hold in any column: one that cannot be read is taken
    // as null (an empty month, 0) and reported, never half read.
    void unreadableValues_data()
    {
        QTest::addColumn<QString>("change");  // applied to a database with one sale
        QTest::addColumn<int>("field");       // the working-table field to look at
        QTest::addColumn<QString>("shown");   // what the report shows in it
        QTest::addColumn<QString>("warning"); // in the warning; empty: no warning
        const int mes = WorkingTable::MES, total = WorkingTable::TOTAL;
        QTest::newRow("date with slashes") << "UPDATE VENDDEVO SET DT_EMISS = '2011/03/05'" << mes << ""
                                           << "tabela VENDDEVO, coluna DT_EMISS: \"2011/03/05\"";
        QTest::newRow("date without zeros") << "UPDATE VENDDEVO SET DT_EMISS = '2011-3-5'" << mes << ""
                                            << "coluna DT_EMISS: \"2011-3-5\"";
        QTest::newRow("no such day") << "UPDATE VENDDEVO SET DT_EMISS = '2011-02-30'" << mes << ""
                                     << "coluna DT_EMISS: \"2011-02-30\"";
        QTest::newRow("date with time") << "UPDATE VENDDEVO SET DT_EMISS = '2011-03-05 10:15'" << mes << "03/2011"
                                        << "";
        QTest::newRow("summed word") << "UPDATE VENDITEM SET VL_TOTAL = 'abc'" << total << "0,00"
                                     << "tabela VENDITEM, coluna QUANTIDADE, VL_TOTAL, BASE_ICMS ou VL_ICMS (somada): \"abc\"";
        QTest::newRow("summed decimal comma") << "UPDATE VENDITEM SET VL_TOTAL = '12,50'" << total << "0,00"
                                              << "\"12,50\"";
        QTest::newRow("summed number as text") << "UPDATE VENDITEM SET VL_TOTAL = CAST('12.5' AS BLOB)" << total
                                               << "12,50" << "";
        QTest::newRow("rate word") << "UPDATE VENDITEM SET PERC_ICMS = 'isento'" << int(WorkingTable::ALIQ_ICMS) << "0"
                                   << "tabela VENDITEM, coluna PERC_ICMS: \"isento\"";
        QTest::newRow("product rate with comma") << "UPDATE ACADPROD SET PERC_PIS = '1,65'" << int(WorkingTable::ALIQ_PIS)
                                                 << "0" << "tabela ACADPROD, coluna PERC_PIS: \"1,65\"";
    }
    void unreadableValues()
    {
        QFETCH(QString, change);
        QFETCH(int, field);
        QFETCH(QString, shown);
        QFETCH(QString, warning);
        sqliteOnly();
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 2, 10);
        f.exec(change);
        f.release();
        HostDatabase db;
        Result r;
        ReportRun report(db, r.table, r.headings);
        QCOMPARE(report.execute(selection(0, CalendarDate::NullDate, day(2099, 12, 31)), r.sink),
                 ReportRun::Outcome::Completed);
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.displayText(0, WorkingTable::Field(field)), shown);
        const QString message = report.readWarnings().message();
        if (warning.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
        } else {
            QVERIFY2(message.contains(QStringLiteral("1 valor do banco de dados")), qPrintable(message));
            QVERIFY2(message.contains(warning), qPrintable(message));
        }
    }

    void unreadableValuesCounted()
    {
        sqliteOnly();
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        for (int i = 1; i <= 8; ++i)
            f.addSale(QStringLiteral("2011/03/%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("5102"),
                      QStringLiteral("1"), 1, 10);
        f.release();
        HostDatabase db;
        Result r;
        ReportRun report(db, r.table, r.headings);
        report.execute(selection(0, CalendarDate::NullDate, day(2099, 12, 31)), r.sink);
        const QString message = report.readWarnings().message();
        QCOMPARE(report.readWarnings().count(), 8);
        QVERIFY2(message.contains(QStringLiteral("8 valores")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\"2011/03/05\"")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("\"2011/03/06\"")), qPrintable(message)); // the first few only
        QVERIFY2(message.contains(QStringLiteral("e mais 3")), qPrintable(message));
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.number(0, WorkingTable::TOTAL), 80.0);
    }

    // Readers working side by side each keep their own warnings; merged, the
    // count is the sum and the examples are the first ones, in reader order.
    void warningsMerge_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QStringList>("examples");
        QTest::newRow("both empty") << 0 << 0 << QStringList{};
        QTest::newRow("second only") << 0 << 2 << QStringList{"b1", "b2"};
        QTest::newRow("first fills the examples") << 6 << 3 << QStringList{"a1", "a2", "a3", "a4", "a5"};
        QTest::newRow("both share them") << 2 << 4 << QStringList{"a1", "a2", "b1", "b2", "b3"};
    }
    void warningsMerge()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QStringList, examples);
        ReadWarnings a, b;
        for (int i = 1; i <= first; ++i)
            a.add(QStringLiteral("VENDDEVO"), QStringLiteral("DT_EMISS"), QStringLiteral("a%1").arg(i));
        for (int i = 1; i <= second; ++i)
            b.add(QStringLiteral("VENDITEM"), QStringLiteral("PERC_ICMS"), QStringLiteral("b%1").arg(i));
        a.merge(b);
        QCOMPARE(a.count(), qint64(first + second));
        QStringList texts;
        for (const auto &v : a.examples())
            texts << v.text;
        QCOMPARE(texts, examples);
        QCOMPARE(a.message().isEmpty(), first + second == 0);
    }

    void nonFiniteAmountFails_data()
    {
        QTest::addColumn<QString>("secondDate");
        QTest::newRow("sum in the statement") << "2011-03-05";
        QTest::newRow("sum of the month's rows") << "2011-03-06";
    }
    void nonFiniteAmountFails()
    {
        QFETCH(QString, secondDate);
        QFETCH_GLOBAL(HostBackend, backend);
        if (backend != HostBackend::Sqlite && secondDate == QLatin1String("2011-03-05"))
            QSKIP("a server refuses the overflowing sum itself");
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"), QStringLiteral("1701"), 0, 0);
        const int first = f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1e308);
        if (secondDate == QLatin1String("2011-03-05"))
            f.addSaleItem(first, QStringLiteral("1"), 1, 1e308);
        else
            f.addSale(secondDate, QStringLiteral("5102"), QStringLiteral("1"), 1, 1e308);
        f.release();
        HostDatabase db;
        Result r;
        ReportRun report(db, r.table, r.headings);
        try {
            report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), r.sink);
            QFAIL("the run ended");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("não é um número finito")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("\"1\"")), qPrintable(e.message()));
        }
    }

    void aliasFailures_data()
    {
        QTest::addColumn<QString>("aliases");
        QTest::addColumn<QStringList>("inMessage");
        QTest::newRow("alias missing") << "[OUTRO]\ndriver=sqlite\ndatabase=host.db\n"
                                       << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("aliases.ini")};
        QTest::newRow("database missing") << "[TAVORIN]\ndriver=sqlite\ndatabase=nao-existe.db\n"
                                          << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("nao-existe.db")};
        QTest::newRow("unknown driver") << "[TAVORIN]\ndriver=dbase\ndatabase=host.db\n"
                                        << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("dbase")};
        QTest::newRow("paradox without folder") << "[TAVORIN]\ndriver=paradox\n"
                                                << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("directory=")};
        QTest::newRow("paradox folder missing") << "[TAVORIN]\ndriver=paradox\ndirectory=nao-existe.db\n"
                                                << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("nao-existe.db")};
        QTest::newRow("paradox code page unknown") << "[TAVORIN]\ndriver=paradox\ndirectory=.\ncharset=CP9999\n"
                                                   << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("CP9999")};
        QTest::newRow("password in a file alias") << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\npassword=segredo\n"
                                                  << QStringList{QStringLiteral("não pode guardar senhas"),
                                                                 QStringLiteral("\"password\""), QStringLiteral("permissões")};
        QTest::newRow("senha in a file alias") << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\nSenha=segredo\n"
                                               << QStringList{QStringLiteral("não pode guardar senhas"),
                                                              QStringLiteral("\"senha\"")};
        QTest::newRow("password in a paradox alias") << "[TAVORIN]\ndriver=paradox\ndirectory=.\nsenha=segredo\n"
                                                     << QStringList{QStringLiteral("não pode guardar senhas")};
        QTest::newRow("password, unknown driver") << "[TAVORIN]\ndriver=dbase\ndatabase=host.db\npwd=segredo\n"
                                                  << QStringList{QStringLiteral("não pode guardar senhas")};
    }
    void aliasFailures()
    {
        QFETCH(QString, aliases);
        QFETCH(QStringList, inMessage);
        sqliteOnly();
        FixtureDatabase f;
        f.writeAliases(aliases);
        f.release();
        try {
            HostDatabase db;
            QFAIL("the alias opened");
        } catch (const ReportError &e) {
            for (const QString &part : inMessage)
                QVERIFY2(e.message().contains(part), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QLatin1String("segredo")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(QDir(f.dir()).filePath(QStringLiteral("nao-existe.db"))));
    }

    void aliasFileFromTheConfigurationFolder()
    {
        sqliteOnly();
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.release();
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("pavessa"));
        QFile::copy(f.aliasFile(), home.filePath(QStringLiteral("pavessa/aliases.ini")));
        QFile::copy(f.path(), home.filePath(QStringLiteral("pavessa/host.db")));
        const QByteArray saved = qgetenv("PAVESSA_ALIASES");
        qunsetenv("PAVESSA_ALIASES");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        try {
            HostDatabase db;
            QCOMPARE(QFileInfo(db.alias().file).absolutePath(), QDir(home.filePath(QStringLiteral("pavessa"))).absolutePath());
        } catch (const ReportError &e) {
            QFAIL(qPrintable(e.message()));
        }
        qputenv("PAVESSA_ALIASES", saved);
    }

    void missingTaxTableFailsAtStart()
    {
        FixtureDatabase f;
        f.exec(QStringLiteral("DROP TABLE APRDTRIB"));
        f.release();
        HostDatabase db;
        WorkingTable table;
        ReportHeadings headings;
        try {
            ReportRun report(db, table, headings);
            QFAIL("the run was created without its tax table");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("APRDTRIB")), qPrintable(e.message()));
        }
    }

    void statementFailureKeepsEarlierState()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.release();
        HostDatabase db;
        WorkingTable table;
        ReportHeadings headings;
        ReportRun report(db, table, headings);
        RecordingSink sink;
        report.execute(selection(0, day(2011, 1, 1), day(2011, 12, 31)), sink);
        QCOMPARE(table.rowCount(), 1);
        // Purchases without a QUANTIDADE column anywhere: the engine rejects the statement.
        f.exec(QStringLiteral("ALTER TABLE COMPITEM RENAME COLUMN QUANTIDADE TO QTD"));
        f.release();
        try {
            report.execute(selection(1, day(2011, 1, 1), day(2011, 12, 31)), sink);
            QFAIL("the statement ran without its column");
        } catch (const ReportError &e) {
            // Servers name the column in lower case.
            QVERIFY2(e.message().contains(QStringLiteral("QUANTIDADE"), Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(headings.movement, QStringLiteral("Movimento: Vendas"));
    }
};

QTEST_GUILESS_MAIN(TestReportRun)
#include "tst_report_run.moc"
