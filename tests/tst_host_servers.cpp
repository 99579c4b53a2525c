// Host databases on a server or behind ODBC: connecting, credentials, the
// read-only session, the tax table's first row and failures mid-run. The
// report's own results on every engine are checked by tst_report_run.
#include "batch_process.h"
#include "fixture_db.h"

#include "host_database.h"
#include "host_drivers.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "scoped_environment.h"
#include "selection.h"
#include "working_table.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTest>

// The fixture's helpers report a failed step through Qt Test and return:
// the test stops there instead of going on with half a fixture.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

FixedSelection wholeYear(int movement = 0)
{
    return FixedSelection(QDate(2011, 1, 1), QDate(2011, 12, 31), movement == 0 ? Movement::Sales : Movement::Purchases,
                          QStringLiteral("01/01/2011"), QStringLiteral("31/12/2011"));
}

AliasDefinition aliasOf(const FixtureDatabase &f)
{
    qputenv("PAVESSA_ALIASES", f.aliasFile().toLocal8Bit());
    return AliasRegistry::find(QStringLiteral("TAVORIN"));
}

// Opens the fixture's alias and returns the failure's message, or empty when it opened.
QString connectFailure(const AliasDefinition &alias, const CredentialPrompt &prompt = {})
{
    try {
        HostDatabase db(alias, prompt);
        return {};
    } catch (const ReportError &e) {
        return e.message();
    }
}

// Restores the password file the server wrote, whatever a test did to it.
struct PasswordFileGuard {
    ~PasswordFileGuard()
    {
        PgServer::instance().writePasswordFile(PgServer::loginPassword());
        qputenv("PGPASSFILE", PgServer::instance().passwordFile().toLocal8Bit());
    }
};

class KillingSink final : public ProgressSink
{
public:
    explicit KillingSink(QString database) : m_database(std::move(database)) {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void advance() override {}
    // The server drops the report's session while the result is being read.
    void processEvents() override
    {
        if (killed)
            return;
        QSqlQuery q(PgServer::instance().admin(QStringLiteral("postgres")));
        killed = q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                       " WHERE datname = '%1' AND usename = '%2'")
                            .arg(m_database, PgServer::loginRole()));
    }
    bool killed = false;

private:
    QString m_database;
};

// Counts the events it is given and asks to stop after a few.
class StoppingSink final : public ProgressSink
{
public:
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void advance() override {}
    void processEvents() override { ++events; }
    bool stopRequested() const override { return events >= 5; }
    int events = 0;
};

} // namespace

class TestHostServers : public QObject
{
    Q_OBJECT

    void requireServer()
    {
        if (!PgServer::instance().isRunning())
            QSKIP(qPrintable(PgServer::instance().failure()));
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void writesFailThroughTheConnection_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::addColumn<QString>("statement");
        for (auto [name, backend] :
             {std::pair{"postgresql", HostBackend::PostgreSql}, std::pair{"odbc-sqlite", HostBackend::Odbc},
              std::pair{"odbc-postgresql", HostBackend::OdbcPostgreSql}}) {
            QTest::addRow("%s: delete", name) << backend << "DELETE FROM ACADPROD";
            QTest::addRow("%s: update", name) << backend << "UPDATE ACADPROD SET NOME = 'x'";
            QTest::addRow("%s: create", name) << backend << "CREATE TABLE X (A INTEGER)";
        }
    }
    void writesFailThroughTheConnection()
    {
        // The login role owns every table: only the session's read-only mode stops the write.
        QFETCH(HostBackend, backend);
        QFETCH(QString, statement);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        FixtureDatabase f(backend);
        STEP(f.addProduct(QStringLiteral("1"), QStringLiteral("Produto")));
        STEP(f.release());
        const QByteArray before = f.hash();
        {
            HostDatabase db;
            QSqlQuery write(db.connection());
            QVERIFY(!write.exec(statement));
            QVERIFY2(write.lastError().text().contains(QLatin1String("read-only"), Qt::CaseInsensitive)
                         || write.lastError().text().contains(QLatin1String("readonly"), Qt::CaseInsensitive)
                         || write.lastError().text().contains(QLatin1String("somente leitura"), Qt::CaseInsensitive)
                         || write.lastError().text().contains(QLatin1String("query_only"), Qt::CaseInsensitive),
                     qPrintable(write.lastError().text()));
        }
        QCOMPARE(f.hash(), before);
    }

    void taxRowOrderOnServers_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::addColumn<QString>("key"); // the table's primary key, or none
        QTest::addColumn<QString>("expected");
        // Rows are added SP (substitution tax) first, then RJ.
        for (auto [name, backend] :
             {std::pair{"postgresql", HostBackend::PostgreSql},
              std::pair{"odbc-postgresql", HostBackend::OdbcPostgreSql}, std::pair{"odbc-sqlite", HostBackend::Odbc}}) {
            QTest::addRow("%s: serial key keeps the order rows were added", name) << backend << "ID"
                                                                                  << "5403";
            QTest::addRow("%s: key on product and state", name) << backend << "COD_PROD, UF"
                                                                << "5102";
            QTest::addRow("%s: no key, by state", name) << backend << ""
                                                        << "5102";
        }
    }
    void taxRowOrderOnServers()
    {
        QFETCH(HostBackend, backend);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        FixtureDatabase f(backend, false);
        STEP(f.createSchema());
        STEP(f.exec(QStringLiteral("DROP TABLE APRDTRIB")));
        const QString id = f.isServer() ? QStringLiteral("SERIAL") : QStringLiteral("INTEGER");
        QString columns =
            QStringLiteral("ID %1, COD_PROD VARCHAR(20), UF VARCHAR(2), PERC_ICM REAL, PERC_ICM1 REAL, REDU_ICM REAL,"
                           " COD_STRIB VARCHAR(3), CLASS_IPI VARCHAR(12), PERC_IPI REAL, CLAS_FISC VARCHAR(2),"
                           " OBSERVAC VARCHAR(50), TRIBUTO VARCHAR(21)")
                .arg(id);
        if (!key.isEmpty())
            columns += QStringLiteral(", PRIMARY KEY (%1)").arg(key);
        STEP(f.exec(QStringLiteral("CREATE TABLE APRDTRIB (%1)").arg(columns)));
        STEP(f.addProduct(QStringLiteral("10"), QStringLiteral("Cerveja")));
        STEP(f.exec(QStringLiteral(
            "INSERT INTO APRDTRIB (ID, COD_PROD, UF, TRIBUTO) VALUES (1, '10', 'SP', 'Subst. Tributária')")));
        STEP(f.exec(
            QStringLiteral("INSERT INTO APRDTRIB (ID, COD_PROD, UF, TRIBUTO) VALUES (2, '10', 'RJ', 'Tributado')")));
        STEP(f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("10"), 1, 10));
        STEP(f.release());
        HostDatabase db;
        ReportRun run(db);
        const WorkingTable &table = run.table();
        NullProgressSink sink;
        run.execute(wholeYear(), sink);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.text(0, WorkingTable::CFOP), expected);
    }

    void primaryKeyColumns_data()
    {
        QTest::addColumn<HostBackend>("backend");
        QTest::addColumn<QString>("key"); // as declared, or none
        QTest::addColumn<QStringList>("expected");
        for (auto [name, backend] :
             {std::pair{"sqlite", HostBackend::Sqlite}, std::pair{"postgresql", HostBackend::PostgreSql},
              std::pair{"odbc-postgresql", HostBackend::OdbcPostgreSql}, std::pair{"odbc-sqlite", HostBackend::Odbc}}) {
            QTest::addRow("%s: one column", name) << backend << "ID" << QStringList{QStringLiteral("ID")};
            QTest::addRow("%s: in the key's order, not the table's", name)
                << backend << "UF, COD_PROD" << QStringList{QStringLiteral("UF"), QStringLiteral("COD_PROD")};
        }
        // A file keeps its rows in the order they were written: that is its key.
        QTest::addRow("sqlite: no key") << HostBackend::Sqlite << "" << QStringList{QStringLiteral("ROWID")};
        QTest::addRow("postgresql: no key") << HostBackend::PostgreSql << "" << QStringList();
        QTest::addRow("odbc-postgresql: no key") << HostBackend::OdbcPostgreSql << "" << QStringList();
    }
    void primaryKeyColumns()
    {
        QFETCH(HostBackend, backend);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        const QString unavailable = FixtureDatabase::unavailable(backend);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES");
        FixtureDatabase f(backend, false);
        QString columns = QStringLiteral("ID INTEGER, COD_PROD VARCHAR(20), UF VARCHAR(2), TRIBUTO VARCHAR(21)");
        if (!key.isEmpty())
            columns += QStringLiteral(", PRIMARY KEY (%1)").arg(key);
        STEP(f.exec(QStringLiteral("CREATE TABLE APRDTRIB (%1)").arg(columns)));
        STEP(f.release());
        HostDatabase db;
        QStringList keys = db.driver().primaryKeyColumns(db.connection(), QStringLiteral("APRDTRIB"));
        for (QString &k : keys)
            k = k.toUpper(); // a server keeps unquoted names in lower case
        QCOMPARE(keys, expected);
    }

    // The copy of a Paradox folder keeps each table in its file's record
    // order, which is the key the tax table reads in.
    void primaryKeyColumnsOfAParadoxCopy()
    {
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES");
        FixtureDatabase f(HostBackend::Paradox);
        STEP(f.addProduct(QStringLiteral("1"), QStringLiteral("Produto")));
        STEP(f.addTax(QStringLiteral("1"), QStringLiteral("SP"), QStringLiteral("Tributado")));
        STEP(f.release());
        HostDatabase db;
        QSqlQuery copied(db.connection());
        QVERIFY2(copied.exec(QStringLiteral("SELECT COUNT(*) FROM APRDTRIB")) && copied.next(),
                 qPrintable(copied.lastError().text()));
        QCOMPARE(copied.value(0).toInt(), 1);
        QCOMPARE(db.driver().primaryKeyColumns(db.connection(), QStringLiteral("APRDTRIB")),
                 QStringList{QStringLiteral("rowid")});
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("change"); // what is wrong
        QTest::addColumn<QStringList>("inMessage");
        QTest::addColumn<QStringList>("notInMessage");
        const QStringList advice{QStringLiteral("PGPASSFILE")};
        QTest::newRow("server down") << "host" << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("PostgreSQL")}
                                     << advice;
        QTest::newRow("wrong database") << "database"
                                        << QStringList{QStringLiteral("TAVORIN"),
                                                       QStringLiteral("o banco de dados \"nenhum_banco\" não existe"),
                                                       QStringLiteral("nenhum_banco\" does not exist")}
                                        << (advice + QStringList{QStringLiteral("LOCATION"), QStringLiteral("3D000")});
        QTest::newRow("wrong password") << "password file"
                                        << QStringList{QStringLiteral("TAVORIN"), QStringLiteral("PGPASSFILE")}
                                        << QStringList{QStringLiteral("LOCATION")};
        QTest::newRow("no password anywhere")
            << "no password file"
            << QStringList{QStringLiteral("pediu a senha"), QStringLiteral("~/.pgpass"), QStringLiteral("PGPASSFILE")}
            << QStringList();
        QTest::newRow("password in the alias file")
            << "password key"
            << QStringList{QStringLiteral("não pode guardar senhas"), QStringLiteral("password"),
                           QStringLiteral("~/.pgpass")}
            << QStringList();
    }
    void connectionFailures()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, inMessage);
        QFETCH(QStringList, notInMessage);
        requireServer();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES"), passwordFile("PGPASSFILE");
        PasswordFileGuard guard;
        FixtureDatabase f(HostBackend::PostgreSql);
        QTemporaryDir empty;
        QString section = f.aliasSection();
        if (change == QLatin1String("host"))
            section.replace(PgServer::instance().socketDir(), empty.path()); // no server listens there
        else if (change == QLatin1String("database"))
            section.replace(f.databaseName(), QStringLiteral("nenhum_banco"));
        else if (change == QLatin1String("password file"))
            PgServer::instance().writePasswordFile(QStringLiteral("errada-123"));
        else if (change == QLatin1String("no password file"))
            qputenv("PGPASSFILE", empty.filePath(QStringLiteral("nenhum")).toLocal8Bit());
        else if (change == QLatin1String("password key"))
            section += QStringLiteral("password=") + PgServer::loginPassword() + QLatin1Char('\n');
        STEP(f.writeAliases(section));
        const QString message = connectFailure(aliasOf(f));
        QVERIFY2(!message.isEmpty(), "the alias opened");
        for (const QString &part : inMessage)
            QVERIFY2(message.contains(part), qPrintable(message));
        for (const QString &part : notInMessage)
            QVERIFY2(!message.contains(part), qPrintable(message));
        QVERIFY2(!message.contains(PgServer::loginPassword()), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("errada-123")), qPrintable(message));
    }

    void loginDialogAnswers_data()
    {
        QTest::addColumn<QStringList>("answers"); // passwords typed, in turn; "" cancels
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QList<bool>>("failedFlags");
        QTest::newRow("right at once") << QStringList{PgServer::loginPassword()} << true << QList<bool>{false};
        QTest::newRow("wrong, then right")
            << QStringList{QStringLiteral("errada"), PgServer::loginPassword()} << true << QList<bool>{false, true};
        QTest::newRow("cancelled") << QStringList{QString()} << false << QList<bool>{false};
    }
    void loginDialogAnswers()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, opens);
        QFETCH(QList<bool>, failedFlags);
        requireServer();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES"), passwordFile("PGPASSFILE");
        PasswordFileGuard guard;
        FixtureDatabase f(HostBackend::PostgreSql);
        QTemporaryDir empty;
        qputenv("PGPASSFILE", empty.filePath(QStringLiteral("nenhum")).toLocal8Bit());
        QList<bool> flags;
        QStringList users;
        const CredentialPrompt prompt = [&](const AliasDefinition &, const QString &user,
                                            bool failed) -> std::optional<Credentials> {
            flags << failed;
            users << user;
            const QString answer = answers.value(flags.size() - 1);
            if (answer.isEmpty())
                return std::nullopt;
            return Credentials{user, answer};
        };
        const QString message = connectFailure(aliasOf(f), prompt);
        QCOMPARE(message.isEmpty(), opens);
        QCOMPARE(flags, failedFlags);
        QCOMPARE(users.value(0), PgServer::loginRole());
        if (!opens)
            QVERIFY2(message.contains(QLatin1String("cancelada")), qPrintable(message));
    }

    void connectionLostWhileReading()
    {
        requireServer();
        FixtureDatabase f(HostBackend::PostgreSql);
        // Enough result rows that the reading outlasts the socket's buffers.
        STEP(f.exec(
            QStringLiteral("INSERT INTO ACADPROD SELECT 'P' || g, 'Produto ' || lpad(g::text, 6, '0'), '1701.99.00',"
                           " 1.65, 7.6 FROM generate_series(1, 60000) g")));
        STEP(f.exec(QStringLiteral(
            "INSERT INTO VENDDEVO SELECT g, '5102', DATE '2011-03-05', NULL FROM generate_series(1, 60000) g")));
        STEP(f.exec(QStringLiteral(
            "INSERT INTO VENDITEM SELECT g, 'P' || g, 1, 10, 18, 10, 1.8, NULL FROM generate_series(1, 60000) g")));
        // As the server's own maintenance would: no planning blind.
        STEP(f.exec(QStringLiteral("ANALYZE ACADPROD, VENDDEVO, VENDITEM")));
        HostDatabase db;
        ReportRun run(db);
        const WorkingTable &table = run.table();
        const ReportHeadings &headings = run.headings();
        KillingSink sink(f.databaseName());
        const QString headingBefore = headings.movementText();
        try {
            run.execute(wholeYear(), sink);
            QFAIL("the run went on without its connection");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(QLatin1String("consulta")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(PgServer::loginPassword()));
        }
        QVERIFY(sink.killed);
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(headings.movementText(), headingBefore);

        // The next click starts over on a new connection.
        NullProgressSink quiet;
        QCOMPARE(run.execute(wholeYear(), quiet), ReportRun::Outcome::Completed);
        QCOMPARE(table.rowCount(), 60000);
    }

    void statementWaitingOnTheServerKeepsEventsAndStops()
    {
        requireServer();
        FixtureDatabase f(HostBackend::PostgreSql);
        STEP(f.addProduct(QStringLiteral("1"), QStringLiteral("Produto")));
        STEP(f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1));
        STEP(f.release());
        HostDatabase db;
        ReportRun run(db);
        const WorkingTable &table = run.table();

        // Another session holds the product register: the statement waits on the server.
        QSqlDatabase admin = PgServer::instance().admin(f.databaseName());
        QVERIFY(admin.transaction());
        QSqlQuery lock(admin);
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE ACADPROD IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(lock.lastError().text()));
        StoppingSink sink;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(run.execute(wholeYear(), sink), ReportRun::Outcome::Stopped);
        QCOMPARE(sink.events, 5);
        QVERIFY(waited.elapsed() < 10000);
        QVERIFY(admin.rollback());

        // The cancelled statement left the connection free: the next click runs.
        NullProgressSink quiet;
        QCOMPARE(run.execute(wholeYear(), quiet), ReportRun::Outcome::Completed);
        QCOMPARE(table.rowCount(), 1);
    }

    void odbcAliasFaults_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("no dsn") << "[TAVORIN]\ndriver=odbc\n"
                                << "dsn=";
        QTest::newRow("unknown dsn") << "[TAVORIN]\ndriver=odbc\ndsn=NAO_EXISTE\n"
                                     << "NAO_EXISTE";
        QTest::newRow("connection string") << "[TAVORIN]\ndriver=odbc\ndsn=DRIVER=SQLite3;Database=x.db\n"
                                           << "string de conex";
        QTest::newRow("password") << "[TAVORIN]\ndriver=odbc\ndsn=PAVESSA_SQLITE\npwd=segredo\n"
                                  << "pwd";
    }
    void odbcAliasFaults()
    {
        QFETCH(QString, section);
        QFETCH(QString, inMessage);
        const QString unavailable = FixtureDatabase::unavailable(HostBackend::Odbc);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES");
        FixtureDatabase f(HostBackend::Odbc);
        STEP(f.release());
        STEP(f.writeAliases(section));
        const QString message = connectFailure(aliasOf(f));
        QVERIFY2(message.contains(inMessage), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("segredo")), qPrintable(message));
    }

    // A data source over a SQLite file: the file the engine has open is the
    // host database's, though only the ODBC configuration names it.
    void odbcSqliteFileNeverWritten()
    {
        const QString unavailable = FixtureDatabase::unavailable(HostBackend::Odbc);
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        FixtureDatabase f(HostBackend::Odbc);
        STEP(f.addProduct(QStringLiteral("012"), QStringLiteral("Açúcar")));
        STEP(f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("012"), 1, 10));
        STEP(f.release());
        const QString link = QDir(f.dir()).filePath(QStringLiteral("r.csv"));
        QVERIFY(QFile::link(f.path(), link));
        const QByteArray before = f.hash();

        const BatchOutcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"),
                                         QStringLiteral("--from"), QStringLiteral("01/03/2011"), QStringLiteral("--to"),
                                         QStringLiteral("31/03/2011"), QStringLiteral("--output"), link});
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("banco de dados de origem")), qPrintable(o.err));
        QCOMPARE(f.hash(), before);
    }

    void demoGivesTheSameReportOnPostgreSql_data()
    {
        QTest::addColumn<int>("movement");
        QTest::newRow("vendas") << 0;
        QTest::newRow("compras") << 1;
    }
    void demoGivesTheSameReportOnPostgreSql()
    {
        // The demo generator's database, loaded by tools/demo_to_postgresql.sh:
        // the same report lines as from the SQLite file (tied names aside, whose order is the engine's).
        QFETCH(int, movement);
        requireServer();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES");
        QTemporaryDir dir;
        const QString demo = dir.filePath(QStringLiteral("demo.db"));
        QCOMPARE(QProcess::execute(QStringLiteral(PAVESSA_MAKE_DEMO_DB),
                                   {QStringLiteral("--sales-items"), QStringLiteral("3000"), demo}),
                 0);
        const QString database = PgServer::instance().createDatabase();
        QProcess load;
        load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        load.start(QStringLiteral("bash"),
                   {QStringLiteral(PAVESSA_TEST_DIR "/../tools/demo_to_postgresql.sh"), demo,
                    QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres")
                        .arg(PgServer::instance().socketDir())
                        .arg(PgServer::port)
                        .arg(database)});
        QVERIFY(load.waitForFinished(120000));
        QCOMPARE(load.exitCode(), 0);
        QSqlQuery(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO ") + PgServer::loginRole(),
                  PgServer::instance().admin(database));

        const QString aliases = dir.filePath(QStringLiteral("aliases.ini"));
        QFile file(aliases);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("[FILE]\ndriver=sqlite\ndatabase=demo.db\n\n[SERVER]\ndriver=postgresql\nhost=%1\nport=%2\n"
                           "database=%3\nuser=%4\n")
                .arg(PgServer::instance().socketDir())
                .arg(PgServer::port)
                .arg(database, PgServer::loginRole())
                .toUtf8());
        file.close();
        qputenv("PAVESSA_ALIASES", aliases.toLocal8Bit());
        auto lines = [movement](const QString &alias) {
            HostDatabase db(alias);
            ReportRun run(db);
            const WorkingTable &table = run.table();
            NullProgressSink sink;
            run.execute(FixedSelection(QDate(2024, 12, 1), QDate(2026, 11, 30),
                                       movement == 0 ? Movement::Sales : Movement::Purchases,
                                       QStringLiteral("01/12/2024"), QStringLiteral("30/11/2026")),
                        sink);
            QStringList out;
            for (int i = 0; i < table.rowCount(); ++i) {
                QStringList cells;
                // ALIQ_ICMS is the first source row's rate, and which of the rows with
                // equal NOME comes first is the engine's: left out.
                for (int c = 0; c < WorkingTable::FieldCount; ++c)
                    cells << (c == WorkingTable::ALIQ_ICMS ? QString() : table.displayText(i, WorkingTable::Field(c)));
                out << cells.join(QLatin1Char('|'));
            }
            out.sort();
            return out;
        };
        const QStringList fromFile = lines(QStringLiteral("FILE"));
        QVERIFY(fromFile.size() > 100);
        QCOMPARE(lines(QStringLiteral("SERVER")), fromFile);
        PgServer::instance().dropDatabase(database);
    }

    void batchCommandWithoutPassword()
    {
        requireServer();
        PasswordFileGuard guard;
        FixtureDatabase f(HostBackend::PostgreSql);
        STEP(f.addProduct(QStringLiteral("1"), QStringLiteral("Produto")));
        STEP(f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 1));
        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("r.csv"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSFILE"), out.filePath(QStringLiteral("nenhum")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PAVESSA_REPORT),
                {QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                 QStringLiteral("01/01/2011"), QStringLiteral("--to"), QStringLiteral("31/12/2011"),
                 QStringLiteral("--output"), csv});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(QLatin1String("PGPASSFILE")) && err.contains(QLatin1String("~/.pgpass")),
                 qPrintable(err));
        QVERIFY(!QFile::exists(csv));

        // With the password file, the same command writes the report.
        env.insert(QStringLiteral("PGPASSFILE"), PgServer::instance().passwordFile());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PAVESSA_REPORT),
                {QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                 QStringLiteral("01/01/2011"), QStringLiteral("--to"), QStringLiteral("31/12/2011"),
                 QStringLiteral("--output"), csv});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(csv));
    }
};

QTEST_GUILESS_MAIN(TestHostServers)
#include "tst_host_servers.moc"
