// driver=postgresql: Qt's QPSQL for the statements, libpq itself to learn why
// a connection was refused (a missing password is not told apart otherwise).
#include "host_drivers.h"

#include "calendar_date.h"
#include "host_database.h"
#include "postgresql_cursor.h"
#include "report_error.h"
#include "server_login.h"
#include "socket_wait.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <QRegularExpression>

#include <libpq-fe.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString credentialSources =
    QStringLiteral("Informe a senha em ~/.pgpass (ou no arquivo indicado pela variável PGPASSFILE), numa linha "
                   "servidor:porta:banco:usuário:senha, com permissão 0600; ou use um serviço do PostgreSQL "
                   "(pg_service.conf), autenticação peer ou certificado.");

// Every session starts read only, so even a mistaken statement cannot write.
const QByteArray readOnlyOption = "-c default_transaction_read_only=on";

struct Parameter {
    const char *libpqKey;
    QString value;
};

// Connection parameters from the alias section, named as libpq names them.
std::vector<Parameter> parametersOf(const AliasDefinition &alias)
{
    std::vector<Parameter> out;
    auto add = [&](const char *key, const QString &setting) {
        const QString value = alias.setting(setting).trimmed();
        if (!value.isEmpty())
            out.push_back({key, value});
    };
    add("host", QStringLiteral("host"));
    add("port", QStringLiteral("port"));
    add("dbname", QStringLiteral("database"));
    add("user", QStringLiteral("user"));
    add("sslmode", QStringLiteral("sslmode"));
    add("service", QStringLiteral("service"));
    return out;
}

struct Refusal {
    bool connected = false;
    bool needsPassword = false; // the server asked for one and no source had it
    bool usedPassword = false;  // one was sent and refused
    QString user;
    QString message;
    QString sqlState; // the server's code for the refusal, empty when it gave none
};

// Connects with libpq alone to learn why the server refused.
Refusal probe(const std::vector<Parameter> &parameters, const std::optional<Credentials> &typed)
{
    std::vector<QByteArray> keys, values;
    // The password's UTF-8 copy is ours alone: overwritten however this ends.
    struct WipeValues {
        std::vector<QByteArray> &values;
        ~WipeValues()
        {
            for (QByteArray &v : values)
                if (v.isDetached())
                    std::fill_n(static_cast<volatile char *>(v.data()), v.size(), '\0');
        }
    } wipe{values};
    for (const Parameter &p : parameters) {
        if (typed && qstrcmp(p.libpqKey, "user") == 0)
            continue;
        keys.emplace_back(p.libpqKey);
        values.push_back(p.value.toUtf8());
    }
    if (typed) {
        keys.emplace_back("user");
        values.push_back(typed->user.toUtf8());
        keys.emplace_back("password");
        values.push_back(typed->password.toUtf8());
    }
    keys.emplace_back("options");
    values.push_back(readOnlyOption);
    keys.emplace_back("connect_timeout");
    values.push_back("10");
    std::vector<const char *> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);

    // Connected step by step so the server's refusal comes with its SQLSTATE,
    // which tells a missing database from a refused password in any language.
    PGconn *conn = PQconnectStartParams(k.data(), v.data(), 0);
    if (conn && PQstatus(conn) != CONNECTION_BAD) {
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        for (;;) {
            const PostgresPollingStatusType state = PQconnectPoll(conn);
            if (state == PGRES_POLLING_OK || state == PGRES_POLLING_FAILED)
                break;
            if (!waitForSocket(PQsocket(conn), state != PGRES_POLLING_READING, 10000))
                break;
        }
    }
    Refusal r;
    r.connected = PQstatus(conn) == CONNECTION_OK;
    r.needsPassword = PQconnectionNeedsPassword(conn);
    r.usedPassword = PQconnectionUsedPassword(conn);
    r.user = QString::fromUtf8(PQuser(conn));
    QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    PQfinish(conn);
    // "FATAL:  3D000: database ... does not exist" and a LOCATION line: keep
    // the code apart and the text as the default verbosity gives it.
    static const QRegularExpression code(QStringLiteral("\\b((?=[0-9A-Z]{0,4}[0-9])[0-9A-Z]{5}):\\s+"));
    static const QRegularExpression location(QStringLiteral("\\n\\s*LOCATION:[^\\n]*"));
    message.remove(location);
    if (const QRegularExpressionMatch m = code.match(message); m.hasMatch()) {
        r.sqlState = m.captured(1);
        message.remove(m.capturedStart(), m.capturedLength());
    }
    r.message = message.trimmed();
    return r;
}

// A value for Qt's connect options, quoted the way libpq reads conninfo.
QString quoted(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString describe(const AliasDefinition &alias)
{
    QStringList where;
    for (const char *key : {"service", "host", "port", "database"}) {
        const QString value = alias.setting(QString::fromLatin1(key)).trimmed();
        if (!value.isEmpty())
            where << QStringLiteral("%1=%2").arg(QString::fromLatin1(key), value);
    }
    return where.join(QStringLiteral(", "));
}

class PostgreSqlDriver final : public HostDriver
{
public:
    QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                         const CredentialPrompt &prompt) const override
    {
        refuseStoredPassword(alias, credentialSources);
        const std::vector<Parameter> parameters = parametersOf(alias);
        for (const Parameter &p : parameters) {
            // Qt joins connect options with ';', so a value cannot hold one.
            if (p.value.contains(QLatin1Char(';')))
                throw ReportError(QStringLiteral("Alias \"%1\" (%2): o valor de \"%3\" não pode conter \";\".")
                                      .arg(alias.name, alias.file, QString::fromLatin1(p.libpqKey)));
        }

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid())
            throw ReportError(
                QStringLiteral("Alias \"%1\": o driver PostgreSQL do Qt (QPSQL) não está instalado.").arg(alias.name));
        QStringList options{QStringLiteral("options=") + quoted(QString::fromLatin1(readOnlyOption)),
                            QStringLiteral("connect_timeout=10"), QStringLiteral("application_name=pavessa")};
        for (const Parameter &p : parameters)
            options << QStringLiteral("%1=%2").arg(QString::fromLatin1(p.libpqKey), quoted(p.value));
        db.setConnectOptions(options.join(QLatin1Char(';')));

        openWithLogin(
            db, alias, prompt,
            [&](const std::optional<Credentials> &typed) {
                const Refusal why = probe(parameters, typed);
                LoginRefusal r;
                if (why.connected) { // refused a moment ago, accepted now: report the first answer
                    r.failure = failure(alias, db.lastError().databaseText());
                    return r;
                }
                r.refused = typed && why.usedPassword;
                if (!why.needsPassword && !r.refused) {
                    if (why.sqlState == QLatin1String("3D000"))
                        r.failure = QStringLiteral("Alias \"%1\": o banco de dados \"%2\" não existe no servidor "
                                                   "PostgreSQL (%3).\n%4")
                                        .arg(alias.name, alias.setting(QStringLiteral("database")).trimmed(),
                                             describe(alias), why.message);
                    // Password advice only where the login itself was refused (class 28).
                    else if (why.usedPassword && why.sqlState.startsWith(QLatin1String("28")))
                        r.failure = failure(alias, why.message) + QLatin1Char('\n') + credentialSources;
                    else
                        r.failure = failure(alias, why.message);
                    return r;
                }
                r.user = why.user;
                r.withoutPrompt = QStringLiteral("Alias \"%1\": o servidor PostgreSQL (%2) pediu a senha do usuário "
                                                 "\"%3\" e nenhuma foi encontrada.\n%4")
                                      .arg(alias.name, describe(alias), why.user, credentialSources);
                r.lastFailure = failure(alias, why.message);
                return r;
            },
            QStringLiteral("Alias \"%1\": conexão ao servidor PostgreSQL cancelada; a senha não foi informada.")
                .arg(alias.name));

        // Trust but verify: a server or pooler that ignored the option is refused.
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SHOW default_transaction_read_only")) || !check.next()
            || check.value(0).toString() != QLatin1String("on"))
            throw ReportError(QStringLiteral("Alias \"%1\": o servidor PostgreSQL não aceitou abrir a sessão "
                                             "somente para leitura.")
                                  .arg(alias.name));
        return db;
    }

    QVariant dateParameter(int day) const override
    {
        // Qt binds the null date's negative year as NULL (no row would
        // qualify): bind the earliest date PostgreSQL takes instead, which
        // like the null date comes before every stored date.
        if (day == CalendarDate::NullDate)
            return QStringLiteral("4714-11-24 BC");
        return HostDriver::dateParameter(day);
    }

    QStringList primaryKeyColumns(const QSqlDatabase &db, const QString &table) const override
    {
        return postgreSqlPrimaryKey(db, table);
    }

    std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters,
                                          StopCheck stop) const override
    {
        if (PGconn *conn = libpqHandle(db))
            return executeWithLibpq(conn, sql, parameters, std::move(stop));
        return HostDriver::execute(db, sql, parameters, std::move(stop));
    }

private:
    static QString failure(const AliasDefinition &alias, const QString &message)
    {
        return QStringLiteral("Alias \"%1\": não foi possível conectar ao servidor PostgreSQL (%2).\n%3")
            .arg(alias.name, describe(alias), message);
    }
};

} // namespace

std::unique_ptr<HostDriver> makePostgreSqlDriver() { return std::make_unique<PostgreSqlDriver>(); }

QStringList postgreSqlPrimaryKey(const QSqlDatabase &db, const QString &table)
{
    // The table a statement naming it would read, found through the search path.
    QStringList keys;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid"
                                  " AND a.attnum = ANY (i.indkey)"
                                  " WHERE i.indrelid = to_regclass(?) AND i.indisprimary"
                                  " ORDER BY array_position(i.indkey::int2[], a.attnum)")))
        throw ReportError(catalogFailure(table, q.lastError()));
    q.addBindValue(table);
    if (!q.exec())
        throw ReportError(catalogFailure(table, q.lastError()));
    while (q.next())
        keys << q.value(0).toString();
    if (q.lastError().isValid())
        throw ReportError(catalogFailure(table, q.lastError()));
    return keys;
}
