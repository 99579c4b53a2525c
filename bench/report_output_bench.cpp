// Report output against its floors: the PDF against drawing the same texts
// with no layout logic, the xlsx against writing the same cells directly with
// libxlsxwriter, the preview's first page for a short and a long report, and
// the PDF with the review option against the same PDF without it.
// Machines are noisy: each figure is the best of a few runs, read as ratios.
#include "report_rows.h"

#include "host_files.h"
#include "page_view.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "report_preview.h"
#include "report_template.h"
#include "working_table.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <locale.h>

namespace {

const ReportHeadings Headings(Movement::Sales, QDate(2011, 1, 1), QDate(2011, 12, 31));
constexpr int Runs = 3;

double seconds(const std::function<void()> &job)
{
    QElapsedTimer timer;
    timer.start();
    job();
    return timer.nsecsElapsed() / 1e9;
}

double bestSeconds(const std::function<void()> &job)
{
    double best = 1e9;
    for (int run = 0; run < Runs; ++run)
        best = std::min(best, seconds(job));
    return best;
}

// Best times of two jobs run in turns, so that load from other processes
// falls on both alike.
std::pair<double, double> bestInTurns(const std::function<void()> &a, const std::function<void()> &b)
{
    double bestA = 1e9, bestB = 1e9;
    for (int run = 0; run < Runs; ++run) {
        bestA = std::min(bestA, seconds(a));
        bestB = std::min(bestB, seconds(b));
    }
    return {bestA, bestB};
}

long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    return -1;
}

QFont floorFont(int pixelSize, bool bold)
{
    QFont font(ReportTemplate::resolvedFamily("Verdana"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The same texts with the same fonts, at fixed positions, no layout logic.
void pdfFloor(const QString &path, const WorkingTable &table)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    QPainter painter(&writer);
    painter.scale(1200 / 96.0, 1200 / 96.0);
    const QFont title = floorFont(12, true), detail = floorFont(9, false);
    const auto columns = ReportTemplate::detailTexts();
    const QLocale locale;
    for (int first = 0; first < std::max(table.rowCount(), 1); first += 56) {
        if (first > 0)
            writer.newPage();
        painter.setFont(title);
        painter.drawText(QPointF(482, 47), ReportTemplate::Title);
        painter.drawText(QPointF(24, 76), Headings.movementText());
        painter.drawText(QPointF(500, 76), Headings.periodText(locale));
        painter.setFont(detail);
        for (int row = first; row < std::min(first + 56, table.rowCount()); ++row) {
            const double y = 106 + (row - first) * 12;
            for (const auto &column : columns)
                painter.drawText(QPointF(15 + column.box.left(), y), table.displayText(row, column.field, locale));
        }
    }
}

// The same cells written with libxlsxwriter directly.
void xlsxFloor(const QString &path, const WorkingTable &table)
{
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    locale_t previous = uselocale(c);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Produtos");
    lxw_format *amount = workbook_add_format(workbook);
    format_set_num_format(amount, "#,##0.00");
    const auto columns = ReportTemplate::detailTexts();
    for (int row = 0; row < table.rowCount(); ++row)
        for (int col = 0; col < int(columns.size()); ++col) {
            const auto field = columns[size_t(col)].field;
            if (WorkingTable::isText(field))
                worksheet_write_string(sheet, lxw_row_t(row + 5), lxw_col_t(col),
                                       table.text(row, field).toUtf8().constData(), nullptr);
            else
                worksheet_write_number(sheet, lxw_row_t(row + 5), lxw_col_t(col), table.number(row, field), amount);
        }
    workbook_close(workbook);
    uselocale(previous);
    freelocale(c);
}

void exportTo(ExportFormat format, const QString &path, const WorkingTable &table, ReviewMode review = ReviewMode::Off)
{
    NullProgressSink sink;
    exportReport(format, path, PreparedReport(table, Headings, QDateTime::currentDateTime(), review), sink,
                 HostFiles());
}

double firstPageSeconds(const WorkingTable &table)
{
    return bestSeconds([&] {
        bool shown = false;
        ReportPreviewDialog dialog(PreparedReport(table, Headings, QDateTime::currentDateTime()));
        QObject::connect(dialog.pageView(), &PageView::pageRendered, &dialog, [&] { shown = true; });
        dialog.showMaximized();
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    });
}

// In a fresh process (so freed memory of earlier runs cannot hide growth):
// fills the table, writes the workbook once, prints the growth of the peak
// resident memory over the memory held before writing, in kB.
int peakChild(const QString &which, int rows)
{
    WorkingTable table;
    ReportRows::fill(table, rows);
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    const long before = statusKb("VmRSS:");
    if (which == QLatin1String("report"))
        exportTo(ExportFormat::Xlsx, xlsx, table);
    else
        xlsxFloor(xlsx, table);
    std::printf("%ld\n", statusKb("VmHWM:") - before);
    return 0;
}

double childPeakMb(const QString &which, int rows)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), which, QString::number(rows)});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong() / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--peak"))
        return peakChild(args.at(2), args.at(3).toInt());
    // Optional part names: pdf, xlsx, preview, review (all by default).
    auto wanted = [&](const char *part) { return args.size() == 1 || args.contains(QLatin1String(part)); };

    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf")), xlsx = dir.filePath(QStringLiteral("r.xlsx"));

    for (int rows : {10000, 100000}) {
        WorkingTable table;
        ReportRows::fill(table, rows);
        if (wanted("pdf")) {
            const auto [report, floor] =
                bestInTurns([&] { exportTo(ExportFormat::Pdf, pdf, table); }, [&] { pdfFloor(pdf, table); });
            out << QString::asprintf("pdf   %6d rows: report %6.2f s, floor %6.2f s, ratio %.2f\n", rows, report, floor,
                                     report / floor);
        }
        if (wanted("xlsx")) {
            const auto [report, floor] =
                bestInTurns([&] { exportTo(ExportFormat::Xlsx, xlsx, table); }, [&] { xlsxFloor(xlsx, table); });
            out << QString::asprintf("xlsx  %6d rows: report %6.2f s, floor %6.2f s, ratio %.2f; "
                                     "peak memory growth: report %.1f MB, floor %.1f MB\n",
                                     rows, report, floor, report / floor, childPeakMb(QStringLiteral("report"), rows),
                                     childPeakMb(QStringLiteral("floor"), rows));
        }
        out.flush();
    }

    if (wanted("review")) {
        // 13,457 lines is the working table of the 2,000,000-item demo database.
        for (int rows : {13457, 100000}) {
            WorkingTable table;
            ReportRows::fill(table, rows);
            const auto [plain, review] = bestInTurns([&] { exportTo(ExportFormat::Pdf, pdf, table); },
                                                     [&] { exportTo(ExportFormat::Pdf, pdf, table, ReviewMode::On); });
            out << QString::asprintf("review %6d rows: pdf %6.2f s, pdf with review %6.2f s, ratio %.3f\n", rows, plain,
                                     review, review / plain);
            out.flush();
        }
    }

    if (wanted("preview")) {
        WorkingTable shortReport, longReport;
        ReportRows::fill(shortReport, 20 * 56);
        ReportRows::fill(longReport, 2000 * 56);
        const double shortFirst = firstPageSeconds(shortReport);
        const double longFirst = firstPageSeconds(longReport);
        out << QString::asprintf("preview first page: 20 pages %.1f ms, 2000 pages %.1f ms, ratio %.2f\n",
                                 shortFirst * 1e3, longFirst * 1e3, longFirst / shortFirst);
    }
    return 0;
}
