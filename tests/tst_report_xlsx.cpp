#include "report_rows.h"
#include "zip_entries.h"

#include "host_files.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "report_page.h"
#include "working_table.h"
#include "xlsx_export.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// The spreadsheet read back as a user's spreadsheet program would: from the
// XML inside the xlsx.
class TestReportXlsx : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void topRows();
    void cells_data();
    void cells();
    void sheetSetup();
    void continuesOnNextSheet();

private:
    QString write(const WorkingTable &table, int sheetRowLimit = XlsxSheetRowLimit);
    QTemporaryDir m_dir;
    ReportHeadings m_headings{Movement::Purchases, QDate(2011, 3, 1), QDate(2011, 3, 31)};
    QDateTime m_preparedAt{QDate(2024, 5, 6), QTime(14, 3, 9)};
};

struct Cell {
    bool numeric = false;
    QString value;
    int style = 0;
};

static QByteArray part(const QString &xlsx, const QString &name) { return ZipEntries(xlsx).entry(name); }

// Cells of a worksheet by reference ("F6").
static QHash<QString, Cell> cellsOf(const QByteArray &sheet)
{
    QHash<QString, Cell> cells;
    QXmlStreamReader xml(sheet);
    QString ref;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value("r").toString();
            const auto type = xml.attributes().value("t");
            cells[ref].numeric = type.isEmpty() || type == QLatin1String("n");
            cells[ref].style = xml.attributes().value("s").toInt();
        } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
            cells[ref].value = xml.readElementText();
        }
    }
    return cells;
}

// Number format code of each cell style index.
static QStringList styleFormats(const QByteArray &styles)
{
    QHash<int, QString> codes{{0, QStringLiteral("General")}};
    QStringList formats;
    QXmlStreamReader xml(styles);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("numFmt"))
            codes.insert(a.value("numFmtId").toInt(), a.value("formatCode").toString());
        else if (xml.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (inCellXfs && xml.name() == QLatin1String("xf"))
            formats << codes.value(a.value("numFmtId").toInt(), QStringLiteral("?"));
    }
    return formats;
}

QString TestReportXlsx::write(const WorkingTable &table, int sheetRowLimit)
{
    const QString path = m_dir.filePath(QStringLiteral("report.xlsx"));
    NullProgressSink sink;
    if (sheetRowLimit == XlsxSheetRowLimit) {
        // The same route as the preview's save and the batch command.
        if (!exportReport(ExportFormat::Xlsx, path, PreparedReport(table, m_headings, m_preparedAt), sink, HostFiles()))
            return {};
    } else if (!writeXlsxReport(path, PreparedReport(table, m_headings, m_preparedAt), sink, HostFiles(),
                                sheetRowLimit)) {
        return {};
    }
    return path;
}

void TestReportXlsx::initTestCase() { QVERIFY(m_dir.isValid()); }

void TestReportXlsx::topRows()
{
    WorkingTable table;
    const auto cells = cellsOf(part(write(table), QStringLiteral("xl/worksheets/sheet1.xml")));
    QCOMPARE(cells.value("A1").value, QStringLiteral("Produtos - PIS/COFINS"));
    QCOMPARE(cells.value("A2").value, QStringLiteral("Movimento: Compras"));
    QCOMPARE(cells.value("A3").value, QStringLiteral("Período: 01/03/2011 até 31/03/2011"));
    QCOMPARE(cells.value("A4").value, QStringLiteral("Data/Hora: 06/05/2024 14:03:09"));
    const QStringList titles{"Data",     "CFOP",      "Código",      "Descrição",   "NCM",
                             "Quant.",   "Total R$",  "Aliq. Icms",  "Base Icms",   "Valor Icms",
                             "Aliq PIS", "Valor PIS", "Aliq Cofins", "Valor Cofins"};
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(cells.value(QChar('A' + c) + QStringLiteral("5")).value, titles.at(c));
}

void TestReportXlsx::cells_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("format");
    QTest::newRow("month text") << "A6" << false << "03/2011"
                                << "General";
    QTest::newRow("CFOP text") << "B6" << false << "5102"
                               << "General";
    QTest::newRow("code keeps leading zeros") << "C6" << false << "00123"
                                              << "General";
    QTest::newRow("name") << "D6" << false << "Água mineral"
                          << "General";
    QTest::newRow("NCM text") << "E6" << false << "02021000"
                              << "General";
    QTest::newRow("quantity") << "F6" << true << "12.5"
                              << "#,##0.000";
    QTest::newRow("total") << "G6" << true << "1234567.891"
                           << "#,##0.00";
    QTest::newRow("ICMS rate, general") << "H6" << true << "17.5"
                                        << "General";
    QTest::newRow("PIS rate, general") << "K6" << true << "1.65"
                                       << "General";
    QTest::newRow("COFINS value") << "N6" << true << "93827.16"
                                  << "#,##0.00";
}

void TestReportXlsx::cells()
{
    QFETCH(QString, ref);
    QFETCH(bool, numeric);
    QFETCH(QString, value);
    QFETCH(QString, format);
    WorkingTable table;
    ReportRows::append(table,
                       {"03/2011", "00123", "Água mineral", "5102", "02021000", 12.5, 1234567.891, 17.5, 1000.0, 180.0,
                        1.65, 20.37, 7.6, 93827.16});
    const QString path = write(table);
    const Cell cell = cellsOf(part(path, QStringLiteral("xl/worksheets/sheet1.xml"))).value(ref);
    QCOMPARE(cell.numeric, numeric);
    QCOMPARE(cell.value, value);
    QCOMPARE(styleFormats(part(path, QStringLiteral("xl/styles.xml"))).value(cell.style), format);
}

void TestReportXlsx::sheetSetup()
{
    WorkingTable table;
    ReportRows::fill(table, 20);
    const QString path = write(table);
    const QString sheet = QString::fromUtf8(part(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    QVERIFY2(sheet.contains(QLatin1String(R"(<pane ySplit="5" topLeftCell="A6")")), "panes frozen below the titles");
    QVERIFY2(sheet.contains(QLatin1String(R"(<autoFilter ref="A5:N25"/>)")), "autofilter over titles and rows");
    QVERIFY2(sheet.contains(QLatin1String(R"(paperSize="9")"))
                 && sheet.contains(QLatin1String(R"(orientation="landscape")")),
             "A4 landscape");
    QVERIFY2(sheet.contains(QLatin1String(R"(fitToHeight="0")")) && sheet.contains(QLatin1String("fitToPage=\"1\"")),
             "fitted to the page width");
    QVERIFY2(sheet.contains(QLatin1String(R"(<col min="4" max="4" width="42.)")), "description column wide");
    const QString workbook = QString::fromUtf8(part(path, QStringLiteral("xl/workbook.xml")));
    QVERIFY2(workbook.contains(QLatin1String(R"(_xlnm.Print_Titles" localSheetId="0">Produtos!$1:$5<)")),
             "title rows repeated on printed pages");
}

void TestReportXlsx::continuesOnNextSheet()
{
    WorkingTable table;
    ReportRows::fill(table, 12);
    // Five top rows and five data rows a sheet: 12 rows take three sheets.
    const QString path = write(table, 10);
    QStringList codes;
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const auto cells = cellsOf(part(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
        QCOMPARE(cells.value("A5").value, QStringLiteral("Data"));
        QVERIFY(!cells.contains("A11"));
        for (int row = 6; row <= 10; ++row)
            if (cells.contains(QStringLiteral("C%1").arg(row)))
                codes << cells.value(QStringLiteral("C%1").arg(row)).value;
    }
    QCOMPARE(codes.size(), 12);
    QCOMPARE(codes.first(), QStringLiteral("P00001"));
    QCOMPARE(codes.at(5), QStringLiteral("P00006"));
    QCOMPARE(codes.last(), QStringLiteral("P00012"));
    QVERIFY(QString::fromUtf8(part(path, QStringLiteral("xl/workbook.xml"))).contains(QLatin1String("Produtos (3)")));
}

QTEST_MAIN(TestReportXlsx)
#include "tst_report_xlsx.moc"
