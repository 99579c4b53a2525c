// A SQLite host database file is only read: nothing appears beside it, no
// byte of it changes, in every journal state it can be found in, and a
// program writing to it during a run does not tear what the run reads.
#include "fixture_db.h"

#include "calendar_date.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "selection.h"
#include "working_table.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

FixedSelection wholeYear()
{
    return FixedSelection(QDate(2011, 1, 1), QDate(2011, 12, 31), Movement::Sales, QString(), QString());
}

// Every file of a folder with a digest of its bytes.
QMap<QString, QByteArray> folderState(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out.insert(QFileInfo(path).fileName(),
                   f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                               : QByteArray("unreadable"));
    }
    return out;
}

double totalOf(const WorkingTable &t)
{
    double sum = 0;
    for (int i = 0; i < t.rowCount(); ++i)
        sum += t.number(i, WorkingTable::TOTAL);
    return sum;
}

// One sale of total 10, in a database of the given journal mode.
void oneSale(FixtureDatabase &f, const QString &journal)
{
    f.exec(QStringLiteral("PRAGMA journal_mode=") + journal);
    f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
    f.addSale(QStringLiteral("2011-03-05"), QStringLiteral("5102"), QStringLiteral("1"), 1, 10);
    f.release();
}

// Products 1..products, one sale each per day of 2011, each of total 10.
void fillSales(FixtureDatabase &f, int products, int items)
{
    f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO ACADPROD SELECT i, 'Produto ' || printf('%05d', i), '1701', 1.65, 7.6 FROM n")
               .arg(products));
    f.exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO VENDDEVO SELECT i, '5.102', date('2011-01-01', '+' || (i % 365) || ' days'), NULL FROM n")
               .arg(items));
    f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO VENDITEM SELECT i, 1 + i % %2, 1, 10, 18, 10, 1.8, NULL FROM n")
               .arg(items)
               .arg(products));
}

// The sqlite3 shell, as another program that writes to the host database.
class Writer
{
public:
    explicit Writer(const QString &path)
    {
        m_shell.setProcessChannelMode(QProcess::MergedChannels);
        m_shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    }
    ~Writer()
    {
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(30000))
            m_shell.kill();
        m_shell.waitForFinished();
    }
    bool started() { return m_shell.waitForStarted(); }
    // Sends statements and waits until the shell has run them.
    QString run(const QString &sql)
    {
        m_shell.write((sql + QStringLiteral("\n.print done\n")).toUtf8());
        QByteArray out;
        while (!out.contains("done\n") && m_shell.waitForReadyRead(30000))
            out += m_shell.readAll();
        return QString::fromUtf8(out);
    }
    void send(const QString &sql) { m_shell.write(sql.toUtf8()); }

private:
    QProcess m_shell;
};

// Starts a writer on the first event of the run, once the statement is running.
class WriterStartingSink final : public ProgressSink
{
public:
    explicit WriterStartingSink(std::function<void()> start) : m_start(std::move(start)) {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void advance() override {}
    void processEvents() override
    {
        if (m_start) {
            auto start = std::move(m_start);
            m_start = nullptr;
            start();
        }
    }
    bool stopRequested() const override { return false; }

private:
    std::function<void()> m_start;
};

} // namespace

class TestHostFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void nothingBesideTheDatabase_data()
    {
        QTest::addColumn<QString>("journal"); // the database's journal mode
        QTest::addColumn<bool>("liveWriter"); // another program has it open, with rows only in its log
        QTest::newRow("rollback journal") << "DELETE" << false;
        QTest::newRow("WAL, no log beside it") << "WAL" << false;
        QTest::newRow("WAL, log of a running writer") << "WAL" << true;
    }
    void nothingBesideTheDatabase()
    {
        QFETCH(QString, journal);
        QFETCH(bool, liveWriter);
        FixtureDatabase f;
        oneSale(f, journal);
        QVERIFY(!QFile::exists(f.path() + QStringLiteral("-wal")));

        std::unique_ptr<Writer> writer;
        double expected = 10;
        if (liveWriter) {
            writer = std::make_unique<Writer>(f.path());
            QVERIFY(writer->started());
            writer->run(QStringLiteral("PRAGMA wal_autocheckpoint=0;"
                                       "INSERT INTO VENDDEVO VALUES (99, '5102', '2011-04-01', NULL);"
                                       "INSERT INTO VENDITEM VALUES (99, '1', 1, 5, 18, 5, 0.9, NULL);"));
            QVERIFY(QFileInfo(f.path() + QStringLiteral("-wal")).size() > 0);
            expected = 15;
        }
        const auto before = folderState(f.dir());
        {
            HostDatabase db;
            ReportRun report(db);
            NullProgressSink sink;
            QCOMPARE(report.execute(wholeYear(), sink), ReportRun::Outcome::Completed);
            QCOMPARE(totalOf(report.table()), expected);
            QCOMPARE(folderState(f.dir()), before); // also while the connection is open
        }
        QCOMPARE(folderState(f.dir()), before);
    }

    // As another user in a folder they cannot write, which root can only be
    // made into through another user id.
    void readOnlyFolder_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("rollback journal") << "DELETE";
        QTest::newRow("WAL") << "WAL";
    }
    void readOnlyFolder()
    {
        QFETCH(QString, journal);
        FixtureDatabase f;
        oneSale(f, journal);
        QTemporaryDir out;
        QVERIFY(QFile::setPermissions(out.path(), QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(f.dir(),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const auto before = folderState(f.dir());
        const QString csv = out.filePath(QStringLiteral("r.csv"));
        QStringList command{QStringLiteral(PAVESSA_REPORT), QStringLiteral("--movement"),
                            QStringLiteral("vendas"),       QStringLiteral("--from"),
                            QStringLiteral("01/01/2011"),   QStringLiteral("--to"),
                            QStringLiteral("31/12/2011"),   QStringLiteral("--quiet"),
                            QStringLiteral("--output"),     csv};
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root without setpriv: no way to be a user who cannot write the folder");
            command = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups")}
                + command;
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAVESSA_ALIASES"), f.aliasFile());
        env.insert(QStringLiteral("HOME"), out.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), out.path());
        p.setProcessEnvironment(env);
        p.start(command.takeFirst(), command);
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (err.contains(QLatin1String("Permission denied")) && ::geteuid() == 0)
            QSKIP("the program's own folder is closed to the other user");
        QVERIFY2(p.exitCode() == 0, qPrintable(err));
        QVERIFY(QFileInfo(csv).size() > 0);
        QCOMPARE(folderState(f.dir()), before);
        QFile::setPermissions(f.dir(), QFileDevice::Permissions(0x7700));
    }

    // Files the program cannot read: the message says which file and what is
    // wrong with it, then the engine's own words; nothing is changed.
    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("inMessage");
        QTest::newRow("not a database") << "text"
                                        << QStringList{QStringLiteral("host.db"),
                                                       QStringLiteral("não é um banco de dados SQLite"),
                                                       QStringLiteral("file is not a database")};
        QTest::newRow("hot journal") << "hot journal"
                                     << QStringList{QStringLiteral("host.db-journal"),
                                                    QStringLiteral("gravação interrompida"),
                                                    QStringLiteral("programa principal")};
    }
    void unreadableFiles()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, inMessage);
        FixtureDatabase f(false);
        if (state == QLatin1String("text")) {
            QFile file(f.path());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("CODIGO;NOME\n1;Produto\n").repeated(200));
        } else {
            f.createSchema();
            f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
            f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                  "INSERT INTO VENDITEM SELECT i, '1', 1, 10, 18, 10, 1.8, NULL FROM n"));
            f.release();
            // A writer stopped in the middle of a transaction: copy the database
            // and its journal while the transaction is open and spilled to disk.
            QTemporaryDir live;
            const QString livePath = live.filePath(QStringLiteral("live.db"));
            QVERIFY(QFile::copy(f.path(), livePath));
            {
                QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hot"));
                w.setDatabaseName(livePath);
                QVERIFY(w.open());
                QSqlQuery q(w);
                QVERIFY(q.exec(QStringLiteral("PRAGMA cache_size=1")));
                QVERIFY(q.exec(QStringLiteral("BEGIN")));
                QVERIFY(q.exec(QStringLiteral("UPDATE VENDITEM SET VL_TOTAL = VL_TOTAL + 1, EDITA = 'abcdefghij'")));
                QVERIFY(QFileInfo(livePath + QStringLiteral("-journal")).size() > 0);
                QFile::remove(f.path());
                QVERIFY(QFile::copy(livePath, f.path()));
                QVERIFY(QFile::copy(livePath + QStringLiteral("-journal"), f.path() + QStringLiteral("-journal")));
                q.exec(QStringLiteral("ROLLBACK"));
                w.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("hot"));
        }
        const auto before = folderState(f.dir());
        QString message;
        try {
            HostDatabase db;
            ReportRun report(db);
        } catch (const ReportError &e) {
            message = e.message();
        }
        QVERIFY2(!message.isEmpty(), "the file opened");
        for (const QString &part : inMessage)
            QVERIFY2(message.contains(part), qPrintable(message));
        QCOMPARE(folderState(f.dir()), before);
    }

    // Another program commits, and checkpoints into the file, all through a
    // run. Each of its transactions moves an amount from one sale to another,
    // so every consistent state of the database has the same total.
    void writerDuringTheRun_data()
    {
        QTest::addColumn<bool>("writerFirst"); // the writer has the database open before the run
        QTest::newRow("writer starts during the read") << false;
        QTest::newRow("writer running before the read") << true;
    }
    void writerDuringTheRun()
    {
        QFETCH(bool, writerFirst);
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        FixtureDatabase f;
        f.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        f.addTax(QStringLiteral("1"), QStringLiteral("SP"), QStringLiteral("Tributado"));
        constexpr int items = 60000;
        fillSales(f, 3000, items);
        f.release();
        QVERIFY(!QFile::exists(f.path() + QStringLiteral("-wal")));

        Writer writer(f.path());
        QVERIFY(writer.started());
        writer.run(QStringLiteral("PRAGMA busy_timeout=10000;"));
        // Moves 3 from the first sale to the last one and back, page far from page.
        QString moves;
        for (int i = 0; i < 200; ++i)
            moves += QStringLiteral("BEGIN; UPDATE VENDITEM SET VL_TOTAL = VL_TOTAL - 3 WHERE rowid = %1;"
                                    " UPDATE VENDITEM SET VL_TOTAL = VL_TOTAL + 3 WHERE rowid = %2; COMMIT;"
                                    " PRAGMA wal_checkpoint(PASSIVE);\n")
                         .arg(1 + (i * 7919) % items)
                         .arg(items - (i * 104729) % items);
        if (writerFirst)
            writer.run(moves);
        WriterStartingSink sink([&writer, &moves] {
            writer.run(moves);
            writer.send(moves);
        });
        double total = 0;
        {
            HostDatabase db;
            ReportRun report(db);
            QCOMPARE(report.execute(wholeYear(), sink), ReportRun::Outcome::Completed);
            total = totalOf(report.table());
            writer.run(moves); // the next run, after more commits, is consistent too
            QCOMPARE(report.execute(wholeYear(), sink), ReportRun::Outcome::Completed);
            QCOMPARE(totalOf(report.table()), double(items) * 10);
        }
        QCOMPARE(total, double(items) * 10);
    }
};

QTEST_GUILESS_MAIN(TestHostFile)
#include "tst_host_file.moc"
