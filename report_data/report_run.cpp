#include "report_run.h"

#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_fold.h"
#include "selection.h"
#include "sqlite_change_watch.h"
#include "sqlite_open.h"

#include <optional>

namespace {

constexpr int maxReads = 3;

} // namespace

ReportRun::ReportRun(HostDatabase &database) : m_database(database), m_query(database), m_taxes(database)
{
    // A run that ended on a reconnect that failed left no connection.
    m_database.reconnectIfLost();
    m_taxes.open();
}

ReportRun::Outcome ReportRun::execute(const Selection &selection, ProgressSink &sink)
{
    const Movement movement = selection.movement();

    m_query.close();
    // Another program may change the database while it is read; a read that
    // saw such a change is thrown away and done again on a fresh connection.
    bool changed = false;
    for (int attempt = 1;; ++attempt) {
        if (changed)
            m_database.reconnect();
        else
            m_database.reconnectIfLost();
        // Each statement reads one state of the books, unless the log files
        // it read were removed under it.
        const QString file = m_database.driver().sqliteFile(m_database.connection());
        const QByteArray logs = file.isEmpty() ? QByteArray() : sqliteLogFiles(file);
        const auto changedMeanwhile = [&] {
            return m_database.snapshotStale() || (!file.isEmpty() && sqliteLogFiles(file) != logs);
        };
        std::optional<SqliteChangeWatch> watch;
        if (!file.isEmpty())
            watch.emplace(file);
        try {
            if (!m_query.open(movement, selection.startDate(), selection.endDate(), &sink))
                return Outcome::Stopped;
            m_taxes.load();
        } catch (const ReportError &) {
            // A read that failed on a changed file says nothing of the file
            // (a log's index being rebuilt by its writer cannot be read).
            changed = changedMeanwhile() || (watch && watch->changed());
            if (!changed)
                throw;
            if (attempt >= maxReads)
                throw changedWhileRead(QStringLiteral("Não foi possível gerar o relatório"));
            continue;
        }
        changed = changedMeanwhile();
        if (!changed)
            break;
        if (attempt >= maxReads)
            throw changedWhileRead(QStringLiteral("Não foi possível gerar o relatório"));
    }

    const int count = m_query.rowCount();
    sink.setMaximum(count);
    sink.setPosition(0);
    ReportFold fold(m_table, [this](const QString &codigo) { return m_taxes.tributo(codigo); });
    for (int i = 0; i < count; ++i) {
        fold.add(m_query.row(i));
        sink.advance();
        sink.processEvents();
        if (sink.stopRequested())
            return Outcome::Stopped;
    }
    fold.finish();

    m_headings.movement = movement == Movement::Sales ? QStringLiteral("Movimento: Vendas")
                                                      : QStringLiteral("Movimento: Compras");
    m_headings.period = QStringLiteral("Período: ") + selection.startText() + QStringLiteral(" até ")
            + selection.endText();
    return Outcome::Completed;
}
