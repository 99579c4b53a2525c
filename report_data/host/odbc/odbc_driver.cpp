// driver=odbc: a data source of the system's ODBC manager (unixODBC's odbc.ini).
#include "host_drivers.h"

#include "calendar_date.h"
#include "host_database.h"
#include "odbc_cancel.h"
#include "report_error.h"
#include "server_login.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString credentialSources =
    QStringLiteral("Usuário e senha ficam na configuração ODBC da fonte de dados (odbc.ini: UID e PWD, ou os nomes "
                   "que o driver usa) ou, para o PostgreSQL, em ~/.pgpass.");

// The engine's own read-only switch, where the data source's engine has one:
// ODBC's access mode is only a hint that many drivers ignore.
bool makeReadOnly(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        return q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))
            && q.exec(QStringLiteral("SHOW default_transaction_read_only")) && q.next()
            && q.value(0).toString() == QLatin1String("on");
    }
    // SQLite (the Debian SQLite ODBC driver): refuse every change.
    if (q.exec(QStringLiteral("PRAGMA query_only = ON")))
        return q.exec(QStringLiteral("PRAGMA query_only")) && q.next() && q.value(0).toInt() == 1;
    // Another engine: no switch of its own is known here, so the driver's
    // read-only access mode stands, beside a program that only ever reads.
    return true;
}

// The Debian SQLite ODBC driver: Qt knows no engine type for it.
bool isSqlite(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT sqlite_version()"));
}

bool isAuthorizationFailure(const QSqlError &error)
{
    // SQLSTATE class 28: invalid authorization; Qt lists the states it got.
    const QStringList states = error.nativeErrorCode().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &state : states) {
        if (state.trimmed().startsWith(QLatin1String("28")))
            return true;
    }
    return error.databaseText().contains(QLatin1String("password"), Qt::CaseInsensitive);
}

// An ODBC handle (SQLHANDLE, a void pointer) as Qt's ODBC driver hands it out.
void *odbcHandle(const QVariant &handle)
{
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && handle.metaType() != QMetaType::fromType<void *>()))
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

bool executeStoppable(QSqlQuery &query, const StopCheck &stop)
{
    const OdbcCancel cancel(odbcHandle(query.driver()->handle()),
                            odbcHandle(query.result() ? query.result()->handle() : QVariant()));
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool executed = false;
    bool cancelled = false;
    {
        // The query is this thread's again once the worker is joined.
        std::jthread worker([&] {
            const bool ok = query.exec();
            const std::lock_guard lock(mutex);
            executed = ok;
            done = true;
            finished.notify_all();
        });
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&done] { return done; })) {
            lock.unlock();
            if (stop() && !cancelled)
                cancelled = cancel();
            lock.lock();
        }
    }
    if (cancelled)
        throw ReportError(QStringLiteral("Consulta interrompida."));
    return executed;
}

class OdbcDriver final : public HostDriver
{
public:
    QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                         const CredentialPrompt &prompt) const override
    {
        refuseStoredPassword(alias, credentialSources);
        const QString dsn = alias.setting(QStringLiteral("dsn")).trimmed();
        if (dsn.isEmpty())
            throw ReportError(QStringLiteral("Alias \"%1\" (%2): falta o nome da fonte de dados ODBC (dsn=).")
                                  .arg(alias.name, alias.file));
        // A connection string could carry a password: only a data source's name is taken.
        if (dsn.contains(QLatin1Char(';')) || dsn.contains(QLatin1Char('=')))
            throw ReportError(QStringLiteral("Alias \"%1\" (%2): dsn= deve ser só o nome de uma fonte de dados "
                                             "ODBC, não uma string de conexão.")
                                  .arg(alias.name, alias.file));

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
        if (!db.isValid())
            throw ReportError(
                QStringLiteral("Alias \"%1\": o driver ODBC do Qt (QODBC) não está instalado.").arg(alias.name));
        db.setDatabaseName(dsn);
        db.setUserName(alias.setting(QStringLiteral("user")).trimmed());
        db.setConnectOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY;SQL_ATTR_LOGIN_TIMEOUT=10"));

        openWithLogin(
            db, alias, prompt,
            [&](const std::optional<Credentials> &typed) {
                const QSqlError error = db.lastError();
                LoginRefusal r;
                if (!isAuthorizationFailure(error)) {
                    r.failure = failure(alias, dsn, error);
                    return r;
                }
                r.user = db.userName();
                r.refused = typed.has_value();
                r.withoutPrompt = failure(alias, dsn, error) + QLatin1Char('\n') + credentialSources;
                r.lastFailure = failure(alias, dsn, error);
                return r;
            },
            QStringLiteral("Alias \"%1\": conexão à fonte de dados ODBC \"%2\" cancelada; a senha não foi informada.")
                .arg(alias.name, dsn));
        if (!makeReadOnly(db))
            throw ReportError(QStringLiteral("Alias \"%1\": a fonte de dados ODBC \"%2\" não permite abrir a sessão "
                                             "somente para leitura.")
                                  .arg(alias.name, dsn));
        return db;
    }

    QVariant dateParameter(int day) const override
    {
        // The earliest date an SQL DATE holds: like the null date, before
        // every stored date, and accepted by every ODBC driver tried.
        if (day == CalendarDate::NullDate)
            return QVariant(QDate(1, 1, 1));
        return HostDriver::dateParameter(day);
    }

    // Read from the engine's own catalog where the data source is PostgreSQL
    // or SQLite, as on a direct connection (ODBC's catalog call gives the
    // columns in the table's order, not the key's); Qt's catalog call elsewhere.
    QStringList primaryKeyColumns(const QSqlDatabase &db, const QString &table) const override
    {
        if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
            return postgreSqlPrimaryKey(db, table);
        if (isSqlite(db))
            return sqlitePrimaryKey(db, table);
        return HostDriver::primaryKeyColumns(db, table);
    }

    // The statement runs on a thread of its own while this one asks `stop`
    // (and so keeps the window's events); a stop cancels it through ODBC,
    // whose drivers take a cancel from another thread.
    std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters,
                                          StopCheck stop) const override
    {
        if (!stop)
            return HostDriver::execute(db, sql, parameters);
        return executeWithQt(db, sql, parameters, [&stop](QSqlQuery &query) { return executeStoppable(query, stop); });
    }

    // A data source over a SQLite file names the file only in the ODBC
    // configuration; the engine itself tells which file it has open.
    QStringList databaseFiles(const QSqlDatabase &db) const override
    {
        QStringList files;
        if (!db.isOpen() || db.driver()->dbmsType() == QSqlDriver::PostgreSQL)
            return files;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA database_list"))) {
            while (q.next())
                if (!q.value(2).toString().isEmpty())
                    files << q.value(2).toString();
        }
        return files;
    }

private:
    static QString failure(const AliasDefinition &alias, const QString &dsn, const QSqlError &error)
    {
        return QStringLiteral("Alias \"%1\": não foi possível conectar à fonte de dados ODBC \"%2\".\n%3")
            .arg(alias.name, dsn, error.text());
    }
};

} // namespace

std::unique_ptr<HostDriver> makeOdbcDriver() { return std::make_unique<OdbcDriver>(); }
