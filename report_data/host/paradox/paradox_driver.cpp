#include "host_drivers.h"
#include "paradox_loader.h"
#include "period_read.h"
#include "report_error.h"

#include <QSqlDatabase>

namespace {

// `driver=paradox`: a folder of Paradox tables, copied into a private SQLite
// file that the SQLite path then reads. The copy follows the tables: each
// statement first loads again whatever changed in the folder since. The copy
// keeps each table in its file's record order, which for a keyed table is its
// key order: the primary key the SQLite path reads on the copy (its rowid, or
// the key and the record number) gives that order.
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

    std::unique_ptr<ResultCursor> execute(const QSqlDatabase &db, const QString &sql, const QueryParameters &parameters,
                                          StopCheck stop = {}) const override
    {
        refresh(sql, parameters, stop);
        return SqliteDriver::execute(db, sql, parameters, std::move(stop));
    }

    // The copy is brought up to date before the period is measured and
    // split, so every range reads the same copy. Tables that look unchanged
    // are read at once while their bytes are compared beside the read; if
    // some did change, the read is thrown away and made again from a copy
    // loaded anew.
    bool readPeriod(const QSqlDatabase &db, const PeriodQuery &query, PeriodRows &into,
                    ProgressSink *sink) const override
    {
        StopWatch watch(sink);
        for (const bool deferBytes : {true, false}) {
            into.clear();
            try {
                refresh(query.sql, query.parameters(), watch.check(), deferBytes);
            } catch (const ReportError &) {
                if (watch.stopped())
                    return false;
                throw;
            }
            bool read = false;
            try {
                read = SqliteDriver::readPeriod(db, query, into, sink);
            } catch (const ReportError &) {
                if (confirmed())
                    throw;
                continue; // it read a table that changed
            }
            if (confirmed() || !read)
                return read;
        }
        return true; // the second read compared nothing: every table was loaded anew
    }

    // The folder is what the alias names, not the copy's file.
    QStringList readFiles(const AliasDefinition &) const override { return {}; }

    QStringList tableNotes(const QSqlDatabase &, const QString &table) const override
    {
        return m_loader ? m_loader->notes(table) : QStringList();
    }

protected:
    // Only the loader writes the copy, and only before a read, never during one.
    bool othersMayWrite() const override { return false; }

private:
    // Loads again what `sql` reads that changed in the folder; the window
    // keeps its events, and can stop, while tables load too. Throws ReportError.
    void refresh(const QString &sql, const QueryParameters &parameters, const StopCheck &stop,
                 bool deferBytes = false) const
    {
        if (!m_loader)
            return;
        struct Interrupt {
            ParadoxLoader &loader;
            Interrupt(ParadoxLoader &l, const StopCheck &stop) : loader(l) { loader.interrupt = stop; }
            ~Interrupt() { loader.interrupt = {}; }
        } interrupt(*m_loader, stop);
        m_loader->refresh(sql, parameters, deferBytes);
    }

    bool confirmed() const { return !m_loader || m_loader->confirm(); }

    mutable std::unique_ptr<ParadoxLoader> m_loader;
};

} // namespace

std::unique_ptr<HostDriver> makeParadoxDriver() { return std::make_unique<ParadoxDriver>(); }
