// The review option in the outputs: PDF pages with the grand total, the
// summary and the checks and their page numbers; the xlsx sheets "Resumo" and
// "Conferência" cell by cell; the preview's "Conferência" button.
#include "fixture_db.h"
#include "pdf_words.h"
#include "recorded_boxes.h"
#include "report_rows.h"
#include "report_selection.h"
#include "scoped_locale.h"
#include "zip_entries.h"

#include "display_format.h"
#include "efd_reader.h"
#include "host_database.h"
#include "host_files.h"
#include "page_view.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "report_preview.h"
#include "report_review.h"
#include "report_run.h"
#include "review_layout.h"
#include "working_table.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

Q_DECLARE_METATYPE(Movement)
Q_DECLARE_METATYPE(ExportFormat)

class TestReviewOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pdfPages_data();
    void pdfPages();
    void pdfGrandTotalAndSections();
    void xlsxSheets_data();
    void xlsxSheets();
    void xlsxGrandTotalRow();
    void xlsxSummaryTotalsOutsideFilter();
    void xlsxSheetNames();
    void csvIgnoresReview();
    void printedColumnsAddUp_data();
    void printedColumnsAddUp();
    void previewButton();
    void previewReconciliation();
    void reconciliationUnderAnySettings_data();
    void reconciliationUnderAnySettings();

private:
    QString write(ExportFormat format, const WorkingTable &table, ReviewMode review, const QString &name);
    QTemporaryDir m_dir;
    WorkingTable m_planted;
    ReportHeadings m_headings{Movement::Sales, QDate(2024, 1, 1), QDate(2024, 2, 29)};
    QDateTime m_preparedAt{QDate(2024, 5, 6), QTime(14, 3, 9)};
};

struct Cell {
    bool numeric = false;
    QString value;
};

// Numbers as numbers: the xlsx holds them to 17 digits.
static void compareCell(const Cell &cell, bool numeric, const QString &value)
{
    if (value.isEmpty()) {
        QCOMPARE(cell.value, value);
        return;
    }
    QCOMPARE(cell.numeric, numeric);
    if (numeric)
        QVERIFY2(qAbs(cell.value.toDouble() - value.toDouble()) < 1e-9, qPrintable(cell.value));
    else
        QCOMPARE(cell.value, value);
}

static QByteArray part(const QString &xlsx, const QString &name) { return ZipEntries(xlsx).entry(name); }

static QHash<QString, Cell> cellsOf(const QByteArray &sheet, const QStringList &shared)
{
    QHash<QString, Cell> cells;
    QXmlStreamReader xml(sheet);
    QString ref, type;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value("r").toString();
            type = xml.attributes().value("t").toString();
            cells[ref].numeric = type.isEmpty() || type == QLatin1String("n");
        } else if (xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            cells[ref].value = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        } else if (xml.name() == QLatin1String("t")) {
            cells[ref].value = xml.readElementText();
        }
    }
    return cells;
}

static QStringList sharedStrings(const QString &xlsx)
{
    QStringList strings;
    QXmlStreamReader xml(part(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("t"))
            strings << xml.readElementText();
    return strings;
}

static QHash<QString, Cell> sheetCells(const QString &xlsx, int sheet)
{
    return cellsOf(part(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)), sharedStrings(xlsx));
}

// Two months, two CFOPs, a product resold with rates though monofásico and
// one whose NCM is short.
static void plant(WorkingTable &table)
{
    using R = ReportRows::Row;
    ReportRows::append(
        table,
        R{"01/2024", "A1", "Biscoito de polvilho", "5102", "19059090", 10, 1000, 18, 1000, 180, 1.65, 16.5, 7.6, 76});
    ReportRows::append(
        table, R{"01/2024", "M1", "Dipirona 500mg", "5102", "3004.90.99", 2, 200, 18, 200, 36, 1.65, 3.3, 7.6, 15.2});
    ReportRows::append(
        table,
        R{"02/2024", "A1", "Biscoito de polvilho", "6102", "19059090", 5, 500, 12, 500, 60, 1.65, 8.25, 7.6, 38});
    ReportRows::append(table, R{"01/2024", "C1", "Arroz 5kg", "5102", "1006301", 1, 50, 7, 50, 3.5, 0, 0, 0, 0});
}

void TestReviewOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    plant(m_planted);
}

QString TestReviewOutput::write(ExportFormat format, const WorkingTable &table, ReviewMode review, const QString &name)
{
    const QString path = m_dir.filePath(name);
    NullProgressSink sink;
    if (!exportReport(format, path, PreparedReport(table, m_headings, m_preparedAt, review), sink, HostFiles()))
        return {};
    return path;
}

void TestReviewOutput::pdfPages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // 55 lines a page above the footer; the grand total takes a line after the rows.
    // Summary: 12 months x 1 CFOP x 1 pair + 12 month totals + 1 grand total = 25 lines;
    // checks: the "none" line. So detail pages + 1 + 1.
    QTest::newRow("empty report") << 0 << 3;
    QTest::newRow("54 rows and the total fill a page") << 54 << 3;
    QTest::newRow("55 rows push the total over") << 55 << 4;
    QTest::newRow("many") << 3000 << 55 + 2;
}

void TestReviewOutput::pdfPages()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    WorkingTable table;
    ReportRows::fill(table, rows);
    const auto words = pdfWords(write(ExportFormat::Pdf, table, ReviewMode::On, QStringLiteral("pages.pdf")));
    QStringList footers;
    for (size_t i = 0; i + 3 < words.size(); ++i)
        if (words[i].text == QStringLiteral("Página") && words[i + 2].text == QLatin1String("de"))
            footers << QStringLiteral("%1:%2/%3").arg(words[i].page).arg(words[i + 1].text, words[i + 3].text);
    QStringList expected;
    for (int p = 0; p < pages; ++p)
        expected << QStringLiteral("%1:%2/%3").arg(p).arg(p + 1).arg(pages);
    QCOMPARE(footers, expected);
}

void TestReviewOutput::pdfGrandTotalAndSections()
{
    const auto words = pdfWords(write(ExportFormat::Pdf, m_planted, ReviewMode::On, QStringLiteral("planted.pdf")));
    // The page's words in reading order: by line, then left to right.
    auto wordsOfPage = [&](int page) {
        std::vector<PdfWord> onPage;
        for (const PdfWord &w : words)
            if (w.page == page)
                onPage.push_back(w);
        std::sort(onPage.begin(), onPage.end(), [](const PdfWord &a, const PdfWord &b) {
            const int lineA = qRound(a.box.bottom()), lineB = qRound(b.box.bottom());
            return lineA != lineB ? lineA < lineB : a.box.left() < b.box.left();
        });
        QStringList texts;
        for (const PdfWord &w : onPage)
            texts << w.text;
        return texts.join(QLatin1Char(' '));
    };
    // Quant. not totalled; Total 1.750,00; Base 1.750,00; ICMS 279,50; PIS 28,05; Cofins 129,20.
    QVERIFY2(wordsOfPage(0).contains(QStringLiteral("Total 1.750,00 1.750,00 279,50 28,05 129,20 Página 1 de 3")),
             qPrintable(wordsOfPage(0)));
    const QString summary = wordsOfPage(1);
    QVERIFY2(summary.contains(QStringLiteral("Resumo")), qPrintable(summary));
    QVERIFY2(
        summary.contains(QStringLiteral("Mês CFOP Alíq. PIS Alíq. Cofins Total R$ Base ICMS Valor ICMS Valor PIS Valor "
                                        "Cofins Base sem ICMS PIS sem ICMS Cofins sem ICMS")),
        qPrintable(summary));
    // 01/2024 5102 1,65/7,6: 1.200,00 total, 216,00 ICMS, base 984,00 gives 16,24 and 74,78.
    QVERIFY2(summary.contains(
                 QStringLiteral("01/2024 5102 1,6500 7,6000 1.200,00 1.200,00 216,00 19,80 91,20 984,00 16,24 74,78")),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("01/2024 Total 1.250,00")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Total Total 1.750,00")), qPrintable(summary));
    const QString checks = wordsOfPage(2);
    QVERIFY2(checks.contains(QStringLiteral("Conferência")), qPrintable(checks));
    QVERIFY2(checks.contains(QStringLiteral("MONO 01/2024 M1 Dipirona 500mg 5102 3004.90.99 1,6500 7,6000 Revenda")),
             qPrintable(checks));
    QVERIFY2(checks.contains(QStringLiteral("NCM C1 Arroz 5kg 1006301 NCM com 7 dígitos")), qPrintable(checks));
}

// Sheet 2 is "Resumo", sheet 3 "Conferência".
void TestReviewOutput::xlsxSheets_data()
{
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QString>("value");
    auto row = [](const char *name, int sheet, const char *ref, bool numeric, const QString &value) {
        QTest::newRow(name) << sheet << QString::fromLatin1(ref) << numeric << value;
    };
    const char *titles[] = {"Mês",          "CFOP",          "Alíq. PIS",    "Alíq. Cofins",
                            "Total R$",     "Base ICMS",     "Valor ICMS",   "Valor PIS",
                            "Valor Cofins", "Base sem ICMS", "PIS sem ICMS", "Cofins sem ICMS"};
    for (int c = 0; c < 12; ++c)
        QTest::addRow("Resumo: title %c", 'A' + c)
            << 2 << QString(QChar('A' + c)) + QLatin1Char('1') << false << QString::fromUtf8(titles[c]);
    // The filtered table: row 2: 01/2024 5102 0/0 (C1); row 3: 01/2024 5102 1,65/7,6;
    // row 4: 02/2024 6102. Below a blank row 5: row 6 and 7 month totals; row 8 grand total.
    row("Resumo: month as text", 2, "A2", false, QStringLiteral("01/2024"));
    row("Resumo: CFOP as text", 2, "B2", false, QStringLiteral("5102"));
    row("Resumo: rate zero is a number", 2, "C2", true, QStringLiteral("0"));
    row("Resumo: PIS rate", 2, "C3", true, QStringLiteral("1.65"));
    row("Resumo: COFINS rate", 2, "D3", true, QStringLiteral("7.6"));
    row("Resumo: total", 2, "E3", true, QStringLiteral("1200"));
    row("Resumo: ICMS base", 2, "F3", true, QStringLiteral("1200"));
    row("Resumo: ICMS", 2, "G3", true, QStringLiteral("216"));
    row("Resumo: PIS", 2, "H3", true, QStringLiteral("19.8"));
    row("Resumo: COFINS", 2, "I3", true, QStringLiteral("91.2"));
    row("Resumo: base without ICMS", 2, "J3", true, QStringLiteral("984"));
    row("Resumo: PIS without ICMS, rounded once", 2, "K3", true, QStringLiteral("16.24"));
    row("Resumo: COFINS without ICMS, rounded once", 2, "L3", true, QStringLiteral("74.78"));
    row("Resumo: second month", 2, "B4", false, QStringLiteral("6102"));
    row("Resumo: blank row under the table", 2, "A5", false, QString());
    row("Resumo: month total keeps its month", 2, "A6", false, QStringLiteral("01/2024"));
    row("Resumo: month total in the CFOP column", 2, "B6", false, QStringLiteral("Total"));
    row("Resumo: month total, no rate", 2, "C6", false, QString());
    row("Resumo: month total sum", 2, "E6", true, QStringLiteral("1250"));
    row("Resumo: month total of printed PIS without ICMS", 2, "K6", true, QStringLiteral("16.24"));
    row("Resumo: second month total", 2, "E7", true, QStringLiteral("500"));
    row("Resumo: grand total month", 2, "A8", false, QStringLiteral("Total"));
    row("Resumo: grand total CFOP", 2, "B8", false, QStringLiteral("Total"));
    row("Resumo: grand total sum", 2, "E8", true, QStringLiteral("1750"));
    row("Resumo: grand total ICMS", 2, "G8", true, QStringLiteral("279.5"));
    row("Resumo: nothing after", 2, "A9", false, QString());
    const char *checkTitles[] = {"Regra", "Mês",       "Código",       "Descrição", "CFOP",
                                 "NCM",   "Alíq. PIS", "Alíq. Cofins", "Detalhe"};
    for (int c = 0; c < 9; ++c)
        QTest::addRow("Conferência: title %c", 'A' + c)
            << 3 << QString(QChar('A' + c)) + QLatin1Char('1') << false << QString::fromUtf8(checkTitles[c]);
    row("Conferência: MONO rule", 3, "A2", false, QStringLiteral("MONO"));
    row("Conferência: MONO month", 3, "B2", false, QStringLiteral("01/2024"));
    row("Conferência: MONO code", 3, "C2", false, QStringLiteral("M1"));
    row("Conferência: MONO name", 3, "D2", false, QStringLiteral("Dipirona 500mg"));
    row("Conferência: MONO CFOP", 3, "E2", false, QStringLiteral("5102"));
    row("Conferência: MONO NCM", 3, "F2", false, QStringLiteral("3004.90.99"));
    row("Conferência: MONO PIS rate", 3, "G2", true, QStringLiteral("1.65"));
    row("Conferência: MONO COFINS rate", 3, "H2", true, QStringLiteral("7.6"));
    row("Conferência: MONO detail", 3, "I2", false,
        QStringLiteral(
            "Revenda deveria ter alíquota zero (Lei 10.147/2000 art. 2º; produto: Lei 10.147/2000 art. 1º I a); "
            "PIS R$ 3,30, Cofins R$ 15,20"));
    row("Conferência: NCM rule", 3, "A3", false, QStringLiteral("NCM"));
    row("Conferência: NCM: whole period", 3, "B3", false, QString());
    row("Conferência: NCM code", 3, "C3", false, QStringLiteral("C1"));
    row("Conferência: NCM: no rates", 3, "G3", false, QString());
    row("Conferência: NCM detail", 3, "I3", false, QStringLiteral("NCM com 7 dígitos; são 8"));
    row("Conferência: nothing after", 3, "A4", false, QString());
}

void TestReviewOutput::xlsxSheets()
{
    QFETCH(int, sheet);
    QFETCH(QString, ref);
    QFETCH(bool, numeric);
    QFETCH(QString, value);
    const QString xlsx = write(ExportFormat::Xlsx, m_planted, ReviewMode::On, QStringLiteral("review.xlsx"));
    const QHash<QString, Cell> cells = sheetCells(xlsx, sheet);
    compareCell(cells.value(ref), numeric, value);
}

void TestReviewOutput::xlsxGrandTotalRow()
{
    const QString xlsx = write(ExportFormat::Xlsx, m_planted, ReviewMode::On, QStringLiteral("review.xlsx"));
    const QHash<QString, Cell> cells = sheetCells(xlsx, 1);
    // Five top rows, four product rows, then the total in row 10.
    QCOMPARE(cells.value("A10").value, QStringLiteral("Total"));
    const std::pair<const char *, const char *> sums[] = {
        {"G10", "1750"}, {"I10", "1750"}, {"J10", "279.5"}, {"L10", "28.05"}, {"N10", "129.2"}};
    for (const auto &[ref, value] : sums) {
        QCOMPARE(cells.value(ref).value.toDouble(), QString::fromLatin1(value).toDouble());
        QVERIFY(cells.value(ref).numeric);
    }
    QVERIFY2(!cells.contains("H10") && !cells.contains("C10"), "rates and codes have no total");
    QVERIFY2(!cells.contains("F10"), "kilograms, units and litres do not add");
    const QString sheet = QString::fromUtf8(part(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    QVERIFY2(sheet.contains(QLatin1String(R"(<autoFilter ref="A5:N9"/>)")), "the filter leaves the total out");
}

// Totals of the "Resumo" stand below its filtered table: a filter, or a sum
// over the table's rows, never counts them; the grand total follows a filter.
void TestReviewOutput::xlsxSummaryTotalsOutsideFilter()
{
    const QString xlsx = write(ExportFormat::Xlsx, m_planted, ReviewMode::On, QStringLiteral("review.xlsx"));
    const QString sheet = QString::fromUtf8(part(xlsx, QStringLiteral("xl/worksheets/sheet2.xml")));
    QVERIFY2(sheet.contains(QLatin1String(R"(<autoFilter ref="A1:L4"/>)")), qPrintable(sheet));
    QVERIFY2(sheet.contains(QLatin1String("<f>SUBTOTAL(9,E2:E4)</f><v>1750</v>")), qPrintable(sheet));
    QVERIFY2(sheet.contains(QLatin1String("<f>SUBTOTAL(9,L2:L4)</f>")), qPrintable(sheet));
    // A sum of the table's rows is the grand total, counted once.
    const QHash<QString, Cell> cells = sheetCells(xlsx, 2);
    for (const QChar column : QStringLiteral("EFGHIJKL")) {
        qint64 table = 0, months = 0;
        for (int row = 2; row <= 4; ++row)
            table += qRound64(cells.value(column + QString::number(row)).value.toDouble() * 100);
        for (int row = 6; row <= 7; ++row)
            months += qRound64(cells.value(column + QString::number(row)).value.toDouble() * 100);
        const qint64 grand = qRound64(cells.value(column + QStringLiteral("8")).value.toDouble() * 100);
        QCOMPARE(table, grand);
        QCOMPARE(months, grand);
    }
}

void TestReviewOutput::xlsxSheetNames()
{
    const QString xlsx = write(ExportFormat::Xlsx, m_planted, ReviewMode::On, QStringLiteral("review.xlsx"));
    const QString workbook = QString::fromUtf8(part(xlsx, QStringLiteral("xl/workbook.xml")));
    QVERIFY2(workbook.contains(QStringLiteral(R"(<sheet name="Produtos" sheetId="1")")), qPrintable(workbook));
    QVERIFY2(workbook.contains(QStringLiteral(R"(<sheet name="Resumo" sheetId="2")")), qPrintable(workbook));
    QVERIFY2(workbook.contains(QStringLiteral(R"(<sheet name="Conferência" sheetId="3")")), qPrintable(workbook));

    const QString plain = write(ExportFormat::Xlsx, m_planted, ReviewMode::Off, QStringLiteral("plain.xlsx"));
    QVERIFY(!QString::fromUtf8(part(plain, QStringLiteral("xl/workbook.xml"))).contains(QLatin1String("Resumo")));
}

void TestReviewOutput::csvIgnoresReview()
{
    QFile on(write(ExportFormat::Csv, m_planted, ReviewMode::On, QStringLiteral("on.csv")));
    QFile off(write(ExportFormat::Csv, m_planted, ReviewMode::Off, QStringLiteral("off.csv")));
    QVERIFY(on.open(QIODevice::ReadOnly) && off.open(QIODevice::ReadOnly));
    QCOMPARE(on.readAll(), off.readAll());
}

// Sales and purchases of amounts with fractions of a centavo, over three
// months and more lines than one page holds.
static void fillCentavos(FixtureDatabase &f)
{
    for (int p = 1; p <= 25; ++p)
        f.addProduct(QStringLiteral("P%1").arg(p, 2, 10, QLatin1Char('0')), QStringLiteral("Produto %1").arg(p),
                     QStringLiteral("22021000"), p % 3 ? 1.65 : 0.65, p % 3 ? 7.6 : 3);
    for (int n = 0; n < 150; ++n) {
        const QString code = QStringLiteral("P%1").arg(n % 25 + 1, 2, 10, QLatin1Char('0'));
        const QString date = QStringLiteral("2024-%1-%2")
                                 .arg(n % 3 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(n % 28 + 1, 2, 10, QLatin1Char('0'));
        const double total = 10.005 + n * 7.1235;
        f.addSale(date, n % 2 ? QStringLiteral("5.102") : QStringLiteral("6102"), code, 1.0005 + n, total,
                  n % 4 ? 18 : 12);
        f.addPurchase(date, n % 2 ? QStringLiteral("1.102") : QStringLiteral("2102"), code, 2.0005 + n, total * 0.61);
    }
}

// Centavos of a printed amount, "1.234,56" or "-0,07".
static qint64 centavos(const QString &printed)
{
    QString digits = printed;
    digits.remove(QLatin1Char('.')).remove(QLatin1Char(','));
    return digits.toLongLong();
}

static bool isAmount(const QString &text)
{
    static const QRegularExpression amount(QStringLiteral("^-?\\d{1,3}(\\.\\d{3})*,\\d\\d$"));
    return amount.match(text).hasMatch();
}

void TestReviewOutput::printedColumnsAddUp_data()
{
    QTest::addColumn<Movement>("movement");
    QTest::addColumn<ExportFormat>("format");
    for (const Movement movement : {Movement::Sales, Movement::Purchases}) {
        const char *name = movement == Movement::Sales ? "vendas" : "compras";
        QTest::addRow("%s pdf", name) << movement << ExportFormat::Pdf;
        QTest::addRow("%s xlsx", name) << movement << ExportFormat::Xlsx;
        QTest::addRow("%s csv", name) << movement << ExportFormat::Csv;
    }
}

// A column summed from the printed lines equals its printed total, to the
// centavo, in every output: the detail lines against the "Total" line, the
// "Resumo" lines against their month totals and those against the grand total.
void TestReviewOutput::printedColumnsAddUp()
{
    QFETCH(Movement, movement);
    QFETCH(ExportFormat, format);
    FixtureDatabase f;
    fillCentavos(f);
    f.release();
    HostDatabase db;
    ReportRun run(db);
    NullProgressSink sink;
    QCOMPARE(run.execute(TestSelection::selection(movement, QDate(2024, 1, 1), QDate(2024, 3, 31)), sink),
             ReportRun::Outcome::Completed);
    QVERIFY(run.table().rowCount() > 60);
    const QString path =
        write(format, run.table(), ReviewMode::On,
              QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('.')));
    QVERIFY(!path.isEmpty());

    // Detail columns (Total R$, Base, Valor ICMS, Valor PIS, Valor Cofins) and the
    // printed grand total of each.
    std::array<qint64, 5> detail{}, printedTotal{};
    // "Resumo": per month the sum of its lines and its printed total, the grand total.
    std::map<QString, std::array<qint64, 8>> monthLines, monthTotals;
    std::array<qint64, 8> grand{};
    auto add = [](auto &sums, const auto &values) {
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += values[i];
    };

    if (format == ExportFormat::Csv) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype l = 1; l < lines.size(); ++l) {
            const QList<QByteArray> cells = lines[l].trimmed().split(';');
            if (cells.size() < WorkingTable::FieldCount)
                continue;
            const int fields[] = {WorkingTable::TOTAL, WorkingTable::BASE_ICMS, WorkingTable::VALOR_ICMS,
                                  WorkingTable::VALOR_PIS, WorkingTable::VALOR_COFINS};
            for (size_t c = 0; c < 5; ++c)
                detail[c] += centavos(QString::fromUtf8(cells[fields[c]]));
        }
        // The CSV holds no total: its lines add up to what the other outputs print.
        const ReportReview::Amounts t = ReportReview::grandTotal(run.table()).amounts;
        const double totals[] = {t.total, t.baseIcms, t.valorIcms, t.valorPis, t.valorCofins};
        for (size_t c = 0; c < 5; ++c)
            printedTotal[c] = centavos(DisplayFormat::formatFloat(totals[c], QStringLiteral("###,##0.00")));
        QCOMPARE(detail, printedTotal);
        return;
    }

    if (format == ExportFormat::Pdf) {
        // Each printed line's words, left to right.
        std::map<std::pair<int, int>, std::vector<PdfWord>> lines;
        for (const PdfWord &w : pdfWords(path))
            lines[{w.page, qRound(w.box.bottom())}].push_back(w);
        std::map<int, QString> section; // page -> "Resumo", "Conferência" or detail
        for (auto &[key, words] : lines) {
            std::sort(words.begin(), words.end(),
                      [](const PdfWord &a, const PdfWord &b) { return a.box.left() < b.box.left(); });
            for (const PdfWord &w : words)
                if (w.text == ReviewLayout::SummaryTitle || w.text == ReviewLayout::ChecksTitle)
                    section[key.first] = w.text;
        }
        static const QRegularExpression month(QStringLiteral("^\\d\\d/\\d{4}$"));
        for (const auto &[key, words] : lines) {
            QStringList amounts;
            for (const PdfWord &w : words)
                if (isAmount(w.text))
                    amounts << w.text;
            const QString first = words.front().text, second = words.size() > 1 ? words[1].text : QString();
            if (section[key.first].isEmpty()) {
                if (month.match(first).hasMatch()) {
                    // From the right: Valor Cofins, its rate, Valor PIS, its rate,
                    // Valor ICMS, Base ICMS, its rate, Total R$.
                    const qsizetype n = qsizetype(words.size());
                    QVERIFY(n >= 9);
                    const qsizetype from[] = {n - 8, n - 6, n - 5, n - 3, n - 1};
                    std::array<qint64, 5> values{};
                    for (size_t c = 0; c < 5; ++c)
                        values[c] = centavos(words[size_t(from[c])].text);
                    add(detail, values);
                } else if (first == QLatin1String("Total")) {
                    QCOMPARE(amounts.size(), 5);
                    for (size_t c = 0; c < 5; ++c)
                        printedTotal[c] = centavos(amounts[qsizetype(c)]);
                }
            } else if (section[key.first] == ReviewLayout::SummaryTitle && amounts.size() == 8) {
                std::array<qint64, 8> values{};
                for (size_t c = 0; c < 8; ++c)
                    values[c] = centavos(amounts[qsizetype(c)]);
                if (first == QLatin1String("Total"))
                    grand = values;
                else if (second == QLatin1String("Total"))
                    monthTotals[first] = values;
                else
                    add(monthLines[first], values);
            }
        }
    } else {
        const QHash<QString, Cell> products = sheetCells(path, 1);
        const char *columns[] = {"G", "I", "J", "L", "N"};
        for (int row = 6;; ++row) {
            const QString r = QString::number(row);
            if (products.value(QStringLiteral("A") + r).value == QLatin1String("Total")) {
                for (size_t c = 0; c < 5; ++c)
                    printedTotal[c] = qRound64(products.value(QLatin1String(columns[c]) + r).value.toDouble() * 100);
                break;
            }
            QVERIFY2(products.contains(QStringLiteral("A") + r), "a total row after the products");
            for (size_t c = 0; c < 5; ++c) {
                const double value = products.value(QLatin1String(columns[c]) + r).value.toDouble();
                QCOMPARE(value, DisplayFormat::rounded(value, 2)); // holds the printed value
                detail[c] += qRound64(value * 100);
            }
        }
        const QHash<QString, Cell> summary = sheetCells(path, 2);
        for (int row = 2;
             summary.contains(QStringLiteral("E%1").arg(row)) || summary.contains(QStringLiteral("E%1").arg(row + 1));
             ++row) {
            const QString r = QString::number(row);
            if (!summary.contains(QStringLiteral("E") + r))
                continue; // the blank row under the table
            std::array<qint64, 8> values{};
            for (size_t c = 0; c < 8; ++c)
                values[c] = qRound64(summary.value(QChar(u'E' + int(c)) + r).value.toDouble() * 100);
            const QString first = summary.value(QStringLiteral("A") + r).value;
            if (first == QLatin1String("Total"))
                grand = values;
            else if (summary.value(QStringLiteral("B") + r).value == QLatin1String("Total"))
                monthTotals[first] = values;
            else
                add(monthLines[first], values);
        }
    }
    QCOMPARE(detail, printedTotal);
    QCOMPARE(monthLines.size(), size_t(3));
    QCOMPARE(monthLines, monthTotals);
    std::array<qint64, 8> months{};
    for (const auto &[month, values] : monthTotals)
        add(months, values);
    QCOMPARE(months, grand);
    QCOMPARE(grand[0], printedTotal[0]);
}

void TestReviewOutput::previewButton()
{
    WorkingTable table;
    ReportRows::fill(table, 56 * 2);
    ReportPreviewDialog dialog(PreparedReport(table, m_headings, m_preparedAt));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *box = dialog.findChild<QSpinBox *>();
    QVERIFY(box);
    QAction *review = dialog.reviewAction();
    QCOMPARE(review->text(), QStringLiteral("Conferência"));
    QVERIFY(review->isCheckable());
    QVERIFY(!review->isChecked());
    QCOMPARE(box->suffix(), QStringLiteral(" de 2"));

    dialog.goToPage(1);
    review->trigger(); // as a click does
    QCOMPARE(dialog.reviewMode(), ReviewMode::On);
    // 112 rows and the total take 3 pages, then the summary and the checks.
    QCOMPARE(dialog.report().pageCount(), 5);
    QCOMPARE(box->suffix(), QStringLiteral(" de 5"));
    QCOMPARE(dialog.currentPage(), 1);

    // Saving carries the choice.
    QVERIFY(dialog.saveTo(m_dir.filePath(QStringLiteral("preview.xlsx"))));
    QVERIFY(QString::fromUtf8(part(m_dir.filePath(QStringLiteral("preview.xlsx")), QStringLiteral("xl/workbook.xml")))
                .contains(QLatin1String("Resumo")));

    dialog.goToPage(4);
    review->trigger();
    QCOMPARE(dialog.reviewMode(), ReviewMode::Off);
    QCOMPARE(dialog.report().pageCount(), 2);
    QCOMPARE(box->suffix(), QStringLiteral(" de 2"));
    QCOMPARE(dialog.currentPage(), 1); // the last page there is
}

// "Conferir com EFD...": a bad file changes nothing; a good one switches the
// review on and adds the "Reconciliação" pages and sheet, and the EFD finding.
void TestReviewOutput::previewReconciliation()
{
    using R = ReportRows::Row;
    WorkingTable table;
    ReportRows::append(
        table, R{"03/2025", "A1", "Açúcar Cristal 1kg", "5102", "17019900", 1, 150, 0, 0, 0, 1.65, 2.475, 7.6, 11.4});
    ReportRows::append(table, R{"03/2025", "C3", "Arroz Tipo 1 5kg", "5102", "10063021", 1, 50, 0, 0, 0, 0, 0, 0, 0});
    ReportRows::append(
        table, R{"03/2025", "B2", "Cerveja Pilsen", "5405", "22030000", 1, 30, 0, 0, 0, 1.65, 0.495, 7.6, 2.28});
    const ReportHeadings headings{Movement::Sales, QDate(2025, 3, 1), QDate(2025, 3, 31)};
    ReportPreviewDialog dialog(PreparedReport(table, headings, m_preparedAt));
    RecordedBoxes boxes;
    QStringList &errors = boxes.errors;
    QCOMPARE(dialog.efdAction()->text(), QStringLiteral("Conferir com EFD..."));

    const QString data = QStringLiteral(PAVESSA_TEST_DIR "/data/efd/");
    QVERIFY(!dialog.reconcileWith({data + QStringLiteral("sem_9999.txt")}));
    QCOMPARE(errors,
             QStringList{
                 QDir::toNativeSeparators(data)
                 + QStringLiteral("sem_9999.txt, linha 36: o arquivo termina sem o registro 9999: está incompleto.")});
    QCOMPARE(dialog.reviewMode(), ReviewMode::Off);

    QVERIFY(dialog.reconcileWith({data + QStringLiteral("vendas_2025_03.txt")}));
    QCOMPARE(dialog.reviewMode(), ReviewMode::On);
    QVERIFY(dialog.reviewAction()->isChecked());
    const ReviewLayout::Pages *pages = dialog.report().review();
    QVERIFY(pages && pages->reconciliation);
    QCOMPARE(dialog.report().pageCount(), pages->reconciliationFirst() + 1);
    QVERIFY(
        std::any_of(pages->review.findings.begin(), pages->review.findings.end(), [](const ReportReview::Finding &f) {
            return f.rule == QLatin1String("EFD") && f.codigo == QLatin1String("B2");
        }));

    // Off and on again: the files stay with the report.
    dialog.setReviewMode(ReviewMode::Off);
    dialog.setReviewMode(ReviewMode::On);
    QVERIFY(dialog.report().review()->reconciliation);

    const QString xlsx = m_dir.filePath(QStringLiteral("reconciliation.xlsx"));
    QVERIFY(dialog.saveTo(xlsx));
    QVERIFY(QString::fromUtf8(part(xlsx, QStringLiteral("xl/workbook.xml")))
                .contains(QStringLiteral(R"(<sheet name="Reconciliação" sheetId="4")")));
    const QHash<QString, Cell> cells = sheetCells(xlsx, 4);
    compareCell(cells.value("A1"), false, QStringLiteral("Tipo"));
    compareCell(cells.value("N1"), false, QStringLiteral("Detalhe"));
    compareCell(cells.value("A2"), false, QStringLiteral("Resumo"));
    compareCell(cells.value("I2"), false, QStringLiteral("PIS"));
    // The report's PIS has the beer's 0,50 that the filing has not.
    compareCell(cells.value("J2"), true, QStringLiteral("2.98"));
    compareCell(cells.value("K2"), true, QStringLiteral("2.48"));
    compareCell(cells.value("L2"), true, QStringLiteral("0.5"));
    // B2, filed as monofásico at 0/0: its PIS and Cofins as other rates.
    compareCell(cells.value("A4"), false, QStringLiteral("Alíquotas"));
    compareCell(cells.value("C4"), false, QStringLiteral("B2"));
    compareCell(cells.value("F4"), false, QStringLiteral("04"));
    compareCell(cells.value("G4"), false, QStringLiteral("1,65/7,6"));
    compareCell(cells.value("H4"), false, QStringLiteral("0/0"));
    compareCell(cells.value("I4"), false, QStringLiteral("Valor PIS"));
    compareCell(cells.value("J4"), true, QStringLiteral("0.5"));
    compareCell(cells.value("L4"), true, QStringLiteral("0.5"));
    compareCell(cells.value("M4"), false, QStringLiteral("vendas_2025_03.txt, linha 16"));

    const QString pdf = m_dir.filePath(QStringLiteral("reconciliation.pdf"));
    QVERIFY(dialog.saveTo(pdf));
    QStringList last;
    // The summary lines' long "Onde / detalhe" is cut short inside the band,
    // not painted on into the right margin (4 mm of the A4 page's 842 pt).
    const double rightMargin = 842 - 4 * 72 / 25.4;
    for (const PdfWord &w : pdfWords(pdf))
        if (w.page == dialog.report().pageCount() - 1) {
            last << w.text;
            QVERIFY2(w.box.right() <= rightMargin, qPrintable(w.text));
        }
    const QString text = last.join(QLatin1Char(' '));
    QVERIFY2(text.contains(QStringLiteral("Reconciliação")) && text.contains(QStringLiteral("Alíquotas"))
                 && text.contains(QStringLiteral("1,65/7,6")),
             qPrintable(text));
    QVERIFY(errors.size() == 1);
}

void TestReviewOutput::reconciliationUnderAnySettings_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("heading");
    QTest::newRow("pt_BR") << "pt_BR"
                           << "Período: 01/03/2025 até 31/03/2025";
    QTest::newRow("en_US: M/d/yy") << "en_US"
                                   << "Período: 3/1/25 até 3/31/25";
    QTest::newRow("de_DE: dd.MM.yy") << "de_DE"
                                     << "Período: 01.03.25 até 31.03.25";
    QTest::newRow("pt_PT: dd/MM/yy") << "pt_PT"
                                     << "Período: 01/03/25 até 31/03/25";
}

// The period reaches the reconciliation as dates: under settings whose short
// date has a two-digit year the file's month is still the report's, and the
// planted difference shows.
void TestReviewOutput::reconciliationUnderAnySettings()
{
    QFETCH(QString, locale);
    QFETCH(QString, heading);
    const ScopedLocale settings{QLocale(locale)};
    using R = ReportRows::Row;
    WorkingTable table;
    ReportRows::append(
        table, R{"03/2025", "A1", "Açúcar Cristal 1kg", "5102", "17019900", 1, 160, 0, 0, 0, 1.65, 2.64, 7.6, 12.16});
    ReportRows::append(table, R{"03/2025", "C3", "Arroz Tipo 1 5kg", "5102", "10063021", 1, 50, 0, 0, 0, 0, 0, 0, 0});
    ReportRows::append(table, R{"03/2025", "B2", "Cerveja Pilsen", "5405", "22030000", 1, 30, 0, 0, 0, 0, 0, 0, 0});
    const PreparedReport report =
        PreparedReport(table, {Movement::Sales, QDate(2025, 3, 1), QDate(2025, 3, 31)}, m_preparedAt, ReviewMode::On)
            .withEfd(std::make_shared<const std::vector<Efd::File>>(
                EfdReader::readAll({QStringLiteral(PAVESSA_TEST_DIR "/data/efd/vendas_2025_03.txt")})));
    QCOMPARE(report.headings().periodText(report.locale()), heading);
    QVERIFY(report.review() && report.review()->reconciliation);
    QStringList seen;
    for (const EfdReconciliation::Line &line : report.review()->reconciliation->lines)
        seen << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(EfdReconciliation::kindText(line.kind), line.mes, line.codigo, line.campo)
                    .arg(line.relatorio)
                    .arg(line.efd);
    QCOMPARE(seen,
             QStringList({
                 QStringLiteral("Resumo 03/2025  PIS 264 248"),
                 QStringLiteral("Resumo 03/2025  Cofins 1216 1140"),
                 QStringLiteral("Valor 03/2025 A1 Total R$ 16000 15000"),
                 QStringLiteral("Valor 03/2025 A1 Valor PIS 264 248"),
                 QStringLiteral("Valor 03/2025 A1 Valor Cofins 1216 1140"),
                 QStringLiteral("Apuração 03/2025  Base PIS (M210) 16000 15000"),
                 QStringLiteral("Apuração 03/2025  PIS apurado (M210) 264 248"),
                 QStringLiteral("Apuração 03/2025  Base Cofins (M610) 16000 15000"),
                 QStringLiteral("Apuração 03/2025  Cofins apurado (M610) 1216 1140"),
             }));
}

QTEST_MAIN(TestReviewOutput)
#include "tst_review_output.moc"
