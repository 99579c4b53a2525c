#include "host_database.h"

#include "calendar_date.h"
#include "host_drivers.h"
#include "report_error.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace {

QAtomicInt connectionCounter;

struct DriverEntry {
    const char *name;
    std::unique_ptr<HostDriver> (*make)();
    bool server; // the engine has logins, and says itself where their passwords go
};

constexpr DriverEntry driverTable[] = {
    {"sqlite", &makeSqliteDriver, false},
    {"postgresql", &makePostgreSqlDriver, true},
    {"odbc", &makeOdbcDriver, true},
    {"paradox", &makeParadoxDriver, false},
};

} // namespace

void Credentials::wipePassword()
{
    // Written through a volatile pointer so the stores are not dropped as
    // dead before the buffer is freed.
    if (password.isDetached()) {
        volatile char16_t *data = reinterpret_cast<char16_t *>(password.data());
        for (qsizetype i = 0; i < password.size(); ++i)
            data[i] = 0;
    }
    password = QString();
}

std::unique_ptr<ResultCursor> HostDriver::execute(
    const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters,
    StopCheck) const // NOLINT(performance-unnecessary-value-param): the drivers keep theirs
{
    return executeWithQt(db, sql, parameters);
}

QStringList HostDriver::primaryKeyColumns(const QSqlDatabase &db, const QString &table) const
{
    // Catalogs differ on the case they keep unquoted names in.
    QStringList keys;
    for (const QString &name : {table, table.toUpper(), table.toLower()}) {
        const QSqlIndex index = db.primaryIndex(name);
        for (int i = 0; i < index.count(); ++i)
            keys << index.fieldName(i);
        if (!keys.isEmpty())
            break;
    }
    return keys;
}

bool HostDriver::isAlive(const QSqlDatabase &db) const
{
    if (!db.isOpen())
        return false;
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("SELECT 1"));
}

QVariant HostDriver::dateParameter(int day) const
{
    // A real date even for the empty editor's null date: Qt would bind an
    // invalid QDate as NULL and no row would qualify.
    return QVariant(CalendarDate::toQDate(day));
}

QString catalogFailure(const QString &table, const QSqlError &error)
{
    return QStringLiteral("Não foi possível ler no catálogo do banco de dados a chave primária da tabela %1, que "
                          "decide qual linha de cada produto vale.\n%2")
        .arg(table, error.text());
}

void refuseStoredPassword(const AliasDefinition &alias, const QString &whereCredentialsGo)
{
    for (const char *key : {"password", "passwd", "pwd", "senha"}) {
        if (alias.settings.contains(QString::fromLatin1(key)))
            throw ReportError(QStringLiteral("Alias \"%1\" (%2): o arquivo de aliases não pode guardar senhas; "
                                             "remova a chave \"%3\".\n%4")
                                  .arg(alias.name, alias.file, QString::fromLatin1(key), whereCredentialsGo));
    }
}

bool HostDriver::readPeriod(const QSqlDatabase &db, const PeriodQuery &query, PeriodRows &into,
                            ProgressSink *sink) const
{
    return readAsOneStatement([&](const QueryParameters &parameters,
                                  StopCheck stop) { return execute(db, query.sql, parameters, std::move(stop)); },
                              query, into, sink);
}

bool HostDriver::readConsistently(HostDatabase &database, const std::function<bool()> &reads) const
{
    database.reconnectIfLost();
    return reads();
}

std::unique_ptr<HostDriver> HostDriver::named(const QString &driver)
{
    for (const DriverEntry &entry : driverTable) {
        if (driver == QLatin1String(entry.name))
            return entry.make();
    }
    return nullptr;
}

std::unique_ptr<HostDriver> HostDriver::forAlias(const AliasDefinition &alias)
{
    const auto entry = std::find_if(std::begin(driverTable), std::end(driverTable),
                                    [&](const DriverEntry &e) { return alias.driver == QLatin1String(e.name); });
    const bool known = entry != std::end(driverTable);
    // The server drivers refuse it themselves, saying where their credentials go.
    if (!known || !entry->server)
        refuseStoredPassword(alias,
                             QStringLiteral("Um banco de dados em arquivo não tem senha: quem pode lê-lo "
                                            "é decidido pelas permissões do arquivo."));
    if (!known)
        throw ReportError(
            QStringLiteral("Alias \"%1\" (%2): driver \"%3\" desconhecido.").arg(alias.name, alias.file, alias.driver));
    return entry->make();
}

HostFiles HostDatabase::files() const
{
    HostFiles files = HostFiles::forAlias(m_alias);
    for (const QString &file : m_driver->databaseFiles(connection()))
        files.addDatabaseFile(file);
    return files;
}

HostDatabase::HostDatabase(const QString &aliasName, CredentialPrompt prompt)
    : HostDatabase(AliasRegistry::find(aliasName), std::move(prompt))
{}

HostDatabase::HostDatabase(const AliasDefinition &alias, CredentialPrompt prompt)
    : m_alias(alias),
      m_driver(HostDriver::forAlias(alias)),
      m_connectionName(QStringLiteral("host-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      m_prompt(std::move(prompt))
{
    try {
        m_driver->connect(m_alias, m_connectionName, m_prompt);
    } catch (...) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

HostDatabase::~HostDatabase()
{
    {
        QSqlDatabase db = connection();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void HostDatabase::reconnectIfLost()
{
    if (m_driver->isAlive(connection()))
        return;
    reconnect();
}

void HostDatabase::reconnect()
{
    {
        QSqlDatabase db = connection();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    try {
        m_driver->connect(m_alias, m_connectionName, m_prompt);
    } catch (...) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}
