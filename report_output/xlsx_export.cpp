/*
 * Writes the report as an xlsx workbook with libxlsxwriter and moves it over the target only once
 * it is complete. writeXlsxReport reserves a temporary file beside the target, lets Workbook fill
 * it sheet by sheet and row by row, closes it and renames it. Columns and headings come from the
 * page template, so the sheet has the order of the printed page. The workbook runs in
 * constant-memory mode, where a row is flushed once a later one is begun, so rows must be written
 * from top to bottom. A stop returns false and a failure throws; either way the temporary file is
 * removed.
 */
#include "xlsx_export.h"

#include "progress_sink.h"
#include "report_error.h"
#include "report_page.h"
#include "report_template.h"
#include "target_folder.h"
#include "working_table.h"
#include "xlsx_review.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// Sheet rows count from 0: the column titles are in row 4 and the first data row is row 5, which
// Excel shows as 6.
constexpr int TopRows = 5;  // title, movement, period, date/time, column titles
constexpr int ColumnCount = 14;

const QString FailurePrefix = QStringLiteral("Não foi possível gravar a planilha");

QString failure(const QString &path, const QString &reason)
{
    return QStringLiteral("%1 \"%2\": %3").arg(FailurePrefix, QDir::toNativeSeparators(path), reason);
}

// "###,##0.00" and "#,##0.00" format alike; Excel writes the shorter one.
QByteArray excelNumberFormat(const QString &pattern)
{
    QString format = pattern;
    format.replace(QRegularExpression(QStringLiteral("^#+,")), QStringLiteral("#,"));
    return format.toLatin1();
}

double columnWidth(WorkingTable::Field field)
{
    switch (field) {
    case WorkingTable::MES: return 9;
    case WorkingTable::CFOP: return 7;
    case WorkingTable::CODIGO: return 16;
    case WorkingTable::DESCRICAO: return 42;
    case WorkingTable::NCM: return 12;
    case WorkingTable::QUANTIDADE: return 13;
    case WorkingTable::ALIQ_ICMS:
    case WorkingTable::ALIQ_PIS:
    case WorkingTable::ALIQ_COFINS: return 11;
    default: return 15;
    }
}

// libxlsxwriter prints numbers with printf, which follows LC_NUMERIC; Qt has
// set that from the environment, and "12,5" is not a number to Excel. The C
// numeric locale holds for this thread while the guard lives.
class CNumericLocale
{
public:
    // Copies the process locale and changes only its numeric part, so the other categories stay as
    // they were. If newlocale() fails, the thread keeps its locale and the destructor has nothing
    // to undo.
    CNumericLocale()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CNumericLocale()
    {
        // The previous locale goes back first, since a locale must not be freed while the thread
        // uses it.
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t m_c;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

// One workbook under construction; frees it if it is never closed.
class Workbook
{
public:
    Workbook(const QString &fileName, const PreparedReport &report)
        : m_report(report)
    {
        lxw_workbook_options options{};
        // Keeps memory use flat for long tables, at the price of never going back to an earlier
        // row.
        options.constant_memory = LXW_TRUE;
        m_encodedName = QFile::encodeName(fileName);
        m_workbook = workbook_new_opt(m_encodedName.constData(), &options);
        if (!m_workbook)
            throw ReportError(failure(fileName, QStringLiteral("a planilha não pôde ser criada.")));
        m_title = ReportTemplate::Title.toUtf8();
        lxw_doc_properties properties{};
        properties.title = m_title.data();
        workbook_set_properties(m_workbook, &properties);

        m_bold = workbook_add_format(m_workbook);
        format_set_bold(m_bold);
        m_titleFormat = workbook_add_format(m_workbook);
        format_set_bold(m_titleFormat);
        format_set_font_size(m_titleFormat, 12);
        m_headFormat = workbook_add_format(m_workbook);
        format_set_bold(m_headFormat);
        format_set_bg_color(m_headFormat, 0xEAEAEA);
        format_set_bottom(m_headFormat, LXW_BORDER_THIN);

        const auto fields = ReportTemplate::detailTexts();
        for (int c = 0; c < ColumnCount; ++c) {
            const WorkingTable::Field field = fields[size_t(c)].field;
            m_fields[size_t(c)] = field;
            m_isText[size_t(c)] = WorkingTable::isText(field);
            const QString pattern = WorkingTable::displayFormat(field);
            // Text columns and fields without a pattern keep a null format, which writes their
            // cells in the default style.
            if (!m_isText[size_t(c)] && !pattern.isEmpty())
                m_numberFormats[size_t(c)] = numberFormat(pattern);
        }
        // The same look as m_headFormat but aligned right, for titles that stand above numbers.
        m_headRight = workbook_add_format(m_workbook);
        format_set_bold(m_headRight);
        format_set_bg_color(m_headRight, 0xEAEAEA);
        format_set_bottom(m_headRight, LXW_BORDER_THIN);
        format_set_align(m_headRight, LXW_ALIGN_RIGHT);
    }
    ~Workbook()
    {
        if (m_workbook)
            lxw_workbook_free(m_workbook);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // A new sheet with the top rows; `rows` data rows will follow it.
    void addSheet(int number, int rows)
    {
        const QByteArray name = number == 1 ? QByteArray("Produtos")
                                            : QByteArrayLiteral("Produtos (") + QByteArray::number(number) + ')';
        m_sheet = workbook_add_worksheet(m_workbook, name.constData());
        m_row = 0;
        for (int c = 0; c < ColumnCount; ++c)
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(m_fields[size_t(c)]), nullptr);
        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, 9);  // A4
        // One page wide and, by the 0, as many pages tall as the rows need.
        worksheet_fit_to_pages(m_sheet, 1, 0);
        worksheet_repeat_rows(m_sheet, 0, TopRows - 1);
        worksheet_freeze_panes(m_sheet, TopRows, 0);
        // The filter spans the column titles and the data: 100 rows give rows 4 to 104, and an
        // empty table just the title row.
        worksheet_autofilter(m_sheet, TopRows - 1, 0, lxw_row_t(TopRows - 1 + rows), ColumnCount - 1);

        // Top rows go in ascending order, as constant-memory mode demands, and before any data
        // row.
        writeText(0, ReportTemplate::Title, m_titleFormat);
        writeText(1, m_report.headings.movement, m_bold);
        writeText(2, m_report.headings.period, m_bold);
        writeText(3, QStringLiteral("Data/Hora: %1 %2")
                         .arg(m_report.preparedDateText(), m_report.preparedTimeText()), nullptr);
        const auto titles = ReportTemplate::columnTitles();
        for (int c = 0; c < ColumnCount; ++c) {
            const QByteArray title = QString::fromUtf8(titles[size_t(c)].caption).toUtf8();
            const bool right = titles[size_t(c)].align == ReportTemplate::HAlign::Right;
            worksheet_write_string(m_sheet, TopRows - 1, lxw_col_t(c), title.constData(),
                                   right ? m_headRight : m_headFormat);
        }
        m_row = TopRows;
    }

    void writeRow(int tableRow)
    {
        const WorkingTable &table = *m_report.table;
        for (int c = 0; c < ColumnCount; ++c) {
            const WorkingTable::Field field = m_fields[size_t(c)];
            // A null value leaves the cell blank, so it stays distinct from a stored zero.
            if (table.isNull(tableRow, field))
                continue;
            if (m_isText[size_t(c)]) {
                const QByteArray text = table.text(tableRow, field).toUtf8();
                if (!text.isEmpty())
                    worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(c), text.constData(), nullptr);
            } else {
                // The cell gets the full number and the pattern only shapes its display, so sums
                // in Excel are not built from rounded text.
                worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(c), table.number(tableRow, field),
                                       m_numberFormats[size_t(c)]);
            }
        }
        // Advances even when every cell was blank, which keeps sheet rows in step with table rows.
        ++m_row;
    }

    lxw_workbook *handle() const { return m_workbook; }
    lxw_worksheet *sheet() const { return m_sheet; }
    // The next free row, where writeXlsxReview goes on below the data of the last sheet.
    int row() const { return m_row; }

    lxw_error close()
    {
        lxw_workbook *workbook = m_workbook;
        // Clearing the member first also keeps the destructor from freeing the workbook a second
        // time.
        m_workbook = nullptr;  // workbook_close frees it in every case
        return workbook_close(workbook);
    }

private:
    // One format object per pattern: libxlsxwriter looks a duplicate format
    // up by hashing on every cell written with it.
    lxw_format *numberFormat(const QString &pattern)
    {
        // Columns not reached yet still have a null format and are skipped, so the search covers
        // only those already set up.
        for (int c = 0; c < ColumnCount; ++c)
            if (m_numberFormats[size_t(c)] && WorkingTable::displayFormat(m_fields[size_t(c)]) == pattern)
                return m_numberFormats[size_t(c)];
        lxw_format *format = workbook_add_format(m_workbook);
        format_set_num_format(format, excelNumberFormat(pattern).constData());
        return format;
    }

    void writeText(int row, const QString &text, lxw_format *format)
    {
        if (!text.isEmpty())
            worksheet_write_string(m_sheet, lxw_row_t(row), 0, text.toUtf8().constData(), format);
    }

    const PreparedReport &m_report;
    QByteArray m_encodedName, m_title;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    int m_row = 0;
    lxw_format *m_bold = nullptr, *m_titleFormat = nullptr, *m_headFormat = nullptr, *m_headRight = nullptr;
    std::array<WorkingTable::Field, ColumnCount> m_fields{};
    std::array<bool, ColumnCount> m_isText{};
    std::array<lxw_format *, ColumnCount> m_numberFormats{};
};

} // namespace

// `sheetRowLimit` counts all rows of a sheet, the top rows included.
bool writeXlsxReport(const QString &path, const PreparedReport &report, ProgressSink &sink, int sheetRowLimit)
{
    checkTargetFolder(path, FailurePrefix);
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    // Reserves a unique name beside the target, which proves the folder writable.
    QTemporaryFile temporary(folder.absoluteFilePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw ReportError(failure(path, temporary.errorString()));
    // Closed so that libxlsxwriter can open the file by name; the file itself stays until
    // `temporary` is destroyed.
    temporary.close();

    const WorkingTable &table = *report.table;
    // With a limit of 10, each sheet takes 10 - 5 = 5 data rows, so 12 rows become sheets of 5, 5
    // and 2. The minimum of 1 keeps the loop below moving when the limit leaves no room for data.
    const int rowsPerSheet = std::max(1, sheetRowLimit - TopRows);
    const int rowCount = table.rowCount();
    sink.setMaximum(rowCount);
    sink.setPosition(0);
    {
        // Declared before the workbook so that it is destroyed after it and also covers the
        // numbers written during close().
        const CNumericLocale numbers;
        Workbook workbook(temporary.fileName(), report);
        int sheet = 0;
        // The test for sheet 0 gives an empty table one sheet, with its top rows and no data.
        for (int first = 0; first < rowCount || sheet == 0; first += rowsPerSheet) {
            const int count = std::min(rowsPerSheet, rowCount - first);
            workbook.addSheet(++sheet, count);
            for (int row = first; row < first + count; ++row) {
                if (sink.stopRequested())
                    return false;
                workbook.writeRow(row);
                sink.advance();
                sink.processEvents();
            }
        }
        if (report.review)
            writeXlsxReview(workbook.handle(), workbook.sheet(), workbook.row(), report);
        // Closing assembles the final file, so write errors can first show up here; the rename
        // must wait for its result.
        const lxw_error error = workbook.close();
        if (error != LXW_NO_ERROR)
            throw ReportError(failure(path, QString::fromUtf8(lxw_strerror(error))));
    }

    // A temporary file is created for its owner alone. It takes over the permissions of the file
    // it replaces, or for a new file becomes readable by everyone and writable by the owner.
    const QFile::Permissions permissions = target.exists()
        ? target.permissions()
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(temporary.fileName(), permissions);
    // std::rename() replaces an existing target in one step on POSIX systems, where
    // QFile::rename() would refuse to overwrite it.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw ReportError(failure(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Switched off only after the rename has succeeded, so each earlier exit still deletes the
    // temporary file.
    temporary.setAutoRemove(false);
    return true;
}
