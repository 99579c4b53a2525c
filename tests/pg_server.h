#pragma once

// A private PostgreSQL server for one test program: its own data folder in a
// temporary directory, listening only on a Unix socket in that directory,
// started on first use and stopped when the program ends. As root the server
// runs as the `postgres` system user, which PostgreSQL insists on.
//
// Two roles: the superuser `postgres` (trusted on the socket, for fixtures)
// and `pavessa`, the role the report logs in as, which must give a password
// (found in the password file the server writes and PGPASSFILE names).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVersionNumber>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class PgServer
{
public:
    static constexpr int port = 5432;
    static QString loginRole() { return QStringLiteral("pavessa"); }
    static QString loginPassword() { return QStringLiteral("s3nh@-de-teste"); }

    // The program's server, started on first call. isRunning() tells whether it came up.
    static PgServer &instance()
    {
        static PgServer server;
        return server;
    }

    bool isRunning() const { return m_running; }
    QString failure() const { return m_failure; }
    QString socketDir() const { return m_dir.path(); }
    QString passwordFile() const { return m_dir.filePath(QStringLiteral("pgpass")); }
    QString binDir() const { return m_bin; }

    // A fresh, empty database the login role owns; returns its name.
    QString createDatabase(const QString &wanted = QString())
    {
        const QString name = wanted.isEmpty() ? QStringLiteral("fx%1").arg(++m_databases) : wanted;
        dropDatabase(name);
        QSqlQuery q(admin(QStringLiteral("postgres")));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, loginRole())))
            qWarning("CREATE DATABASE: %s", qPrintable(q.lastError().text()));
        return name;
    }
    void dropDatabase(const QString &name)
    {
        QSqlDatabase::removeDatabase(adminConnection(name));
        QSqlQuery q(admin(QStringLiteral("postgres")));
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }

    // A superuser connection to `database`, opened on first use.
    QSqlDatabase admin(const QString &database)
    {
        const QString name = adminConnection(database);
        if (!QSqlDatabase::contains(name)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(socketDir());
            db.setPort(port);
            db.setDatabaseName(database);
            db.setUserName(QStringLiteral("postgres"));
        }
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isOpen()) {
            if (db.open())
                QSqlQuery(QStringLiteral("SET client_min_messages = warning"), db); // no "does not exist, skipping"
            else
                qWarning("admin connection to %s: %s", qPrintable(database), qPrintable(db.lastError().text()));
        }
        return db;
    }

    // Writes the password file libpq reads (PGPASSFILE), with `password` for the login role.
    void writePasswordFile(const QString &password) const
    {
        QFile f(passwordFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(QStringLiteral("*:*:*:%1:%2\n").arg(loginRole(), password).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a file others can read
    }

    ~PgServer()
    {
        const QStringList names = QSqlDatabase::connectionNames();
        for (const QString &name : names) {
            if (name.startsWith(QLatin1String("pg-admin-")))
                QSqlDatabase::removeDatabase(name);
        }
        if (m_running)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("immediate"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
    }

private:
    PgServer()
    {
#ifdef _WIN32
        m_failure = QStringLiteral("the Windows build's tests start no PostgreSQL server (the Linux build's do)");
        return;
#endif
        m_bin = findBinDir();
        if (m_bin.isEmpty()) {
            m_failure = QStringLiteral("PostgreSQL server programs (initdb, pg_ctl) not found");
            return;
        }
        if (!m_dir.isValid()) {
            m_failure = QStringLiteral("no temporary folder");
            return;
        }
        if (runsAsRoot() && !handOverToPostgresUser())
            return;
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync"), QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=reject")}))
            return;
        // The superuser is trusted on the socket; every other role needs a password.
        writeFile(QDir(dataDir()).filePath(QStringLiteral("pg_hba.conf")),
                  "local all postgres trust\nlocal all all scram-sha-256\n");
        const QString settings = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -p %2"
                                                " -c fsync=off -c full_page_writes=off -c synchronous_commit=off")
                                     .arg(socketDir())
                                     .arg(port);
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), settings, QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("60"), QStringLiteral("start")}))
            return;
        m_running = true;
        QSqlQuery q(admin(QStringLiteral("postgres")));
        if (!q.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(loginRole(), loginPassword()))) {
            m_failure = q.lastError().text();
            m_running = false;
            return;
        }
        writePasswordFile(loginPassword());
        qputenv("PGPASSFILE", passwordFile().toLocal8Bit());
    }

    static bool runsAsRoot()
    {
#ifdef _WIN32
        return false;
#else
        return ::geteuid() == 0;
#endif
    }

    static QString findBinDir()
    {
        const QString fromEnvironment = qEnvironmentVariable("PAVESSA_PG_BINDIR");
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
        // Debian keeps the server programs out of PATH, one folder per major version.
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
            return QVersionNumber::fromString(a) < QVersionNumber::fromString(b);
        });
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            const QString bin = root.filePath(*it + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
    }

    bool handOverToPostgresUser()
    {
#ifdef _WIN32
        return false;
#else
        const passwd *user = ::getpwnam("postgres");
        if (!user) {
            m_failure = QStringLiteral("running as root and there is no postgres user to run the server");
            return false;
        }
        m_runAs = QStringLiteral("postgres");
        const QByteArray path = QFile::encodeName(m_dir.path());
        if (::chown(path.constData(), user->pw_uid, user->pw_gid) != 0) {
            m_failure = QStringLiteral("cannot hand the temporary folder to postgres");
            return false;
        }
        return true;
#endif
    }

    void writeFile(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = QDir(m_bin).filePath(program);
        if (m_runAs.isEmpty())
            p.start(path, arguments);
        else
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), m_runAs, QStringLiteral("--"), path} + arguments);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_failure = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()));
            QFile log(m_dir.filePath(QStringLiteral("server.log")));
            if (log.open(QIODevice::ReadOnly))
                m_failure += QString::fromLocal8Bit(log.readAll());
            return false;
        }
        return true;
    }

    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    static QString adminConnection(const QString &database) { return QStringLiteral("pg-admin-") + database; }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/pavessa-pg-XXXXXX")};
    QString m_bin;
    QString m_runAs;
    QString m_failure;
    bool m_running = false;
    int m_databases = 0;
};
