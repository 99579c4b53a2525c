#include "host_database.h"
#include "source_query.h"
#include "tax_table.h"

#include <QDate>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QDate periodStart(2025, 6, 1);
const QDate periodEnd(2025, 9, 30);
const int salesItems = 2000;

const QStringList hostTables = {
    QStringLiteral("ACADPROD"), QStringLiteral("APRDTRIB"), QStringLiteral("VENDDEVO"),
    QStringLiteral("VENDITEM"), QStringLiteral("LCOMPRAS"), QStringLiteral("COMPITEM"),
};

AliasDefinition aliasFor(const QString &path)
{
    AliasDefinition alias;
    alias.name = QStringLiteral("TAVORIN");
    alias.driver = QStringLiteral("sqlite");
    alias.settings.insert(QStringLiteral("database"), path);
    alias.file = path;
    return alias;
}

QStringList tableRows(const HostDatabase &db, const QString &table)
{
    QSqlQuery query(db.connection());
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table)))
        return {QStringLiteral("cannot read ") + table};
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int c = 0; c < query.record().count(); ++c)
            values << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

qint64 scalar(const HostDatabase &db, const QString &sql)
{
    QSqlQuery query(db.connection());
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

class TestDemoDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSeedSameData();
    void otherSeedOtherData();
    void sizeAndPeriodHonoured();
    void statementReturnsRows_data();
    void statementReturnsRows();
    void substitutionTaxOnFirstRows();
    void containsTheAwkwardCases_data();
    void containsTheAwkwardCases();

private:
    QString generate(const QString &name, int seed);

    QTemporaryDir m_dir;
    std::unique_ptr<HostDatabase> m_db;
};

QString TestDemoDb::generate(const QString &name, int seed)
{
    const QString path = m_dir.filePath(name);
    QProcess process;
    process.start(QStringLiteral(PAVESSA_MAKE_DEMO_DB),
                  {QStringLiteral("--seed"), QString::number(seed), QStringLiteral("--sales-items"),
                   QString::number(salesItems), QStringLiteral("--from"), periodStart.toString(Qt::ISODate),
                   QStringLiteral("--to"), periodEnd.toString(Qt::ISODate), path});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return path;
}

void TestDemoDb::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = generate(QStringLiteral("demo.db"), 5);
    QVERIFY(!path.isEmpty());
    m_db = std::make_unique<HostDatabase>(aliasFor(path));
}

void TestDemoDb::sameSeedSameData()
{
    const QString again = generate(QStringLiteral("again.db"), 5);
    QVERIFY(!again.isEmpty());
    HostDatabase other(aliasFor(again));
    for (const QString &table : hostTables) {
        const QStringList rows = tableRows(*m_db, table);
        QVERIFY2(!rows.isEmpty(), qPrintable(table));
        QCOMPARE(tableRows(other, table), rows);
    }
}

void TestDemoDb::otherSeedOtherData()
{
    const QString other = generate(QStringLiteral("other.db"), 6);
    QVERIFY(!other.isEmpty());
    HostDatabase db(aliasFor(other));
    QVERIFY(tableRows(db, QStringLiteral("VENDITEM")) != tableRows(*m_db, QStringLiteral("VENDITEM")));
}

void TestDemoDb::sizeAndPeriodHonoured()
{
    QCOMPARE(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), qint64(salesItems));
    const QString start = periodStart.toString(Qt::ISODate);
    const QString end = periodEnd.toString(Qt::ISODate);
    QCOMPARE(
        scalar(
            *m_db,
            QStringLiteral("SELECT COUNT(*) FROM VENDDEVO WHERE DT_EMISS < '%1' OR DT_EMISS > '%2'").arg(start, end)),
        0);
    QCOMPARE(
        scalar(
            *m_db,
            QStringLiteral("SELECT COUNT(*) FROM LCOMPRAS WHERE DT_ENTRA < '%1' OR DT_ENTRA > '%2'").arg(start, end)),
        0);
    QVERIFY(scalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM COMPITEM")) > 0);
}

void TestDemoDb::statementReturnsRows_data()
{
    QTest::addColumn<bool>("purchases");
    QTest::newRow("vendas") << false;
    QTest::newRow("compras") << true;
}

// The engine rejects a statement whose unqualified names are ambiguous or
// missing, so running both checks the schema against them too.
void TestDemoDb::statementReturnsRows()
{
    QFETCH(bool, purchases);
    SourceQuery query(*m_db);
    QVERIFY(query.open(purchases ? Movement::Purchases : Movement::Sales, periodStart, periodEnd));
    QVERIFY(query.rowCount() > 100);
    const SourceRow first = query.row(0);
    QVERIFY(!first.nome.isEmpty());
    QVERIFY(first.total > 0);
}

void TestDemoDb::substitutionTaxOnFirstRows()
{
    TaxTable taxes(*m_db);
    taxes.open();
    taxes.load();
    QSqlQuery products(m_db->connection());
    QVERIFY(products.exec(QStringLiteral("SELECT CODIGO FROM ACADPROD")));
    int substitution = 0, total = 0;
    while (products.next()) {
        ++total;
        if (taxes.tributo(products.value(0).toString()) == QStringLiteral("Subst. Tributária"))
            ++substitution;
    }
    QVERIFY(total >= 200);
    QVERIFY2(substitution * 100 >= total * 8 && substitution * 100 <= total * 25,
             qPrintable(QStringLiteral("%1 of %2").arg(substitution).arg(total)));
}

void TestDemoDb::containsTheAwkwardCases_data()
{
    QTest::addColumn<QString>("countQuery");
    QTest::newRow("sales CFOP with dots") << "SELECT COUNT(*) FROM VENDDEVO WHERE CFOP LIKE '_.___'";
    QTest::newRow("sales CFOP without dots") << "SELECT COUNT(*) FROM VENDDEVO WHERE CFOP NOT LIKE '%.%'";
    QTest::newRow("six-character CFOP") << "SELECT COUNT(*) FROM VENDDEVO WHERE LENGTH(CFOP) = 6";
    QTest::newRow("purchase CFOP with dots") << "SELECT COUNT(*) FROM LCOMPRAS WHERE CFOP LIKE '_.___'";
    QTest::newRow("edited sales items") << "SELECT COUNT(*) FROM VENDITEM WHERE EDITA IS NOT NULL";
    QTest::newRow("cancelled sales") << "SELECT COUNT(*) FROM VENDDEVO WHERE OBSERV1 IS NOT NULL";
    QTest::newRow("codes with leading zeros") << "SELECT COUNT(*) FROM ACADPROD WHERE CODIGO LIKE '0%'";
    QTest::newRow("accented names") << "SELECT COUNT(*) FROM ACADPROD WHERE NOME LIKE '%ú%' OR NOME LIKE 'Ó%'";
    QTest::newRow("NCM with dots") << "SELECT COUNT(*) FROM ACADPROD WHERE NCM LIKE '____.__.__'";
    QTest::newRow("product without tax rows")
        << "SELECT COUNT(*) FROM ACADPROD WHERE CODIGO NOT IN (SELECT COD_PROD FROM APRDTRIB)";
    QTest::newRow("later tax row differs from the first")
        << "SELECT COUNT(*) FROM (SELECT COD_PROD FROM APRDTRIB GROUP BY COD_PROD"
           " HAVING COUNT(DISTINCT TRIBUTO) > 1)";
}

void TestDemoDb::containsTheAwkwardCases()
{
    QFETCH(QString, countQuery);
    QVERIFY(scalar(*m_db, countQuery) > 0);
}

QTEST_GUILESS_MAIN(TestDemoDb)
#include "tst_demo_db.moc"
