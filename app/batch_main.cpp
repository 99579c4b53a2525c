// pavessa-report: the report without a window, for scheduled jobs and terminals.
#include "batch_options.h"
#include "stop_signals.h"
#include "terminal_progress.h"

#include "alias_check.h"
#include "alias_registry.h"
#include "display_format.h"
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "failure_message.h"
#include "host_database.h"
#include "host_files.h"
#include "prepared_report.h"
#include "report_export.h"
#include "report_run.h"
#include "review_layout.h"
#include "shipped_fonts.h"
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

// The batch command's notices: one line each on the error output, after the
// progress line is ended.
class TerminalNotices final : public Notices
{
public:
    explicit TerminalNotices(QTextStream &err) : m_err(err) {}
    void setProgress(TerminalProgress *progress) { m_progress = progress; }
    void error(const QString &message) override { print(QString(), message); }
    void warning(const QString &message) override { print(QStringLiteral("aviso: "), message); }

private:
    void print(const QString &kind, const QString &message)
    {
        if (m_progress)
            m_progress->finish();
        m_err << "pavessa-report: " << kind << message << '\n';
        m_err.flush();
    }

    QTextStream &m_err;
    TerminalProgress *m_progress = nullptr;
};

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

    TerminalNotices notices(err);
    if (options.periodReversed())
        notices.warning(QStringLiteral("a data inicial (%1) é posterior à data final (%2); nenhum movimento se "
                                       "enquadra e o relatório sai vazio.")
                            .arg(options.selection().startText(), options.selection().endText()));

    const StopSignals stop;
    int status = 0;
    const bool ran = guarded(notices, [&] {
        // Refused targets are refused before a long run, not after it, and
        // the alias's own files before the database is even opened.
        // The EFD files are read first too: a bad one fails before the run.
        std::shared_ptr<const std::vector<Efd::File>> efd;
        if (!options.efdFiles.isEmpty())
            efd = std::make_shared<const std::vector<Efd::File>>(
                EfdReader::readAll(options.efdFiles, [&stop] { return stop.received() != 0; }));
        // Every file read is as safe from the save as the database: the
        // alias file (HostFiles::forAlias) and the EFD files.
        const auto withEfdFiles = [&](HostFiles files) {
            for (const QString &file : options.efdFiles)
                files.addReadFile(file);
            return files;
        };
        const AliasDefinition alias = AliasRegistry::find(options.alias);
        checkExportTarget(*options.format, options.output, withEfdFiles(HostFiles::forAlias(alias)));
        HostDatabase database(alias);
        const HostFiles hostFiles = withEfdFiles(database.files());
        checkExportTarget(*options.format, options.output, hostFiles);
        ReportRun run(database);

        TerminalProgress progress(!options.quiet, stop);
        notices.setProgress(&progress);
        struct Forget {
            TerminalNotices &notices;
            ~Forget() { notices.setProgress(nullptr); }
        } forget{notices};
        progress.setStage(QStringLiteral("Processando")); // "Consultando..." until rows can be counted
        if (run.execute(options.selection(), progress) != ReportRun::Outcome::Completed || stop.received()) {
            status = stop.received() ? stop.exitStatus() : 1;
            return;
        }
        if (!run.readWarnings().isEmpty())
            notices.warning(run.readWarnings().message());
        const QDateTime preparedAt = QDateTime::currentDateTime();
        progress.setStage(QStringLiteral("Gravando"));
        PreparedReport report(run.table(), run.headings(), preparedAt, options.review);
        if (efd) {
            report = report.withEfd(efd);
            // Months the files do not cover are worth a word now, not only on a page.
            for (const EfdReconciliation::Line &line : report.review()->reconciliation->lines)
                if (line.kind == EfdReconciliation::Line::Kind::Warning)
                    notices.warning(line.detalhe);
        }
        if (!exportReport(*options.format, options.output, report, progress, hostFiles)) {
            status = stop.received() ? stop.exitStatus() : 1;
            return;
        }
        progress.finish();
    });
    if (!ran && stop.received())
        return stop.exitStatus(); // a read the signal ended
    return ran ? status : 1;
}
