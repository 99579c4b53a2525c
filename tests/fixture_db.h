#pragma once

#include "host_schema.h"
#include "paradox_writer.h"
#include "pg_server.h"
#include "scoped_environment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <optional>

// The engines a fixture can put the host database in. Every one holds the
// same rows; only the alias (and for ODBC the data source) differs.
enum class HostBackend {
    Sqlite,         // driver=sqlite, a file
    PostgreSql,     // driver=postgresql, the test program's private server
    Odbc,           // driver=odbc, the SQLite ODBC driver over the same kind of file
    OdbcPostgreSql, // driver=odbc, the PostgreSQL ODBC driver over the private server
    Paradox,        // driver=paradox, the same rows written as Paradox tables (CP850) on release()
};
Q_DECLARE_METATYPE(HostBackend)

// A small host database in a temporary folder (or on the private server),
// with an alias file naming it "TAVORIN". Each test builds just the rows its
// behaviour needs.
class FixtureDatabase
{
public:
    // The engine for fixtures made without naming one.
    static HostBackend &defaultBackend()
    {
        static HostBackend backend = HostBackend::Sqlite;
        return backend;
    }

    // Why a backend cannot be used on this machine, or empty. Tests skip on it.
    static QString unavailable(HostBackend backend)
    {
#ifdef Q_OS_WIN
        // The ODBC fixtures name their data sources through unixODBC's files.
        if (backend == HostBackend::Odbc || backend == HostBackend::OdbcPostgreSql)
            return QStringLiteral(
                "the ODBC fixtures set up their data source through unixODBC, which Windows does not have");
#endif
        if ((backend == HostBackend::PostgreSql || backend == HostBackend::OdbcPostgreSql)
            && !PgServer::instance().isRunning())
            return QStringLiteral("no private PostgreSQL server: ") + PgServer::instance().failure();
        if ((backend == HostBackend::Odbc || backend == HostBackend::OdbcPostgreSql)
            && !QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            return QStringLiteral("Qt's ODBC driver is not installed");
        if (backend == HostBackend::Odbc && odbcDriverPath("libsqlite3odbc.so").isEmpty())
            return QStringLiteral("the SQLite ODBC driver (libsqliteodbc) is not installed");
        if (backend == HostBackend::OdbcPostgreSql && odbcDriverPath("psqlodbcw.so").isEmpty())
            return QStringLiteral("the PostgreSQL ODBC driver (odbc-postgresql) is not installed");
        return {};
    }

    explicit FixtureDatabase(bool withSchema = true) : FixtureDatabase(defaultBackend(), withSchema) {}

    explicit FixtureDatabase(HostBackend backend, bool withSchema = true) : m_backend(backend)
    {
        m_aliases = m_dir.filePath(QStringLiteral("aliases.ini"));
        // unixODBC keeps the data sources it has read for a while, so ODBC
        // fixtures reuse one per engine, at a fixed place: one alive at a time.
        if (backend == HostBackend::OdbcPostgreSql) {
            m_database = PgServer::instance().createDatabase(QStringLiteral("fxodbc"));
        } else if (isServer()) {
            m_database = PgServer::instance().createDatabase();
        } else if (backend == HostBackend::Odbc) {
            m_path = odbcConfiguration().filePath(QStringLiteral("host.db"));
            QFile::remove(m_path);
        } else {
            m_path = m_dir.filePath(QStringLiteral("host.db"));
        }
        writeAliases(aliasSection());
        // The program finds this fixture's alias file while the fixture lives.
        m_aliasVariable.emplace("PAVESSA_ALIASES", m_aliases.toLocal8Bit());
        if (withSchema)
            createSchema();
    }
    ~FixtureDatabase()
    {
        QSqlDatabase::removeDatabase(connectionName());
        if (isServer())
            PgServer::instance().dropDatabase(m_database);
    }

    HostBackend backend() const { return m_backend; }
    bool isServer() const { return m_backend == HostBackend::PostgreSql || m_backend == HostBackend::OdbcPostgreSql; }
    QString path() const { return m_path; }             // the SQLite file; empty on the server
    QString databaseName() const { return m_database; } // the server's database; empty for a file
    QString aliasFile() const { return m_aliases; }
    QString dir() const { return m_dir.path(); }

    // The alias section that reaches this fixture, as first written.
    QString aliasSection() const
    {
        switch (m_backend) {
        case HostBackend::Sqlite: return QStringLiteral("[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n");
        case HostBackend::Paradox: return QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=paradox\n");
        case HostBackend::PostgreSql:
            return QStringLiteral("[TAVORIN]\ndriver=postgresql\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\n")
                .arg(PgServer::instance().socketDir())
                .arg(PgServer::port)
                .arg(m_database, PgServer::loginRole());
        case HostBackend::Odbc:
        case HostBackend::OdbcPostgreSql:
            return QStringLiteral("[TAVORIN]\ndriver=odbc\ndsn=%1\n")
                .arg(m_backend == HostBackend::Odbc ? QStringLiteral("PAVESSA_SQLITE") : QStringLiteral("PAVESSA_PG"));
        }
        return {};
    }

    void writeAliases(const QString &text)
    {
        QFile f(m_aliases);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        if (values.isEmpty()) { // PostgreSQL prepares no schema statements
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + QLatin1Char('\n') + sql));
            return;
        }
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QLatin1Char('\n') + sql));
    }

    void createSchema()
    {
        // SQLite's REAL is a double; on a server that is DOUBLE PRECISION.
        const QString real = isServer() ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
        for (const HostSchema::Table &table : HostSchema::tables()) {
            HostSchema::TableStyle style;
            style.real = real;
            // Documents are numbered by the fixture (a sale's CONTROLE as SQLite's rowid).
            style.primaryKey = &table == &HostSchema::documents(Movement::Sales);
            // The key numbers rows in the order they were added: SQLite's rowid,
            // and on a server the primary key that orders a product's tax rows.
            if (&table == &HostSchema::taxes())
                style.first = QStringLiteral("ID %1 PRIMARY KEY")
                                  .arg(isServer() ? QStringLiteral("SERIAL") : QStringLiteral("INTEGER"));
            exec(HostSchema::createTable(table, style));
        }
        exec(HostSchema::createIndex(HostSchema::taxes(), {HostSchema::taxes().lookup}));
    }

    void addProduct(const QString &code, const QString &name, const QString &ncm = QStringLiteral("1701.99.00"),
                    double pis = 1.65, double cofins = 7.6)
    {
        exec(QStringLiteral("INSERT INTO ACADPROD VALUES (?, ?, ?, ?, ?)"), {code, name, ncm, pis, cofins});
    }

    void addTax(const QString &code, const QString &uf, const QString &tributo)
    {
        exec(QStringLiteral("INSERT INTO APRDTRIB (COD_PROD, UF, TRIBUTO) VALUES (?, ?, ?)"), {code, uf, tributo});
    }

    // One sales document with one item; returns its CONTROLE.
    int addSale(const QVariant &date, const QString &cfop, const QString &code, const QVariant &quantity,
                const QVariant &total, double icmsRate = 18, const QVariant &base = QVariant(),
                const QVariant &icms = QVariant(), const QVariant &edita = QVariant(),
                const QVariant &observ1 = QVariant())
    {
        const int controle = ++m_documents;
        exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (?, ?, ?, ?)"), {controle, cfop, date, observ1});
        addSaleItem(controle, code, quantity, total, icmsRate, base, icms, edita);
        return controle;
    }

    void addSaleItem(int controle, const QString &code, const QVariant &quantity, const QVariant &total,
                     double icmsRate = 18, const QVariant &base = QVariant(), const QVariant &icms = QVariant(),
                     const QVariant &edita = QVariant())
    {
        exec(QStringLiteral("INSERT INTO VENDITEM VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {controle, code, quantity, total, icmsRate, base.isValid() ? base : total,
              icms.isValid() ? icms : QVariant(total.toDouble() * icmsRate / 100), edita});
    }

    void addPurchase(const QVariant &date, const QString &cfop, const QString &code, double quantity, double total,
                     double icmsRate = 12)
    {
        const int nota = ++m_documents;
        exec(QStringLiteral("INSERT INTO LCOMPRAS VALUES (?, '1', 77, ?, ?)"), {nota, cfop, date});
        exec(QStringLiteral("INSERT INTO COMPITEM VALUES (?, '1', 77, ?, ?, ?, ?, ?)"),
             {nota, code, quantity, total, icmsRate, total * icmsRate / 100});
    }

    // Lets go of the fixture's own (writable) connection before the program opens the file.
    // A Paradox fixture's tables are written again from the rows now.
    void release()
    {
        if (!isServer() && QSqlDatabase::contains(connectionName()))
            QSqlDatabase::database(connectionName(), false).close();
        if (m_backend == HostBackend::Paradox) {
            QDir folder(paradoxDir());
            folder.removeRecursively();
            try {
                writeParadoxFolder(m_path, folder.path(), QStringLiteral("CP850"), 850, hostTableTypes());
            } catch (const std::exception &e) {
                QFAIL(e.what());
            }
        }
    }
    QString paradoxDir() const { return m_dir.filePath(QStringLiteral("paradox")); }

    // A digest of everything the host database holds: the file's bytes, or
    // on the server every row of every host table.
    QByteArray hash()
    {
        if (m_backend == HostBackend::Paradox) {
            // Every file of the folder, names and bytes: a lock file would show.
            QCryptographicHash all(QCryptographicHash::Sha256);
            const QDir folder(paradoxDir());
            for (const QFileInfo &info : folder.entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
                all.addData(info.fileName().toUtf8());
                all.addData(info.lastModified().toString(Qt::ISODateWithMs).toUtf8());
                QFile f(info.filePath());
                if (f.open(QIODevice::ReadOnly))
                    all.addData(f.readAll());
            }
            return all.result();
        }
        if (!isServer()) {
            QFile f(m_path);
            if (!f.open(QIODevice::ReadOnly))
                return {};
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        QByteArray all;
        QSqlQuery q(db());
        for (const HostSchema::Table &table : HostSchema::tables()) {
            if (q.exec(QStringLiteral("SELECT string_agg(t::text, '|' ORDER BY t::text) FROM %1 t")
                           .arg(QLatin1String(table.name)))
                && q.next())
                all += q.value(0).toString().toUtf8();
            all += '\n';
        }
        return QCryptographicHash::hash(all, QCryptographicHash::Sha256);
    }

    // Where a driver library of the system's ODBC manager lives (multiarch folders differ).
    static QString odbcDriverPath(const char *library)
    {
        for (const QString &dir :
             {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"), QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
              QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/lib64")}) {
            const QString path = QDir(dir).filePath(QLatin1String(library));
            if (QFile::exists(path))
                return path;
        }
        const QStringList found =
            QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs);
        for (const QString &arch : found) {
            const QString path = QStringLiteral("/usr/lib/%1/odbc/%2").arg(arch, QLatin1String(library));
            if (QFile::exists(path))
                return path;
        }
        return {};
    }

private:
    // The test program's own odbcinst.ini and odbc.ini, named by unixODBC's
    // variables, so the machine's ODBC configuration is neither used nor touched.
    static QDir odbcConfiguration()
    {
        static QTemporaryDir dir;
        static const bool written = [] {
            QFile inst(dir.filePath(QStringLiteral("odbcinst.ini")));
            if (inst.open(QIODevice::WriteOnly))
                inst.write(QStringLiteral("[SQLite3]\nDriver=%1\n\n[PostgreSQL Unicode]\nDriver=%2\n")
                               .arg(odbcDriverPath("libsqlite3odbc.so"), odbcDriverPath("psqlodbcw.so"))
                               .toUtf8());
            QFile ini(dir.filePath(QStringLiteral("odbc.ini")));
            if (ini.open(QIODevice::WriteOnly))
                ini.write(QStringLiteral("[PAVESSA_SQLITE]\nDriver=SQLite3\nDatabase=%1\n\n"
                                         "[PAVESSA_PG]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\n"
                                         "Database=fxodbc\nUsername=%4\n")
                              .arg(dir.filePath(QStringLiteral("host.db")), PgServer::instance().socketDir())
                              .arg(PgServer::port)
                              .arg(PgServer::loginRole())
                              .toUtf8());
            qputenv("ODBCSYSINI", dir.path().toLocal8Bit());
            qputenv("ODBCINSTINI", "odbcinst.ini");
            qputenv("ODBCINI", ini.fileName().toLocal8Bit());
            return true;
        }();
        Q_UNUSED(written);
        return QDir(dir.path());
    }

    QString connectionName() const { return QStringLiteral("fixture-") + (isServer() ? m_database : m_path); }
    QSqlDatabase db()
    {
        if (!QSqlDatabase::contains(connectionName())) {
            if (isServer()) {
                QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName());
                d.setHostName(PgServer::instance().socketDir());
                d.setPort(PgServer::port);
                d.setDatabaseName(m_database);
                d.setUserName(QStringLiteral("postgres"));
                // Tables belong to the role the report logs in as, like a real host database's.
                if (d.open())
                    QSqlQuery(QStringLiteral("SET ROLE ") + PgServer::loginRole(), d);
            } else {
                QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
                d.setDatabaseName(m_path);
                // Fixtures are rebuilt every run: no need to wait for the disk.
                QSqlQuery(QStringLiteral("PRAGMA synchronous = OFF"), QSqlDatabase::database(connectionName()));
            }
        }
        QSqlDatabase d = QSqlDatabase::database(connectionName());
        return d;
    }

    HostBackend m_backend;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_database;
    QString m_aliases;
    std::optional<ScopedEnvironment> m_aliasVariable;
    int m_documents = 0;
};
