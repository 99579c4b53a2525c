#include "host_drivers.h"
#include "paradox_loader.h"
#include "report_error.h"

#include <QSqlDatabase>

namespace {

// `driver=paradox`: a folder of Paradox tables, copied into a private SQLite
// file that the SQLite path then reads. The copy follows the tables: each
// statement first loads again whatever changed in the folder since.
class ParadoxDriver final : public SqliteDriver
{
public:
    QSqlDatabase connect(const AliasDefinition &alias, const QString &connectionName,
                         const CredentialPrompt &) const override
    {
        const QString folder = alias.pathSetting(QStringLiteral("directory"));
        if (folder.isEmpty())
            throw ReportError(QStringLiteral("Alias \"%1\" (%2): falta a pasta das tabelas (directory=).")
                                      .arg(alias.name, alias.file));
        try {
            m_loader = std::make_unique<ParadoxLoader>(folder, alias.setting(QStringLiteral("charset")));
        } catch (const ReportError &e) {
            throw ReportError(QStringLiteral("Alias \"%1\" (%2): %3").arg(alias.name, alias.file, e.message()));
        }
        return openReadOnly(alias, m_loader->databaseFile(), connectionName);
    }

    QString sqliteFile(const QSqlDatabase &) const override
    {
        return m_loader ? m_loader->databaseFile() : QString();
    }

    void refresh(const QSqlDatabase &, const QString &sql, const QueryParameters &parameters) const override
    {
        if (m_loader)
            m_loader->refresh(sql, parameters);
    }

    // The window keeps its events, and can stop, while tables load too.
    void setProgressHandler(const QSqlDatabase &db, const std::function<bool()> *handler) const override
    {
        SqliteDriver::setProgressHandler(db, handler);
        if (m_loader)
            m_loader->interrupt = handler ? *handler : std::function<bool()>();
    }

private:
    mutable std::unique_ptr<ParadoxLoader> m_loader;
};

} // namespace

std::unique_ptr<HostDriver> makeParadoxDriver()
{
    return std::make_unique<ParadoxDriver>();
}
