// The report run where only SQLite's own alias shows the behaviour: values
// an untyped column may hold, and alias files and their paths, the same on
// every engine; and warnings merged from readers side by side.
#include "config_folders.h"
#include "fixture_db.h"

#include "host_database.h"
#include "progress_sink.h"
#include "read_warnings.h"
#include "report_error.h"
#include "report_run.h"
#include "report_selection.h"
#include "scoped_environment.h"
#include "working_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using TestSelection::selection;

class TestReportRunSqlite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void init() { FixtureDatabase::defaultBackend() = HostBackend::Sqlite; }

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
        QTest::newRow("summed word")
            << "UPDATE VENDITEM SET VL_TOTAL = 'abc'" << total << "0,00"
            << "tabela VENDITEM, coluna QUANTIDADE, VL_TOTAL, BASE_ICMS ou VL_ICMS (somada): \"abc\"";
        QTest::newRow("summed decimal comma") << "UPDATE VENDITEM SET VL_TOTAL = '12,50'" << total << "0,00"
                                              << "\"12,50\"";
        QTest::newRow("summed number as text")
            << "UPDATE VENDITEM SET VL_TOTAL = CAST('12.5' AS BLOB)" << total << "12,50"
            << "";
        QTest::newRow("rate word") << "UPDATE VENDITEM SET PERC_ICMS = 'isento'" << int(WorkingTable::ALIQ_ICMS) << "0"
                                   << "tabela VENDITEM, coluna PERC_ICMS: \"isento\"";
        QTest::newRow("product rate with comma")
            << "UPDATE ACADPROD SET PERC_PIS = '1,65'" << int(WorkingTable::ALIQ_PIS) << "0"
            << "tabela ACADPROD, coluna PERC_PIS: \"1,65\"";
    }
    void unreadableValues()
    {
        QFETCH(QString, change);
        QFETCH(int, field);
        QFETCH(QString, shown);
        QFETCH(QString, warning);
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 2, 10);
        f.exec(change);
        f.release();
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        QCOMPARE(report.execute(selection(Movement::Sales, QDate(), QDate(2099, 12, 31)), sink),
                 ReportRun::Outcome::Completed);
        QCOMPARE(report.table().rowCount(), 1);
        QCOMPARE(report.table().displayText(0, WorkingTable::Field(field)), shown);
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
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        for (int i = 1; i <= 8; ++i)
            f.addSale(QStringLiteral("2011/03/%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("5102"),
                      QStringLiteral("1"), 1, 10);
        f.release();
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        QCOMPARE(report.execute(selection(Movement::Sales, QDate(), QDate(2099, 12, 31)), sink),
                 ReportRun::Outcome::Completed);
        const QString message = report.readWarnings().message();
        QCOMPARE(report.readWarnings().count(), 8);
        QVERIFY2(message.contains(QStringLiteral("8 valores")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\"2011/03/05\"")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("\"2011/03/06\"")), qPrintable(message)); // the first few only
        QVERIFY2(message.contains(QStringLiteral("e mais 3")), qPrintable(message));
        QCOMPARE(report.table().rowCount(), 1);
        QCOMPARE(report.table().number(0, WorkingTable::TOTAL), 80.0);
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
        QTest::newRow("paradox folder missing")
            << "[TAVORIN]\ndriver=paradox\ndirectory=nao-existe.db\n"
            << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("nao-existe.db")};
        QTest::newRow("paradox code page unknown") << "[TAVORIN]\ndriver=paradox\ndirectory=.\ncharset=CP9999\n"
                                                   << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("CP9999")};
        QTest::newRow("password in a file alias")
            << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\npassword=segredo\n"
            << QStringList{QStringLiteral("não pode guardar senhas"), QStringLiteral("\"password\""),
                           QStringLiteral("permissões")};
        QTest::newRow("senha in a file alias")
            << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\nSenha=segredo\n"
            << QStringList{QStringLiteral("não pode guardar senhas"), QStringLiteral("\"senha\"")};
        QTest::newRow("password in a paradox alias") << "[TAVORIN]\ndriver=paradox\ndirectory=.\nsenha=segredo\n"
                                                     << QStringList{QStringLiteral("não pode guardar senhas")};
        QTest::newRow("password, unknown driver") << "[TAVORIN]\ndriver=dbase\ndatabase=host.db\npwd=segredo\n"
                                                  << QStringList{QStringLiteral("não pode guardar senhas")};
    }
    void aliasFailures()
    {
        QFETCH(QString, aliases);
        QFETCH(QStringList, inMessage);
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
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.release();
        const ScopedEnvironment noAliasFile("PAVESSA_ALIASES", std::nullopt);
#ifdef Q_OS_WIN
        // Windows' folder is the profile's own, which no variable moves: used
        // only while it holds no alias file of the user's, and left as found.
        const QString folder = QDir(configFolders().constFirst()).filePath(QStringLiteral("pavessa"));
        if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("aliases.ini"))))
            QSKIP("the user's configuration folder already holds an alias file");
        const bool created = QDir().mkpath(folder);
        const auto restore = qScopeGuard([&] {
            QFile::remove(QDir(folder).filePath(QStringLiteral("aliases.ini")));
            QFile::remove(QDir(folder).filePath(QStringLiteral("host.db")));
            if (created)
                QDir().rmdir(folder);
        });
#else
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("pavessa"));
        QDir().mkpath(folder);
        const ScopedEnvironment config("XDG_CONFIG_HOME", home.path().toLocal8Bit());
#endif
        QFile::copy(f.aliasFile(), QDir(folder).filePath(QStringLiteral("aliases.ini")));
        QFile::copy(f.path(), QDir(folder).filePath(QStringLiteral("host.db")));
        try {
            HostDatabase db;
            QCOMPARE(QFileInfo(db.alias().file).absolutePath(), QDir(folder).absolutePath());
        } catch (const ReportError &e) {
            QFAIL(qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestReportRunSqlite)
#include "tst_report_run_sqlite.moc"
