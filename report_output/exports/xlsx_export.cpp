#include "xlsx_export.h"

#include "c_numeric_locale.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "quiet_stderr.h"
#include "report_error.h"
#include "report_template.h"
#include "safe_save.h"
#include "temporary_folder.h"
#include "working_table.h"
#include "xlsx_readback.h"
#include "xlsx_review.h"

#include <QDir>
#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QTemporaryFile>
#endif
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace {

constexpr int TopRows = 5; // title, movement, period, date/time, column titles
constexpr int ColumnCount = 14;

// libxlsxwriter's temporary files go to the temporary folder (TMPDIR).
QString temporaryFolder() { return QDir::toNativeSeparators(QDir::tempPath()); }

// libxlsxwriter opens files by narrow names (narrowFileName()).
QByteArray narrowTemporaryFolder(const SafeSave &save)
{
    const QByteArray name = narrowFileName(QDir::tempPath());
    if (name.isEmpty())
        throw ReportError(save.failure(QStringLiteral("a biblioteca de planilhas não consegue abrir a pasta temporária "
                                                      "\"%1\" pelo nome; indique outra em %2, com um caminho só de "
                                                      "letras sem acento e com menos de 260 caracteres.")
                                           .arg(temporaryFolder(), QLatin1String(temporaryFolderVariable))));
    return name;
}

// The file libxlsxwriter writes the workbook to. On POSIX the save's own
// temporary file, by a name that reopens it. On Windows the save's folder
// may have any name, of any length, which no narrow name reaches: the
// workbook goes to a plain name in the temporary folder and its bytes into
// the save afterwards, through the save's wide-char file.
class WorkbookFile
{
public:
    explicit WorkbookFile(const SafeSave &save)
    {
#ifdef Q_OS_WIN
        m_staging.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("pavessa-XXXXXX.xlsx")));
        if (!m_staging.open())
            throw ReportError(save.failure(
                QStringLiteral("falha num arquivo temporário na pasta \"%1\" (%2): %3")
                    .arg(temporaryFolder(), QLatin1String(temporaryFolderVariable), m_staging.errorString())));
        m_staging.close(); // the library opens it again by name
        m_name = narrowTemporaryFolder(save) + '\\' + QFileInfo(m_staging.fileName()).fileName().toLatin1();
#else
        m_name = narrowFileName(save.reopenablePath());
#endif
    }
    const char *name() const { return m_name.constData(); }

    // Puts the closed workbook where the save expects it.
    void finish([[maybe_unused]] SafeSave &save)
    {
#ifdef Q_OS_WIN
        if (!m_staging.open())
            throw ReportError(
                save.failure(QStringLiteral("a planilha temporária \"%1\" não pôde ser lida: %2")
                                 .arg(QDir::toNativeSeparators(m_staging.fileName()), m_staging.errorString())));
        QIODevice &out = save.device();
        QByteArray chunk;
        while (!save.failed() && !(chunk = m_staging.read(1 << 20)).isEmpty())
            out.write(chunk);
        if (m_staging.error() != QFileDevice::NoError)
            throw ReportError(
                save.failure(QStringLiteral("a planilha temporária \"%1\" não pôde ser lida: %2")
                                 .arg(QDir::toNativeSeparators(m_staging.fileName()), m_staging.errorString())));
        m_staging.close();
#endif
    }

private:
    QByteArray m_name;
#ifdef Q_OS_WIN
    QTemporaryFile m_staging;
#endif
};

// A libxlsxwriter failure in Portuguese; `error` is errno right after it.
QString causeOf(lxw_error result, int error)
{
    const bool system = isFileSystemError(error);
    switch (result) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("memória insuficiente.");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return system ? fileErrorCause(error) : QStringLiteral("o arquivo não pôde ser criado.");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("falha num arquivo temporário na pasta \"%1\" (%2): %3")
            .arg(temporaryFolder(), QLatin1String(temporaryFolderVariable),
                 system ? fileErrorCause(error) : QStringLiteral("erro desconhecido."));
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
        return QStringLiteral("falha ao compactar a planilha: %1")
            .arg(system ? fileErrorCause(error) : QStringLiteral("erro desconhecido."));
    default:
        return QStringLiteral("erro da biblioteca de planilhas (%1).").arg(QString::fromUtf8(lxw_strerror(result)));
    }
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

// One workbook under construction; frees it if it is never closed.
class Workbook
{
public:
    Workbook(const SafeSave &save, const WorkbookFile &file, const PreparedReport &report)
        : m_save(save), m_report(report)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_tmpdir = narrowTemporaryFolder(save);
        options.tmpdir = m_tmpdir.data();
        errno = 0;
        {
            const QuietStandardError quiet; // our message says it, in Portuguese
            m_workbook.reset(workbook_new_opt(file.name(), &options));
        }
        if (!m_workbook)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        m_title = ReportTemplate::Title.toUtf8();
        lxw_doc_properties properties{};
        properties.title = m_title.data();
        check(workbook_set_properties(m_workbook.get(), &properties));

        m_bold = newFormat();
        format_set_bold(m_bold);
        m_titleFormat = newFormat();
        format_set_bold(m_titleFormat);
        format_set_font_size(m_titleFormat, 12);
        m_headFormat = newFormat();
        format_set_bold(m_headFormat);
        format_set_bg_color(m_headFormat, 0xEAEAEA);
        format_set_bottom(m_headFormat, LXW_BORDER_THIN);

        const auto fields = ReportTemplate::detailTexts();
        for (int c = 0; c < ColumnCount; ++c) {
            const WorkingTable::Field field = fields[size_t(c)].field;
            m_fields[size_t(c)] = field;
            m_isText[size_t(c)] = WorkingTable::isText(field);
            const QString pattern = WorkingTable::displayFormat(field);
            if (!m_isText[size_t(c)] && !pattern.isEmpty())
                m_numberFormats[size_t(c)] = numberFormat(pattern);
        }
        m_headRight = newFormat();
        format_set_bold(m_headRight);
        format_set_bg_color(m_headRight, 0xEAEAEA);
        format_set_bottom(m_headRight, LXW_BORDER_THIN);
        format_set_align(m_headRight, LXW_ALIGN_RIGHT);
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    // A new sheet with the top rows; `rows` data rows will follow it.
    void addSheet(int number, int rows)
    {
        const QByteArray name =
            number == 1 ? QByteArray("Produtos") : QByteArrayLiteral("Produtos (") + QByteArray::number(number) + ')';
        errno = 0;
        {
            const QuietStandardError quiet;
            m_sheet = workbook_add_worksheet(m_workbook.get(), name.constData());
        }
        if (!m_sheet) // in constant-memory mode: its temporary file could not be made
            fail(LXW_ERROR_CREATING_TMPFILE);
        m_row = 0;
        for (int c = 0; c < ColumnCount; ++c)
            check(worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), columnWidth(m_fields[size_t(c)]), nullptr));
        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, 9); // A4
        worksheet_fit_to_pages(m_sheet, 1, 0);
        check(worksheet_repeat_rows(m_sheet, 0, TopRows - 1));
        worksheet_freeze_panes(m_sheet, TopRows, 0);
        check(worksheet_autofilter(m_sheet, TopRows - 1, 0, lxw_row_t(TopRows - 1 + rows), ColumnCount - 1));

        writeText(0, ReportTemplate::Title, m_titleFormat);
        writeText(1, m_report.headings().movementText(), m_bold);
        writeText(2, m_report.headings().periodText(m_report.locale()), m_bold);
        writeText(3, QStringLiteral("Data/Hora: %1 %2").arg(m_report.preparedDateText(), m_report.preparedTimeText()),
                  nullptr);
        const auto titles = ReportTemplate::columnTitles();
        for (int c = 0; c < ColumnCount; ++c) {
            const QByteArray title = QString::fromUtf8(titles[size_t(c)].caption).toUtf8();
            const bool right = titles[size_t(c)].align == ReportTemplate::HAlign::Right;
            check(worksheet_write_string(m_sheet, TopRows - 1, lxw_col_t(c), title.constData(),
                                         right ? m_headRight : m_headFormat));
        }
        m_row = TopRows;
    }

    void writeRow(int tableRow)
    {
        const WorkingTable &table = m_report.table();
        for (int c = 0; c < ColumnCount; ++c) {
            const WorkingTable::Field field = m_fields[size_t(c)];
            if (m_isText[size_t(c)]) {
                const QByteArray text = table.text(tableRow, field).toUtf8();
                if (!text.isEmpty())
                    check(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(c), text.constData(), nullptr));
            } else {
                check(worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(c), table.number(tableRow, field),
                                             m_numberFormats[size_t(c)]));
            }
        }
        ++m_row;
    }

    // The review additions after the last product row (xlsx_review.h).
    void addReview()
    {
        writeXlsxReview(m_workbook.get(), m_sheet, m_row, m_report, [this](lxw_error result) { check(result); });
    }

    void close()
    {
        lxw_workbook *workbook = m_workbook.release(); // workbook_close frees it in every case
        errno = 0;
        lxw_error result = LXW_NO_ERROR;
        {
            const QuietStandardError quiet;
            result = workbook_close(workbook);
        }
        check(result);
    }

private:
    // One format object per pattern: libxlsxwriter looks a duplicate format
    // up by hashing on every cell written with it.
    lxw_format *numberFormat(const QString &pattern)
    {
        for (int c = 0; c < ColumnCount; ++c)
            if (m_numberFormats[size_t(c)] && WorkingTable::displayFormat(m_fields[size_t(c)]) == pattern)
                return m_numberFormats[size_t(c)];
        lxw_format *format = newFormat();
        format_set_num_format(format, excelNumberFormat(pattern).constData());
        return format;
    }

    lxw_format *newFormat()
    {
        lxw_format *format = workbook_add_format(m_workbook.get());
        if (!format)
            fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        return format;
    }

    void writeText(int row, const QString &text, lxw_format *format)
    {
        if (!text.isEmpty())
            check(worksheet_write_string(m_sheet, lxw_row_t(row), 0, text.toUtf8().constData(), format));
    }

    void check(lxw_error result) const
    {
        if (result != LXW_NO_ERROR)
            fail(result);
    }
    [[noreturn]] void fail(lxw_error result) const { throw ReportError(m_save.failure(causeOf(result, errno))); }

    const SafeSave &m_save;
    const PreparedReport &m_report;
    QByteArray m_title, m_tmpdir;
    std::unique_ptr<lxw_workbook, decltype(&lxw_workbook_free)> m_workbook{nullptr, &lxw_workbook_free};
    lxw_worksheet *m_sheet = nullptr;
    int m_row = 0;
    lxw_format *m_bold = nullptr, *m_titleFormat = nullptr, *m_headFormat = nullptr, *m_headRight = nullptr;
    std::array<WorkingTable::Field, ColumnCount> m_fields{};
    std::array<bool, ColumnCount> m_isText{};
    std::array<lxw_format *, ColumnCount> m_numberFormats{};
};

} // namespace

bool writeXlsxReport(const QString &path, const PreparedReport &report, ProgressSink &sink, const HostFiles &hostFiles,
                     int sheetRowLimit)
{
    return saveAtomically(path, xlsxFailurePrefix(), hostFiles, sink, [&](SafeSave &save, ProgressSink &progress) {
        const WorkingTable &table = report.table();
        const int rowsPerSheet = std::max(1, sheetRowLimit - TopRows);
        const int rowCount = table.rowCount();
        progress.setMaximum(rowCount);
        progress.setPosition(0);
        {
            const CNumericLocale numbers;
            WorkbookFile file(save);
            Workbook workbook(save, file, report);
            int sheet = 0;
            for (int first = 0; first < rowCount || sheet == 0; first += rowsPerSheet) {
                const int count = std::min(rowsPerSheet, rowCount - first);
                workbook.addSheet(++sheet, count);
                for (int row = first; row < first + count; ++row) {
                    if (progress.stopRequested())
                        return false;
                    workbook.writeRow(row);
                    progress.advance();
                    progress.processEvents();
                }
            }
            if (report.review())
                workbook.addReview();
            workbook.close();
            file.finish(save);
        }
        const QString defect = xlsxDefect(save.descriptor());
        if (!defect.isEmpty())
            throw ReportError(
                save.failure(QStringLiteral("a planilha saiu incompleta (%1): faltou espaço ou houve erro de gravação "
                                            "na pasta temporária \"%2\" (%3).")
                                 .arg(defect, temporaryFolder(), QLatin1String(temporaryFolderVariable))));
        return true;
    });
}

QString xlsxFailurePrefix() { return QStringLiteral("Não foi possível gravar a planilha"); }
