// A cursor borrows the connection it reads: whatever it installs there (the
// statement, the stop, where its warnings go) goes with it, on every way out.
#include "report_error.h"
#include "sqlite_cursor.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// An in-memory SQLite connection under Qt's driver, with a few rows.
class MemoryDatabase
{
public:
    MemoryDatabase()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("CREATE TABLE T (V)"))
            && q.exec(QStringLiteral("INSERT INTO T VALUES ('12,50'), ('abc'), (2)"))
            && q.exec(QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 200000)"
                                     " INSERT INTO T SELECT 0 FROM N"));
    }
    ~MemoryDatabase()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    sqlite3 *handle() const { return sqliteHandle(QSqlDatabase::database(name, false)); }
    // Runs a statement of many engine steps straight through SQLite, so a
    // stop left installed would be asked.
    // SUM in a statement run straight through SQLite, after the cursors.
    double sum() const
    {
        sqlite3_stmt *s = nullptr;
        double result = -1;
        if (sqlite3_prepare_v2(handle(), "SELECT sum(V) FROM T", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            result = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return result;
    }
    bool countRows() const
    {
        sqlite3_stmt *s = nullptr;
        const bool counted = sqlite3_prepare_v2(handle(), "SELECT count(*) FROM T", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 200003;
        sqlite3_finalize(s);
        return counted;
    }

    const QString name = QStringLiteral("cursor-test");
    bool ok = false;
};

} // namespace

class TestCursors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A statement that is prepared and then fails (a parameter the engine
    // refuses, a text too long to bind) leaves nothing on the connection.
    void failedStatementLeavesTheConnectionAsItWas_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        QTest::newRow("bind refused: text too long") << "SELECT V FROM T WHERE V = :v" << QString(64, QLatin1Char('x'));
        QTest::newRow("prepare refused") << "SELECT V FROM NADA WHERE V = :v"
                                         << "x";
    }
    void failedStatementLeavesTheConnectionAsItWas()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        MemoryDatabase m;
        QVERIFY(m.ok);
        sqlite3_limit(m.handle(), SQLITE_LIMIT_LENGTH, 32);
        int asked = 0;
        try {
            executeWithSqlite(
                m.handle(), sql, {{QStringLiteral(":v"), value}},
                [&asked] {
                    ++asked;
                    return false;
                },
                1);
            QFAIL("the statement ran");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Erro na consulta ao banco de dados.")),
                     qPrintable(e.message()));
        }
        QCOMPARE(sqlite3_next_stmt(m.handle(), nullptr), nullptr);
        sqlite3_limit(m.handle(), SQLITE_LIMIT_LENGTH, 1000000);
        QVERIFY(m.countRows());
        QCOMPARE(asked, 0); // the stop went with the statement
    }

    // Read to the end, or left early: the same.
    void cursorTakesItsHooksAlong_data()
    {
        QTest::addColumn<int>("rowsRead");
        QTest::newRow("read to the end") << -1;
        QTest::newRow("left after one row") << 1;
    }
    void cursorTakesItsHooksAlong()
    {
        QFETCH(int, rowsRead);
        MemoryDatabase m;
        QVERIFY(m.ok);
        int asked = 0;
        {
            const auto cursor = executeWithSqlite(
                m.handle(), QStringLiteral("SELECT sum(V) FROM T"), {},
                [&asked] {
                    ++asked;
                    return false;
                },
                1000);
            for (int i = 0; (rowsRead < 0 || i < rowsRead) && cursor->next(); ++i) {
                // The report's own sum: the texts that are no number count as nothing.
                QCOMPARE(cursor->number(0), 2.0);
            }
            QVERIFY(asked > 0);
        }
        const int askedWhileAlive = asked;
        QCOMPARE(sqlite3_next_stmt(m.handle(), nullptr), nullptr);
        QVERIFY(m.countRows());
        QCOMPARE(asked, askedWhileAlive);
        // The summing function stays usable, noting nothing: the cursor's warnings went with it.
        QCOMPARE(m.sum(), 2.0);
    }

    void stopInterruptsTheStatement()
    {
        MemoryDatabase m;
        QVERIFY(m.ok);
        const auto cursor = executeWithSqlite(
            m.handle(), QStringLiteral("SELECT count(*) FROM T A, T B"), {}, [] { return true; }, 1000);
        try {
            cursor->next();
            QFAIL("the statement was not interrupted");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(QLatin1String("interrupt")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCursors)
#include "tst_cursors.moc"
