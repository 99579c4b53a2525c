#include "xlsx_review.h"

#include "prepared_report.h"
#include "reconciliation_layout.h"
#include "report_template.h"
#include "review_layout.h"
#include "working_table.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

using namespace ReportReview;
using Check = std::function<void(lxw_error)>;

struct Formats {
    lxw_format *head, *headRight, *bold, *amount, *boldAmount, *rate;

    Formats(lxw_workbook *workbook, const Check &check)
    {
        auto workbook_add_format = [&check](lxw_workbook *w) {
            lxw_format *format = ::workbook_add_format(w);
            if (!format)
                check(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return format;
        };
        head = workbook_add_format(workbook);
        format_set_bold(head);
        format_set_bg_color(head, 0xEAEAEA);
        format_set_bottom(head, LXW_BORDER_THIN);
        headRight = workbook_add_format(workbook);
        format_set_bold(headRight);
        format_set_bg_color(headRight, 0xEAEAEA);
        format_set_bottom(headRight, LXW_BORDER_THIN);
        format_set_align(headRight, LXW_ALIGN_RIGHT);
        bold = workbook_add_format(workbook);
        format_set_bold(bold);
        auto numberFormat = [&](const char *pattern, bool isBold) {
            lxw_format *format = workbook_add_format(workbook);
            format_set_num_format(format, pattern);
            if (isBold)
                format_set_bold(format);
            return format;
        };
        amount = numberFormat("#,##0.00", false);
        boldAmount = numberFormat("#,##0.00", true);
        rate = numberFormat("0.0000", false);
    }
};

// Writes cells of one sheet, handing every result to the check.
struct Cells {
    lxw_worksheet *sheet;
    const Check &check;

    void text(int row, int column, const QString &value, lxw_format *format = nullptr) const
    {
        if (!value.isEmpty())
            check(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), value.toUtf8().constData(), format));
    }
    void number(int row, int column, double value, lxw_format *format) const
    {
        check(worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), value, format));
    }
};

// "E2" for row 1, column 4 (both counted from 0).
QByteArray cellName(int row, int column) { return QByteArray(1, char('A' + column)) + QByteArray::number(row + 1); }

void writeGrandTotal(const Cells &cells, int row, const GrandTotal &total, const Formats &f)
{
    const auto columns = ReportTemplate::detailTexts();
    for (int c = 0; c < int(columns.size()); ++c) {
        const WorkingTable::Field field = columns[size_t(c)].field;
        if (field == WorkingTable::MES)
            cells.text(row, c, GrandTotal::Label, f.bold);
        else if (const std::optional<double> sum = total.sum(field))
            cells.number(row, c, *sum, f.boldAmount);
    }
}

// A sheet with its column titles in the first row, set up like the product sheets.
Cells addSheet(lxw_workbook *workbook, const QString &name, std::span<const ReviewLayout::Column> columns,
               std::span<const double> widths, int rows, const Formats &f, const Check &check)
{
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
    if (!sheet) // in constant-memory mode: its temporary file could not be made
        check(LXW_ERROR_CREATING_TMPFILE);
    const Cells cells{sheet, check};
    for (int c = 0; c < int(columns.size()); ++c) {
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr));
        const bool right = columns[size_t(c)].align == ReportTemplate::HAlign::Right;
        cells.text(0, c, QString::fromUtf8(columns[size_t(c)].title), right ? f.headRight : f.head);
    }
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, 9); // A4
    worksheet_fit_to_pages(sheet, 1, 0);
    check(worksheet_repeat_rows(sheet, 0, 0));
    worksheet_freeze_panes(sheet, 1, 0);
    check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(rows), lxw_col_t(columns.size() - 1)));
    return cells;
}

// The rate lines form the filtered table; the totals stand below it, so a
// filter or a sum over the table's rows never counts them. The grand total
// is a SUBTOTAL of the table, so it follows a filter; the file holds its
// value for readers that do not calculate.
void writeSummary(lxw_workbook *workbook, const std::vector<SummaryLine> &lines, const Formats &f, const Check &check)
{
    static constexpr double widths[] = {9, 7, 10, 11, 15, 15, 15, 15, 15, 15, 15, 15};
    const auto isRates = [](const SummaryLine &line) { return line.kind == SummaryLine::Kind::Rates; };
    const int rateLines = int(std::count_if(lines.begin(), lines.end(), isRates));
    const Cells cells =
        addSheet(workbook, ReviewLayout::SummaryTitle, ReviewLayout::summaryColumns(), widths, rateLines, f, check);
    auto amounts = [](const Amounts &a) {
        return std::array{a.total,       a.baseIcms,    a.valorIcms,  a.valorPis,
                          a.valorCofins, a.baseSemIcms, a.pisSemIcms, a.cofinsSemIcms};
    };
    constexpr int firstAmount = 4;
    int row = 1;
    for (const SummaryLine &line : lines) {
        if (!isRates(line))
            continue;
        cells.text(row, 0, line.mes.text());
        cells.text(row, 1, line.cfop);
        cells.number(row, 2, line.aliqPis, f.rate);
        cells.number(row, 3, line.aliqCofins, f.rate);
        const auto values = amounts(line.amounts);
        for (int v = 0; v < int(values.size()); ++v)
            cells.number(row, firstAmount + v, values[size_t(v)], f.amount);
        ++row;
    }

    row = rateLines + 2; // a blank row under the table
    for (const SummaryLine &line : lines) {
        if (isRates(line))
            continue;
        const bool grand = line.kind == SummaryLine::Kind::GrandTotal;
        cells.text(row, 0, grand ? QStringLiteral("Total") : line.mes.text(), f.bold);
        cells.text(row, 1, QStringLiteral("Total"), f.bold);
        const auto values = amounts(line.amounts);
        for (int v = 0; v < int(values.size()); ++v) {
            const int column = firstAmount + v;
            if (grand && rateLines > 0) {
                const QByteArray range = cellName(1, column) + ':' + cellName(rateLines, column);
                check(worksheet_write_formula_num(cells.sheet, lxw_row_t(row), lxw_col_t(column),
                                                  ("=SUBTOTAL(9," + range + ")").constData(), f.boldAmount,
                                                  values[size_t(v)]));
            } else {
                cells.number(row, column, values[size_t(v)], f.boldAmount);
            }
        }
        ++row;
    }
}

void writeChecks(lxw_workbook *workbook, const std::vector<Finding> &findings, const Formats &f, const Check &check)
{
    static constexpr double widths[] = {8, 9, 16, 42, 7, 12, 10, 11, 110};
    const Cells cells = addSheet(workbook, ReviewLayout::ChecksTitle, ReviewLayout::checksColumns(), widths,
                                 std::max(1, int(findings.size())), f, check);
    if (findings.empty())
        cells.text(1, 8, ReviewLayout::noFindings());
    int row = 1;
    for (const Finding &finding : findings) {
        const QString texts[] = {finding.rule,      finding.mes.text(), finding.codigo,
                                 finding.descricao, finding.cfop,       finding.ncm};
        for (int c = 0; c < 6; ++c)
            cells.text(row, c, texts[c]);
        if (finding.hasRates) {
            cells.number(row, 6, finding.aliqPis, f.rate);
            cells.number(row, 7, finding.aliqCofins, f.rate);
        }
        cells.text(row, 8, finding.detalhe);
        ++row;
    }
}

// Amounts as numbers in R$, rate pairs as their text ("1,65/7,6"), where in
// the file and the detail in columns of their own.
void writeReconciliation(lxw_workbook *workbook, const EfdReconciliation::Result &result, const Formats &f,
                         const Check &check)
{
    using namespace ReconciliationLayout;
    std::vector<ReviewLayout::Column> columns(ReconciliationLayout::columns().begin(),
                                              ReconciliationLayout::columns().end());
    columns.back().title = "Onde";
    columns.push_back({"Detalhe", 0, 0, ReportTemplate::HAlign::Left, ReportTemplate::WidthBehaviour::Clip});
    static constexpr double widths[] = {12, 9, 16, 36, 7, 6, 13, 11, 22, 14, 14, 14, 30, 60};
    const Cells cells = addSheet(workbook, Title, columns, widths, std::max(1, int(result.lines.size())), f, check);
    if (result.lines.empty())
        cells.text(1, Onde + 1, ReviewLayout::NoReconciliationLines);
    int row = 1;
    const QLocale locale;
    for (const EfdReconciliation::Line &line : result.lines) {
        const bool summary = line.kind == EfdReconciliation::Line::Kind::Summary;
        for (int c = Tipo; c <= Campo; ++c)
            cells.text(row, c, cell(line, c, locale), summary ? f.bold : nullptr);
        if (!cell(line, Relatorio, locale).isEmpty()) {
            cells.number(row, Relatorio, double(line.relatorio) / 100, summary ? f.boldAmount : f.amount);
            cells.number(row, Filed, double(line.efd) / 100, summary ? f.boldAmount : f.amount);
            cells.number(row, Diferenca, double(line.diferenca()) / 100, summary ? f.boldAmount : f.amount);
        }
        cells.text(row, Onde, line.where);
        cells.text(row, Onde + 1, line.detalhe);
        ++row;
    }
}

} // namespace

void writeXlsxReview(lxw_workbook *workbook, lxw_worksheet *lastProductSheet, int row, const PreparedReport &report,
                     const Check &check)
{
    const ReviewLayout::Pages &pages = *report.review();
    const Formats formats(workbook, check);
    writeGrandTotal(Cells{lastProductSheet, check}, row, pages.review.grandTotal, formats);
    writeSummary(workbook, pages.review.summary, formats, check);
    writeChecks(workbook, pages.review.findings, formats, check);
    if (pages.reconciliation)
        writeReconciliation(workbook, *pages.reconciliation, formats, check);
}
