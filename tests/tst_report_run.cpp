// The report run over small host databases: what the statements select, how
// the rows fold, the headings, the null date, failures and read-only access.
#include "fixture_db.h"

#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "report_selection.h"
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

using TestSelection::selection;

QDate day(int y, int m, int d) { return QDate(y, m, d); }

struct Result {
    WorkingTable table;
    ReportHeadings headings;
    RecordingSink sink;
};

// Runs a report on the fixture and keeps what a user would see; false when
// the run did not complete.
[[nodiscard]] bool run(FixtureDatabase &fixture, Result &r, Movement movement = Movement::Sales,
                       QDate from = day(2011, 1, 1), QDate to = day(2011, 12, 31))
{
    fixture.release();
    HostDatabase db;
    ReportRun report(db);
    const bool completed = report.execute(selection(movement, from, to), r.sink) == ReportRun::Outcome::Completed;
    r.table = report.table();
    r.headings = report.headings();
    return completed;
}

// The message a sales run of 2011 fails with; empty when it completed.
QString failureOfRun(FixtureDatabase &fixture)
{
    fixture.release();
    HostDatabase db;
    ReportRun report(db);
    NullProgressSink sink;
    try {
        report.execute(selection(Movement::Sales, day(2011, 1, 1), day(2011, 12, 31)), sink);
    } catch (const ReportError &e) {
        return e.message();
    }
    return {};
}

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
        QVERIFY(run(f, r));
        // Ordered by name, then folded in order of first occurrence.
        QCOMPARE(rows(r.table),
                 QStringList({
                     QStringLiteral("03/2011|001|Açúcar Cristal "
                                    "1kg|3,500|1.010,00|18|1.010,00|181,80|1,65|16,67|7,6|76,76|5102|1701.99.00"),
                     QStringLiteral(
                         "03/2011|001|Açúcar Cristal 1kg|1,000|5,00|18|5,00|0,90|1,65|0,08|7,6|0,38|6102|1701.99.00"),
                     QStringLiteral(
                         "04/2011|002|Café Torrado 500g|3,000|30,00|18|30,00|5,40|0,65|0,20|3|0,90|5102|0901.21.00"),
                 }));
        QCOMPARE(r.sink.maximum, 4);
        QCOMPARE(r.sink.position, 4);
        QVERIFY(r.sink.events >= 4);
        QCOMPARE(r.headings.movementText(), QStringLiteral("Movimento: Vendas"));
        QCOMPARE(r.headings.periodText(), QStringLiteral("Período: 01/01/2011 até 31/12/2011"));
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
        QVERIFY(run(f, r));
        QCOMPARE(r.table.rowCount(), 3);
        QCOMPARE(r.table.text(0, WorkingTable::MES), QStringLiteral("05/2011"));
        QCOMPARE(r.table.number(0, WorkingTable::TOTAL), 40.0);
        QCOMPARE(r.table.text(1, WorkingTable::MES), QStringLiteral("06/2011"));
        QCOMPARE(r.table.text(2, WorkingTable::CODIGO), QStringLiteral("B"));
    }

    // One order whatever the engine: names in Portuguese alphabetical order
    // (accents and case do not separate them), then code, month in calendar
    // order and CFOP, however the statement's rows arrived.
    void oneOrderOnEveryEngine()
    {
        FixtureDatabase f;
        const char *names[] = {"Zinco", "Óleo de soja", "Água mineral", "Álcool 70%", "banana", "Bala"};
        for (int p = 0; p < 6; ++p) {
            const QString code = QString::number(p + 1);
            f.addProduct(code, QString::fromUtf8(names[p]));
            if (code != QLatin1String("3"))
                f.addSale(QStringLiteral("2011-02-01"), QStringLiteral("5102"), code, 1, 1);
        }
        // CFOPs spelled three ways group apart in the statement: the months of
        // product 3 first occur out of order.
        const std::pair<const char *, const char *> water[] = {{"2011-05-10", "5.102"},
                                                               {"2011-03-10", "5102"},
                                                               {"2011-01-10", "510201"},
                                                               {"2011-03-11", "5.102"},
                                                               {"2011-03-12", "6.102"}};
        for (const auto &[date, cfop] : water)
            f.addSale(QString::fromLatin1(date), QString::fromLatin1(cfop), QStringLiteral("3"), 1, 1);
        Result r;
        QVERIFY(run(f, r));
        QStringList got;
        for (int i = 0; i < r.table.rowCount(); ++i)
            got << r.table.text(i, WorkingTable::DESCRICAO) + QLatin1Char(' ') + r.table.text(i, WorkingTable::MES)
                    + QLatin1Char(' ') + r.table.text(i, WorkingTable::CFOP);
        QCOMPARE(got,
                 QStringList({
                     QStringLiteral("Água mineral 01/2011 5102"),
                     QStringLiteral("Água mineral 03/2011 5102"),
                     QStringLiteral("Água mineral 03/2011 6102"),
                     QStringLiteral("Água mineral 05/2011 5102"),
                     QStringLiteral("Álcool 70% 02/2011 5102"),
                     QStringLiteral("Bala 02/2011 5102"),
                     QStringLiteral("banana 02/2011 5102"),
                     QStringLiteral("Óleo de soja 02/2011 5102"),
                     QStringLiteral("Zinco 02/2011 5102"),
                 }));
        QCOMPARE(r.table.number(1, WorkingTable::TOTAL), 2.0); // 03/2011 5102: two rows
    }

    // Each amount of a line is rounded once, when the line is made: two
    // source rows of R$ 0,17325 of PIS make a line of 0,35, not 0,34.
    void linesRoundedOnce()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"), QStringLiteral("17019900"), 1.65, 7.6);
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 0.0005, 10.5);
        f.addSale(QStringLiteral("2011-03-06"), QStringLiteral("5102"), QStringLiteral("1"), 0.0005, 10.5);
        Result r;
        QVERIFY(run(f, r));
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.number(0, WorkingTable::VALOR_PIS), 0.35);   // 0,3465
        QCOMPARE(r.table.number(0, WorkingTable::VALOR_COFINS), 1.6); // 1,596
        QCOMPARE(r.table.number(0, WorkingTable::VALOR_ICMS), 3.78);  // 3,78
        QCOMPARE(r.table.number(0, WorkingTable::QUANTIDADE), 0.001);
    }

    // An amount a line cannot print, or amounts whose total could not be
    // printed, fail the run naming the product and the month.
    void unprintableAmountFails_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<QString>("message");
        QTest::newRow("one huge amount") << 1e300 << 1.0 << "passa do maior valor que o relatório pode mostrar";
        QTest::newRow("a huge negative amount") << -1e300 << 1.0 << "passa do maior valor que o relatório pode mostrar";
        QTest::newRow("a total past what prints")
            << 9e12 << 9e12 << "leva a soma dos valores da coluna no relatório além do maior valor";
    }
    void unprintableAmountFails()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(QString, message);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"), QStringLiteral("1701"), 0, 0);
        f.addProduct(QStringLiteral("2"), QStringLiteral("Produto"), QStringLiteral("1701"), 0, 0);
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, first, 0);
        f.addSale(QStringLiteral("2011-03-06"), QStringLiteral("5102"), QStringLiteral("2"), 1, second, 0);
        const QString failure = failureOfRun(f);
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("no mês 03/2011")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("do produto \"")), qPrintable(failure));
    }

    void substitutionTaxOverride_data()
    {
        QTest::addColumn<QStringList>("tributos"); // the product's tax rows, in table order
        QTest::addColumn<QString>("cfop");
        QTest::addColumn<QString>("expected");
        const QString st = QStringLiteral("Subst. Tributária");
        QTest::newRow("sale in state") << QStringList{st} << "5.102"
                                       << "5403";
        QTest::newRow("interstate") << QStringList{st} << "6.108"
                                    << "6405";
        QTest::newRow("entry untouched") << QStringList{st} << "1.102"
                                         << "1102";
        QTest::newRow("upper case") << QStringList{QStringLiteral("SUBST. TRIBUTÁRIA")} << "5.102"
                                    << "5102";
        QTest::newRow("no accent") << QStringList{QStringLiteral("Subst. Tributaria")} << "5.102"
                                   << "5102";
        QTest::newRow("no tax row") << QStringList{} << "5.102"
                                    << "5102";
        QTest::newRow("first row decides") << QStringList{st, QStringLiteral("Tributado")} << "5.102"
                                           << "5403";
        QTest::newRow("later row ignored") << QStringList{QStringLiteral("Tributado"), st} << "5.102"
                                           << "5102";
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
        QVERIFY(run(f, r));
        QCOMPARE(r.table.rowCount(), 1);
        QCOMPARE(r.table.text(0, WorkingTable::CFOP), expected);
    }

    void salesExclusionsAndBounds()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-01"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1); // start day
        f.addSale(QStringLiteral("2011-03-31"), QStringLiteral("5102"), QStringLiteral("1"), 1, 2); // end day
        f.addSale(QStringLiteral("2011-02-28"), QStringLiteral("5102"), QStringLiteral("1"), 1, 4); // before
        f.addSale(QStringLiteral("2011-04-01"), QStringLiteral("5102"), QStringLiteral("1"), 1, 8); // after
        f.addSale(QStringLiteral("2011-03-10"), QStringLiteral("5102"), QStringLiteral("1"), 1, 16, 18, {}, {},
                  QStringLiteral("S")); // edited item
        f.addSale(QStringLiteral("2011-03-10"), QStringLiteral("5102"), QStringLiteral("1"), 1, 32, 18, {}, {}, {},
                  QStringLiteral("CANCELADA")); // cancelled document
        Result r;
        QVERIFY(run(f, r, Movement::Sales, day(2011, 3, 1), day(2011, 3, 31)));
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
        f.addPurchase(QStringLiteral("2011-08-01"), QStringLiteral("5.102"), QStringLiteral("1"), 1,
                      1); // override applies too
        f.addSale(QStringLiteral("2011-07-09"), QStringLiteral("5102"), QStringLiteral("1"), 1, 999);
        Result r;
        QVERIFY(run(f, r, Movement::Purchases));
        QCOMPARE(
            rows(r.table),
            QStringList({
                QStringLiteral("07/2011|1|Produto|15,000|150,00|12|150,00|18,00|1,65|2,48|7,6|11,40|1403|1701.99.00"),
                QStringLiteral("08/2011|1|Produto|1,000|1,00|12|1,00|0,12|1,65|0,02|7,6|0,08|5403|1701.99.00"),
            }));
        QCOMPARE(r.headings.movementText(), QStringLiteral("Movimento: Compras"));
    }

    void firstRowKeepsRatesAndName()
    {
        // Two ICMS rates in one key: one row, the first rate, summed base and value.
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QString(55, QLatin1Char('N')));
        const int doc = f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5102"), QStringLiteral("1"), 1, 100, 7);
        f.addSaleItem(doc, QStringLiteral("1"), 1, 200, 18);
        Result r;
        QVERIFY(run(f, r));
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
        QVERIFY(run(f, r));
        // Null amounts add 0 and a new row stores 0, not null; null texts are empty.
        QCOMPARE(rows(r.table), QStringList({QStringLiteral("03/2011|1||0,000|0,00|0|0,00|0,00|0|0,00|0|0,00||")}));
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
        QVERIFY(
            run(f, r, Movement::Sales, startEmpty ? QDate() : day(2011, 1, 1), endEmpty ? QDate() : day(2011, 12, 31)));
        QCOMPARE(r.table.rowCount(), rows);
        QCOMPARE(r.headings.periodText(), period);
    }

    void emptyPeriods_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("no documents") << day(2010, 1, 1) << day(2010, 12, 31);
        QTest::newRow("start after end") << day(2011, 12, 31) << day(2011, 1, 1);
    }
    void emptyPeriods()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        Result r;
        QVERIFY(run(f, r, Movement::Sales, from, to));
        QCOMPARE(r.table.rowCount(), 0);
        QCOMPARE(r.sink.maximum, 0);
        QCOMPARE(r.headings.movementText(), QStringLiteral("Movimento: Vendas"));
    }

    void runsStartOver()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1);
        f.release();
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        QCOMPARE(report.execute(selection(Movement::Sales, day(2011, 1, 1), day(2011, 12, 31)), sink),
                 ReportRun::Outcome::Completed);
        QCOMPARE(report.execute(selection(Movement::Sales, day(2011, 1, 1), day(2011, 12, 31)), sink),
                 ReportRun::Outcome::Completed);
        QCOMPARE(report.table().rowCount(), 1);
        QCOMPARE(report.table().number(0, WorkingTable::TOTAL), 1.0);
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
        QVERIFY(!run(f, r));
        QCOMPARE(r.table.rowCount(), 2);
        QCOMPARE(r.headings.movementText(), QStringLiteral("Ref.:"));
    }

    // A stop asked while the engine still computes, before any row, ends
    // the statement itself, and leaves the connection free for the next one.
    void stopInterruptsALongStatement()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.release();
        HostDatabase db;
        // Minutes of work for any engine that went on with it.
        const QString endless = QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N"
                                               " WHERE I < 1000000000) SELECT count(*) FROM N");
        int asked = 0;
        try {
            const auto cursor = db.driver().execute(db.connection(), endless, {}, [&asked] { return ++asked >= 3; });
            cursor->next();
            QFAIL("the statement ran to its end");
        } catch (const ReportError &) {}
        QVERIFY(asked >= 3);
        const auto next = db.driver().execute(db.connection(), QStringLiteral("SELECT COUNT(*) FROM ACADPROD"), {});
        QVERIFY(next->next());
        QCOMPARE(next->number(0), 1.0);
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
            ReportRun report(db);
            NullProgressSink sink;
            report.execute(selection(Movement::Sales, day(2011, 1, 1), day(2011, 12, 31)), sink);
            report.execute(selection(Movement::Purchases, QDate(), day(2011, 12, 31)), sink);
            QSqlQuery write(db.connection());
            QVERIFY(!write.exec(QStringLiteral("DELETE FROM ACADPROD")));
        }
        QCOMPARE(f.hash(), before);
        if (!f.isServer())
            QCOMPARE(QFileInfo(f.path()).lastModified(), modified);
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
        const int first =
            f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1e308);
        if (secondDate == QLatin1String("2011-03-05"))
            f.addSaleItem(first, QStringLiteral("1"), 1, 1e308);
        else
            f.addSale(secondDate, QStringLiteral("5102"), QStringLiteral("1"), 1, 1e308);
        const QString failure = failureOfRun(f);
        QVERIFY2(failure.contains(QStringLiteral("não é um número finito")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("\"1\"")), qPrintable(failure));
    }

    void missingTaxTableFailsAtStart()
    {
        FixtureDatabase f;
        f.exec(QStringLiteral("DROP TABLE APRDTRIB"));
        f.release();
        try {
            // Paradox names the missing table file as it connects; the others when the run opens it.
            HostDatabase db;
            ReportRun report(db);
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
        ReportRun report(db);
        RecordingSink sink;
        QCOMPARE(report.execute(selection(Movement::Sales, day(2011, 1, 1), day(2011, 12, 31)), sink),
                 ReportRun::Outcome::Completed);
        QCOMPARE(report.table().rowCount(), 1);
        // Purchases without a QUANTIDADE column anywhere: the engine rejects the statement.
        f.exec(QStringLiteral("ALTER TABLE COMPITEM RENAME COLUMN QUANTIDADE TO QTD"));
        f.release();
        try {
            report.execute(selection(Movement::Purchases, day(2011, 1, 1), day(2011, 12, 31)), sink);
            QFAIL("the statement ran without its column");
        } catch (const ReportError &e) {
            // Servers name the column in lower case.
            QVERIFY2(e.message().contains(QStringLiteral("QUANTIDADE"), Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QCOMPARE(report.table().rowCount(), 1);
        QCOMPARE(report.headings().movementText(), QStringLiteral("Movimento: Vendas"));
    }
};

QTEST_GUILESS_MAIN(TestReportRun)
#include "tst_report_run.moc"
