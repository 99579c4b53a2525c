/*
 * Adds the review part to a workbook that is still being written with libxlsxwriter: a total row
 * on the last product sheet, then a summary sheet and a checks sheet. writeXlsxReview makes one
 * set of formats and passes it to the three writers, which put down their cells through writeText
 * and writeNumber. Both new sheets start in addSheet, which fills row 0 with titles, so their data
 * begins at row 1. Cells go out from the top row down, because constant-memory mode cannot return
 * to an earlier row.
 */
#include "xlsx_review.h"

#include "report_page.h"
#include "report_template.h"
#include "review_layout.h"
#include "working_table.h"

#include <QByteArray>
#include <QString>

namespace {

using namespace ReportReview;

// Cell formats shared by the review writers. The workbook owns each lxw_format and frees it on
// closing, so this struct holds plain pointers, needs no destructor and must not be used after
// that.
struct Formats {
    lxw_format *head, *headRight, *bold, *amount, *boldAmount, *quantity, *boldQuantity;

    explicit Formats(lxw_workbook *workbook)
    {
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
        // With these patterns 1234.5 shows as 1,234.50 for an amount and as 1,234.500 for a
        // quantity; the cell keeps the unrounded value.
        amount = numberFormat(workbook, "#,##0.00", false);
        boldAmount = numberFormat(workbook, "#,##0.00", true);
        quantity = numberFormat(workbook, "#,##0.000", false);
        boldQuantity = numberFormat(workbook, "#,##0.000", true);
    }

    static lxw_format *numberFormat(lxw_workbook *workbook, const char *pattern, bool isBold)
    {
        lxw_format *format = workbook_add_format(workbook);
        format_set_num_format(format, pattern);
        if (isBold)
            format_set_bold(format);
        return format;
    }
};

void writeText(lxw_worksheet *sheet, int row, int column, const QString &text, lxw_format *format = nullptr)
{
    // Empty text writes no cell at all, so its format is not applied either.
    if (!text.isEmpty())
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), format);
}

void writeNumber(lxw_worksheet *sheet, int row, int column, double value, lxw_format *format)
{
    worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), value, format);
}

void writeGrandTotal(lxw_worksheet *sheet, int row, const GrandTotal &total, const Formats &f)
{
    // Walks the same column list as the detail rows and picks by field, so each sum stays under
    // its own column if the columns are reordered.
    const auto columns = ReportTemplate::detailTexts();
    for (int c = 0; c < int(columns.size()); ++c) {
        switch (columns[size_t(c)].field) {
        case WorkingTable::MES: writeText(sheet, row, c, QStringLiteral("Total"), f.bold); break;
        case WorkingTable::QUANTIDADE: writeNumber(sheet, row, c, total.quantidade, f.boldQuantity); break;
        case WorkingTable::TOTAL: writeNumber(sheet, row, c, total.amounts.total, f.boldAmount); break;
        case WorkingTable::BASE_ICMS: writeNumber(sheet, row, c, total.amounts.baseIcms, f.boldAmount); break;
        case WorkingTable::VALOR_ICMS: writeNumber(sheet, row, c, total.amounts.valorIcms, f.boldAmount); break;
        case WorkingTable::VALOR_PIS: writeNumber(sheet, row, c, total.amounts.valorPis, f.boldAmount); break;
        case WorkingTable::VALOR_COFINS: writeNumber(sheet, row, c, total.amounts.valorCofins, f.boldAmount); break;
        // A column without a total stays blank.
        default: break;
        }
    }
}

// A sheet with its column titles in the first row, set up like the product sheets.
lxw_worksheet *addSheet(lxw_workbook *workbook, const QString &name, std::span<const ReviewLayout::Column> columns,
                        std::span<const double> widths, int rows, const Formats &f)
{
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
    // `widths` is indexed alongside `columns`, so it needs at least as many entries; a column
    // added to the layout needs a width here too.
    for (int c = 0; c < int(columns.size()); ++c) {
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr);
        const bool right = columns[size_t(c)].align == ReportTemplate::HAlign::Right;
        writeText(sheet, 0, c, QString::fromUtf8(columns[size_t(c)].title), right ? f.headRight : f.head);
    }
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, 9);  // A4
    // One page wide and, with 0, as many pages tall as the rows need.
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    worksheet_freeze_panes(sheet, 1, 0);
    // `rows` counts data rows, which makes it the last row index as well, since the titles hold
    // row 0: 5 lines fill rows 1 to 5. `columns` must not be empty, or size() - 1 would wrap
    // around.
    worksheet_autofilter(sheet, 0, 0, lxw_row_t(rows), lxw_col_t(columns.size() - 1));
    return sheet;
}

void writeSummary(lxw_workbook *workbook, const std::vector<SummaryLine> &lines, const Formats &f)
{
    static constexpr double widths[] = {9, 7, 10, 11, 15, 15, 15, 15, 15, 15, 15, 15};
    lxw_worksheet *sheet = addSheet(workbook, ReviewLayout::SummaryTitle, ReviewLayout::summaryColumns(), widths,
                                    int(lines.size()), f);
    int row = 1;
    for (const SummaryLine &line : lines) {
        // Every kind except Rates is a total line, shown in bold and without rates.
        const bool total = line.kind != SummaryLine::Kind::Rates;
        lxw_format *text = total ? f.bold : nullptr;
        lxw_format *number = total ? f.boldAmount : f.amount;
        // The grand total reads "Total" in both of the first two columns; another total line keeps
        // its month there and has "Total" in the second.
        writeText(sheet, row, 0, line.kind == SummaryLine::Kind::GrandTotal ? QStringLiteral("Total") : line.mes, text);
        writeText(sheet, row, 1, total ? QStringLiteral("Total") : line.cfop, text);
        if (!total) {
            writeNumber(sheet, row, 2, line.aliqPis, nullptr);
            writeNumber(sheet, row, 3, line.aliqCofins, nullptr);
        }
        const Amounts &a = line.amounts;
        // These must stay in the order of the summary columns from the fifth on: eight values fill
        // columns 4 to 11, the last of the twelve widths above.
        const double values[] = {a.total, a.baseIcms, a.valorIcms, a.valorPis, a.valorCofins,
                                 a.baseSemIcms, a.pisSemIcms, a.cofinsSemIcms};
        for (int v = 0; v < 8; ++v)
            writeNumber(sheet, row, 4 + v, values[v], number);
        ++row;
    }
}

void writeChecks(lxw_workbook *workbook, const std::vector<Finding> &findings, const Formats &f)
{
    static constexpr double widths[] = {8, 9, 16, 42, 7, 12, 10, 11, 110};
    // Counts at least one row, so that the filter range still covers row 1 when that holds the
    // no-findings text.
    lxw_worksheet *sheet = addSheet(workbook, ReviewLayout::ChecksTitle, ReviewLayout::checksColumns(), widths,
                                    std::max(1, int(findings.size())), f);
    // Goes into column 8, the widest one, where the details of a finding would stand.
    if (findings.empty())
        writeText(sheet, 1, 8, ReviewLayout::NoFindings);
    int row = 1;
    for (const Finding &finding : findings) {
        const QString texts[] = {finding.rule, finding.mes, finding.codigo, finding.descricao, finding.cfop, finding.ncm};
        for (int c = 0; c < 6; ++c)
            writeText(sheet, row, c, texts[c]);
        // Without rates the two cells stay blank, which keeps "not applicable" apart from a rate
        // of 0.
        if (finding.hasRates) {
            writeNumber(sheet, row, 6, finding.aliqPis, nullptr);
            writeNumber(sheet, row, 7, finding.aliqCofins, nullptr);
        }
        writeText(sheet, row, 8, finding.detalhe);
        ++row;
    }
}

} // namespace

void writeXlsxReview(lxw_workbook *workbook, lxw_worksheet *lastProductSheet, int row, const PreparedReport &report)
{
    // The report must already carry its review pages, as the pointer is followed unchecked.
    const ReviewLayout::Pages &pages = *report.review;
    const Formats formats(workbook);
    writeGrandTotal(lastProductSheet, row, pages.review.grandTotal, formats);
    writeSummary(workbook, pages.review.summary, formats);
    writeChecks(workbook, pages.review.findings, formats);
}
