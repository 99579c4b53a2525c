// pavessa-report --check on every engine: what it finds on a good alias and on
// broken ones, its exit status, and that it leaves the host database as it was.
#include "fixture_db.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

Outcome check(const QStringList &extra = {})
{
    QProcess p;
    p.start(QStringLiteral(PAVESSA_REPORT), QStringList{QStringLiteral("--check")} + extra);
    if (!p.waitForFinished(120000))
        return {-1, {}, QStringLiteral("timed out")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void fill(FixtureDatabase &f)
{
    f.addProduct(QStringLiteral("007"), QStringLiteral("Óleo de Soja 900ml"));
    f.addProduct(QStringLiteral("012"), QStringLiteral("Açúcar Cristal 1kg"));
    f.addTax(QStringLiteral("012"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
    f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("012"), 2, 7.5);
    f.addSale(QStringLiteral("2011-03-16"), QStringLiteral("5.102"), QStringLiteral("007"), 1, 9.9);
    f.addPurchase(QStringLiteral("2011-03-10"), QStringLiteral("1.102"), QStringLiteral("012"), 10, 30);
}

} // namespace

class TestAliasCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findings_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::addColumn<QString>("breakage"); // SQL run on the fixture, or a word for the alias
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines"); // each must be a whole line of the report

        const std::pair<const char *, HostBackend> backends[] = {
            {"sqlite", HostBackend::Sqlite},    {"postgresql", HostBackend::PostgreSql},
            {"odbc-sqlite", HostBackend::Odbc}, {"odbc-postgresql", HostBackend::OdbcPostgreSql},
            {"paradox", HostBackend::Paradox},
        };
        for (auto [name, backend] : backends) {
            QTest::addRow("%s: good", name)
                << backend << QString() << 0
                << QStringList{QStringLiteral("Tabela VENDDEVO (documentos de venda): 2 linhas"),
                               QStringLiteral("Tabela LCOMPRAS (entradas de compra): 1 linha"),
                               QStringLiteral("Tabela ACADPROD (cadastro de produtos): 2 linhas"),
                               QStringLiteral("Consulta de vendas: aceita"),
                               QStringLiteral("Consulta de compras: aceita"),
                               QStringLiteral("Tabela de tributos: aceita"),
                               QStringLiteral("O relatório pode ser gerado.")};
            QTest::addRow("%s: table missing", name)
                << backend << QStringLiteral("DROP TABLE LCOMPRAS") << 1
                << QStringList{QStringLiteral("Tabela LCOMPRAS (entradas de compra): ausente"),
                               QStringLiteral("Consulta de vendas: aceita"),
                               QStringLiteral("Consulta de compras: não verificada (suas tabelas têm problemas)"),
                               QStringLiteral("O relatório não pode ser gerado. Falta resolver:"),
                               QStringLiteral("  - tabela LCOMPRAS")};
            QTest::addRow("%s: column missing", name)
                << backend << QStringLiteral("ALTER TABLE VENDITEM DROP COLUMN EDITA") << 1
                << QStringList{QStringLiteral("  EDITA        ausente"),
                               QStringLiteral("Consulta de vendas: não verificada (suas tabelas têm problemas)"),
                               QStringLiteral("Consulta de compras: aceita"),
                               QStringLiteral("  - coluna VENDITEM.EDITA")};
            // The copy of Paradox tables holds only the columns the statements
            // read, so another table's extra column never makes a name ambiguous.
            if (backend == HostBackend::Paradox)
                continue;
            QTest::addRow("%s: unqualified name in two tables", name)
                << backend << QStringLiteral("ALTER TABLE ACADPROD ADD COLUMN QUANTIDADE INTEGER") << 1
                << QStringList{QStringLiteral("  - coluna QUANTIDADE em mais de uma tabela da consulta de vendas "
                                              "(VENDITEM, ACADPROD)"),
                               QStringLiteral("  - coluna QUANTIDADE em mais de uma tabela da consulta de compras "
                                              "(COMPITEM, ACADPROD)")};
            QTest::addRow("%s: unqualified name in two purchase tables", name)
                << backend << QStringLiteral("ALTER TABLE LCOMPRAS ADD COLUMN VL_TOTAL INTEGER") << 1
                << QStringList{QStringLiteral("Consulta de vendas: aceita"),
                               QStringLiteral("Consulta de compras: não verificada (suas tabelas têm problemas)"),
                               QStringLiteral("  - coluna VL_TOTAL em mais de uma tabela da consulta de compras "
                                              "(COMPITEM, LCOMPRAS)")};
        }
        // On a server a table can be there and still refuse the login role.
        QTest::newRow("postgresql: table not readable")
            << HostBackend::PostgreSql << QStringLiteral("REVOKE ALL ON ACADPROD FROM %1").arg(PgServer::loginRole())
            << 1
            << QStringList{QStringLiteral("Tabela ACADPROD (cadastro de produtos): linhas não contadas"),
                           QStringLiteral("  - tabela ACADPROD não pôde ser lida")};
        QTest::newRow("sqlite: database file missing")
            << HostBackend::Sqlite << QStringLiteral("file") << 1
            << QStringList{QStringLiteral("Não foi possível abrir o alias:"),
                           QStringLiteral("  - o alias não pôde ser aberto")};
        QTest::newRow("sqlite: alias unknown") << HostBackend::Sqlite << QStringLiteral("alias") << 1
                                               << QStringList{QStringLiteral("Alias \"NENHUM\" não encontrado. "
                                                                             "Locais procurados:")};
    }
    void findings()
    {
        QFETCH(HostBackend, backend);
        QFETCH(QString, breakage);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));

        FixtureDatabase f(backend);
        fill(f);
        QStringList extra;
        if (breakage == QLatin1String("file"))
            f.writeAliases(QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=missing.db\n"));
        else if (breakage == QLatin1String("alias"))
            extra << QStringLiteral("--alias") << QStringLiteral("NENHUM");
        else if (!breakage.isEmpty())
            f.exec(breakage);
        f.release();
        const QByteArray before = f.hash();
        const QStringList filesBefore = QDir(f.dir()).entryList(QDir::Files | QDir::Hidden);

        const Outcome o = check(extra);
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        const QStringList got = o.out.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(got.contains(line), qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(line, o.out)));
        QCOMPARE(o.exitCode, status);
        // The check wrote nothing: the database is as it was, no file appeared beside it.
        QCOMPARE(f.hash(), before);
        QCOMPARE(QDir(f.dir()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }

    void typesAsTheEngineDeclaresThem_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("sqlite") << HostBackend::Sqlite
                                << QStringList{QStringLiteral("  DT_EMISS     DATE"),
                                               QStringLiteral("  CFOP         VARCHAR(6)"),
                                               QStringLiteral("  VL_TOTAL     REAL")};
        QTest::newRow("postgresql") << HostBackend::PostgreSql
                                    << QStringList{QStringLiteral("  DT_EMISS     data"),
                                                   QStringLiteral("  CFOP         texto(6)"),
                                                   QStringLiteral("  VL_TOTAL     número")};
    }
    void typesAsTheEngineDeclaresThem()
    {
        QFETCH(HostBackend, backend);
        QFETCH(QStringList, lines);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        FixtureDatabase f(backend);
        f.release();
        const Outcome o = check();
        QCOMPARE(o.exitCode, 0);
        const QStringList got = o.out.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(got.contains(line), qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(line, o.out)));
        QVERIFY2(
            o.out.contains(QRegularExpression(QStringLiteral("^Somente leitura: sim \\(a tentativa de gravação foi "
                                                             "recusada: .+\\)$"),
                                              QRegularExpression::MultilineOption)),
            qPrintable(o.out));
    }
};

QTEST_GUILESS_MAIN(TestAliasCheck)
#include "tst_alias_check.moc"
