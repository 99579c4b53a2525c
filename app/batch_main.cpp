// pavessa-report: the report without a window, for scheduled jobs and terminals.
#include "batch_options.h"
#include "stop_signals.h"
#include "terminal_progress.h"

#include "alias_check.h"
#include "alias_registry.h"
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "display_format.h"
#include "host_database.h"
#include "host_files.h"
#include "report_error.h"
#include "report_export.h"
#include "prepared_report.h"
#include "report_run.h"
#include "shipped_fonts.h"
#include "review_layout.h"
#include "temporary_folder.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Scheduled jobs read stderr as "something went wrong": keep the platform's
// chatter (runtime folders, fonts) out of it and print only real failures.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    settleTemporaryFolder();
    // PDF pages are painted with fonts, which needs a GUI application; on a
    // machine without a display use the offscreen platform rather than abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerShippedFonts();
    DisplayFormat::useBrazilianFormsWithoutRegionalSettings();
    QTextStream err(stderr);

    const BatchOptions options = BatchOptions::parse(app.arguments());
    if (options.help) {
        QTextStream(stdout) << BatchOptions::usage();
        return 0;
    }
    if (options.version) {
        QTextStream(stdout) << "pavessa-report " << PAVESSA_VERSION << '\n';
        return 0;
    }
    if (!options.error.isEmpty()) {
        err << "pavessa-report: " << options.error << "\n\n" << BatchOptions::usage();
        return 2;
    }
    // Read by the Paradox copy. A check leaves the kept copy as it is.
    if (options.noCache || options.check)
        qputenv("PAVESSA_NO_CACHE", "1");
    if (options.check) {
        const AliasCheck check = AliasCheck::run(options.alias);
        QTextStream(stdout) << check.text();
        return check.canRun() ? 0 : 1;
    }

    if (options.periodReversed())
        err << "pavessa-report: aviso: a data inicial (" << options.selection().startText()
            << ") é posterior à data final (" << options.selection().endText()
            << "); nenhum movimento se enquadra e o relatório sai vazio.\n";
    err.flush();

    const StopSignals stop;
    try {
        // Refused targets are refused before a long run, not after it, and
        // the alias's own files before the database is even opened.
        // The EFD files are read first too: a bad one fails before the run.
        std::shared_ptr<const std::vector<Efd::File>> efd;
        if (!options.efdFiles.isEmpty())
            efd = std::make_shared<const std::vector<Efd::File>>(EfdReader::readAll(options.efdFiles));
        const AliasDefinition alias = AliasRegistry::find(options.alias);
        checkExportTarget(*options.format, options.output, HostFiles::forAlias(alias));
        HostDatabase database(alias);
        const HostFiles hostFiles = database.files();
        checkExportTarget(*options.format, options.output, hostFiles);
        ReportRun run(database);

        TerminalProgress progress(!options.quiet, stop);
        progress.setStage(QStringLiteral("Processando")); // "Consultando..." until rows can be counted
        if (run.execute(options.selection(), progress) != ReportRun::Outcome::Completed || stop.received())
            return stop.received() ? stop.exitStatus() : 1;
        if (!run.readWarnings().isEmpty()) {
            progress.finish();
            err << "pavessa-report: " << run.readWarnings().message() << '\n';
            err.flush();
        }
        const QDateTime preparedAt = QDateTime::currentDateTime();
        progress.setStage(QStringLiteral("Gravando"));
        PreparedReport report(run.table(), run.headings(), preparedAt, options.review);
        if (efd) {
            report = report.withEfd(efd);
            // Months the files do not cover are worth a word now, not only on a page.
            bool warned = false;
            for (const EfdReconciliation::Line &line : report.review()->reconciliation->lines)
                if (line.kind == EfdReconciliation::Line::Kind::Warning) {
                    progress.finish();
                    err << "pavessa-report: aviso: " << line.detalhe << '\n';
                    warned = true;
                }
            if (warned)
                err.flush();
        }
        if (!exportReport(*options.format, options.output, report, progress, hostFiles))
            return stop.received() ? stop.exitStatus() : 1;
        progress.finish();
    } catch (const ReportError &e) {
        err << "pavessa-report: " << e.message() << '\n';
        return 1;
    } catch (const std::exception &e) {
        err << "pavessa-report: " << QString::fromLocal8Bit(e.what()) << '\n';
        return 1;
    }
    return 0;
}
