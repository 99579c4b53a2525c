#include "report_rows.h"
#include "zip_entries.h"

#include "host_files.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_export.h"
#include "report_headings.h"
#include "working_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <type_traits>

Q_DECLARE_METATYPE(ExportFormat)

// A report reads its table in place: one made from a temporary would read freed rows.
static_assert(!std::is_constructible_v<PreparedReport, WorkingTable &&, ReportHeadings, QDateTime>);

// The file types a report is saved as: the one table the save dialog, the
// batch command and the saves themselves read.
class TestExportFormats : public QObject
{
    Q_OBJECT
private slots:
    void formatOfPath_data();
    void formatOfPath();
    void everyFormatSaves_data();
    void everyFormatSaves();
    void refusalNamesTheFormat_data();
    void refusalNamesTheFormat();
    void suffixesInMessages();
    void awkwardFolders_data();
    void awkwardFolders();
};

void TestExportFormats::formatOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("pdf") << "relatorio.pdf" << int(ExportFormat::Pdf);
    QTest::newRow("upper case") << "RELATORIO.PDF" << int(ExportFormat::Pdf);
    QTest::newRow("spreadsheet, mixed case") << "/tmp/vendas.2011.Xlsx" << int(ExportFormat::Xlsx);
    QTest::newRow("csv") << "pasta com espaço/r.csv" << int(ExportFormat::Csv);
    QTest::newRow("other suffix") << "relatorio.txt" << -1;
    QTest::newRow("suffix only in the middle") << "relatorio.pdf.bak" << -1;
    QTest::newRow("no suffix") << "relatorio" << -1;
    QTest::newRow("old spreadsheet") << "relatorio.xls" << -1;
}

void TestExportFormats::formatOfPath()
{
    QFETCH(QString, path);
    QFETCH(int, format);
    const std::optional<ExportFormat> found = exportFormatForPath(path);
    QCOMPARE(found ? int(*found) : -1, format);
}

void TestExportFormats::everyFormatSaves_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("PDF") << ExportFormat::Pdf << "Documento PDF (*.pdf)" << QByteArray("%PDF");
    QTest::newRow("spreadsheet") << ExportFormat::Xlsx << "Planilha Excel (*.xlsx)" << QByteArray("PK");
    QTest::newRow("CSV") << ExportFormat::Csv << "Arquivo CSV (*.csv)" << QByteArray("\xEF\xBB\xBF");
}

// Each row of the table: its filter reads as the save dialog shows it, a name
// with its suffix asks for it, and its writer writes that kind of file.
void TestExportFormats::everyFormatSaves()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, filter);
    QFETCH(QByteArray, magic);
    const ExportFormatEntry &entry = exportFormat(format);
    QCOMPARE(entry.format, format);
    QCOMPARE(entry.filter(), filter);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("relatorio.") + entry.suffix.toUpper());
    QCOMPARE(exportFormatForPath(path), std::optional<ExportFormat>(format));
    WorkingTable table;
    ReportRows::fill(table, 3);
    NullProgressSink sink;
    QVERIFY(exportReport(format, path, PreparedReport(table, {}, QDateTime(QDate(2024, 5, 6), QTime(9, 0))), sink,
                         HostFiles()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
}

void TestExportFormats::refusalNamesTheFormat_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("opening");
    QTest::newRow("PDF") << ExportFormat::Pdf << "Não foi possível gravar o documento PDF";
    QTest::newRow("spreadsheet") << ExportFormat::Xlsx << "Não foi possível gravar a planilha";
    QTest::newRow("CSV") << ExportFormat::Csv << "Não foi possível gravar o arquivo CSV";
}

// A target that can never be written is refused before any work, in the
// words the save itself would use.
void TestExportFormats::refusalNamesTheFormat()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, opening);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("falta/relatorio.") + exportFormat(format).suffix);
    try {
        checkExportTarget(format, path, HostFiles());
        QFAIL("a target in a missing folder was accepted");
    } catch (const ReportError &error) {
        QVERIFY2(error.message().startsWith(opening), qPrintable(error.message()));
    }
    WorkingTable table;
    NullProgressSink sink;
    try {
        exportReport(format, path, PreparedReport(table, {}, QDateTime::currentDateTime()), sink, HostFiles());
        QFAIL("a save into a missing folder succeeded");
    } catch (const ReportError &error) {
        QVERIFY2(error.message().startsWith(opening), qPrintable(error.message()));
    }
}

// The preview lists the types in its save dialog's order; the command line
// sorts them.
void TestExportFormats::suffixesInMessages()
{
    QCOMPARE(exportSuffixList(), QStringLiteral(".pdf, .xlsx ou .csv"));
    QCOMPARE(exportSuffixList(SuffixOrder::Sorted), QStringLiteral(".csv, .pdf ou .xlsx"));
}

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An xlsx's parts, with the moment of writing (docProps/core.xml) taken out.
QStringList partsOf(const QString &xlsx)
{
    const ZipEntries zip(xlsx);
    QStringList parts;
    static const QRegularExpression moment(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));
    for (const QString &name : zip.names())
        parts << name + QLatin1Char('\n') + QString::fromUtf8(zip.entry(name)).replace(moment, QStringLiteral("T"));
    return parts;
}

} // namespace

void TestExportFormats::awkwardFolders_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("folder"); // inside a temporary folder
    const QString accents = QStringLiteral("Usuários/José/Relatórios");
    const QString beyondCodePage = QStringLiteral("Relatórios Łódź"); // not in Windows-1252
    // Past Windows' MAX_PATH of 260 characters, accents and all.
    QString deep = QStringLiteral("Relatórios");
    for (int i = 0; i < 5; ++i)
        deep += QStringLiteral("/Conferência de PIS e COFINS das lojas do período número %1").arg(i);
    for (const ExportFormatEntry &entry : exportFormats()) {
        QTest::addRow("%s, accented folder", qPrintable(entry.suffix)) << entry.format << accents;
        QTest::addRow("%s, folder outside the ANSI code page", qPrintable(entry.suffix))
            << entry.format << beyondCodePage;
        QTest::addRow("%s, path of 300 characters", qPrintable(entry.suffix)) << entry.format << deep;
    }
}

// The spreadsheet library opens files by narrow names, which on Windows
// reach neither letters outside the ANSI code page nor paths past 260
// characters: a report saves there all the same, as it would anywhere else.
void TestExportFormats::awkwardFolders()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString name = QStringLiteral("Produtos - PIS-COFINS.") + exportFormat(format).suffix;
    QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString awkward = QDir(dir.filePath(folder)).filePath(name);
    const QString plain = dir.filePath(name);
    QVERIFY(awkward.size() > 30);
    if (folder.size() > 260)
        QVERIFY(awkward.size() > 300);
    WorkingTable table;
    ReportRows::fill(table, 3);
    const PreparedReport report(table, {}, QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
    NullProgressSink sink;
    for (const QString &path : {plain, awkward}) {
        try {
            QVERIFY(exportReport(format, path, report, sink, HostFiles()));
        } catch (const ReportError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }
    if (format == ExportFormat::Xlsx)
        QCOMPARE(partsOf(awkward), partsOf(plain));
    else if (format == ExportFormat::Csv)
        QCOMPARE(bytesOf(awkward), bytesOf(plain));
    else
        QVERIFY(bytesOf(awkward).startsWith("%PDF"));
    // Nothing is left beside the report.
    QCOMPARE(QDir(QFileInfo(awkward).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{name});
}

QTEST_MAIN(TestExportFormats)
#include "tst_export_formats.moc"
