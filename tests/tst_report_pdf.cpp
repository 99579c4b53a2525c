#include "pdf_words.h"
#include "report_rows.h"

#include "host_files.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "working_table.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The PDF as a user checks it: with poppler's tools.
class TestReportPdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesAndSize_data();
    void pagesAndSize();
    void fontsEmbedded();
    void headerOnEveryPage();
    void positions_data();
    void positions();
    void detailLinesStepDown();

private:
    QString write(const WorkingTable &table, const QString &name);
    QTemporaryDir m_dir;
    ReportHeadings m_headings{Movement::Sales, QDate(2011, 3, 1), QDate(2011, 3, 31)};
    QDateTime m_preparedAt{QDate(2024, 5, 6), QTime(14, 3, 9)};
};

// Design pixels (96 dpi) to PDF points (72 dpi).
static double pt(double px) { return px * 0.75; }

QString TestReportPdf::write(const WorkingTable &table, const QString &name)
{
    const QString path = m_dir.filePath(name);
    NullProgressSink sink;
    if (!exportReport(ExportFormat::Pdf, path, PreparedReport(table, m_headings, m_preparedAt), sink, HostFiles()))
        return {};
    return path;
}

void TestReportPdf::initTestCase() { QVERIFY(m_dir.isValid()); }

void TestReportPdf::pagesAndSize_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("one page's worth") << 56 << 1;
    QTest::newRow("one more row") << 57 << 2;
    QTest::newRow("many") << 3000 << 54;
}

void TestReportPdf::pagesAndSize()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    WorkingTable table;
    ReportRows::fill(table, rows);
    const QString info = runTool(QStringLiteral("pdfinfo"), {write(table, QStringLiteral("pages.pdf"))});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts"))),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Produtos - PIS/COFINS\\n"))), qPrintable(info));
}

void TestReportPdf::fontsEmbedded()
{
    WorkingTable table;
    ReportRows::fill(table, 3);
    const QString fonts = runTool(QStringLiteral("pdffonts"), {write(table, QStringLiteral("fonts.pdf"))});
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(lines.size() >= 2, qPrintable(fonts)); // regular and bold
    for (const QString &line : lines) {
        // Columns: name type encoding emb sub uni object ID.
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        QVERIFY2(columns.size() >= 7 && columns.at(columns.size() - 5) == QLatin1String("yes"), qPrintable(line));
    }
}

void TestReportPdf::headerOnEveryPage()
{
    WorkingTable table;
    ReportRows::fill(table, 150);
    const auto words = pdfWords(write(table, QStringLiteral("header.pdf")));
    const QStringList expected{QStringLiteral("Relatórios"), QStringLiteral("Gerenciais"), QStringLiteral("PIS/COFINS"),
                               QStringLiteral("Movimento:"), QStringLiteral("Vendas"),     QStringLiteral("Período:"),
                               QStringLiteral("31/03/2011"), QStringLiteral("Data/Hora:"), QStringLiteral("06/05/2024"),
                               QStringLiteral("14:03:09"),   QStringLiteral("Descrição"),  QStringLiteral("Cofins")};
    for (int page = 0; page < 3; ++page) {
        for (const QString &text : expected) {
            const bool found = std::any_of(words.begin(), words.end(),
                                           [&](const PdfWord &w) { return w.page == page && w.text == text; });
            QVERIFY2(found, qPrintable(QStringLiteral("page %1 lacks \"%2\"").arg(page + 1).arg(text)));
        }
    }
}

void TestReportPdf::positions_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("edge");   // which edge the design fixes
    QTest::addColumn<double>("designX"); // page pixels: band left 15 + element
    // Column titles.
    QTest::newRow("title Data, left") << "Data"
                                      << "left" << 15.0 + 9;
    QTest::newRow("title Descrição, left") << "Descrição"
                                           << "left" << 15.0 + 217;
    QTest::newRow("title Quant., right") << "Quant."
                                         << "right" << 15.0 + 594;
    QTest::newRow("title Aliq Cofins, right") << "Cofins"
                                              << "right" << 15.0 + 1018;
    // Values share the right edges of their titles, whatever their width.
    QTest::newRow("month, left") << "03/2011"
                                 << "left" << 15.0 + 9;
    QTest::newRow("CFOP, left") << "5102"
                                << "left" << 15.0 + 61;
    QTest::newRow("code, left") << "00123"
                                << "left" << 15.0 + 105;
    QTest::newRow("NCM, left") << "22021000"
                               << "left" << 15.0 + 461;
    QTest::newRow("quantity, right") << "12,500"
                                     << "right" << 15.0 + 594;
    QTest::newRow("large total grows leftward") << "1.234.567,89"
                                                << "right" << 15.0 + 652;
    QTest::newRow("ICMS rate, general form") << "17,5"
                                             << "right" << 15.0 + 718;
    QTest::newRow("PIS rate, general form") << "1,65"
                                            << "right" << 15.0 + 887;
    QTest::newRow("COFINS value, right") << "93.827,16"
                                         << "right" << 15.0 + 1086;
    QTest::newRow("period heading centred") << "Período:"
                                            << "centre" << 15.0 + 529 + 18;
}

void TestReportPdf::positions()
{
    QFETCH(QString, word);
    QFETCH(QString, edge);
    QFETCH(double, designX);
    WorkingTable table;
    ReportRows::append(table,
                       {"03/2011", "00123", "Água mineral", "5102", "22021000", 12.5, 103.25, 17.5, 1000.0, 180.0, 1.65,
                        20.37, 7.6, 93827.16});
    ReportRows::append(
        table,
        {"04/2011", "00124", "Suco", "5102", "22029000", 1.0, 1234567.891, 18.0, 10.0, 1.8, 1.65, 0.17, 7.6, 0.76});
    const auto words = pdfWords(write(table, QStringLiteral("positions.pdf")));
    // A value that grows leftward can touch its neighbour, which text
    // extraction then joins into one word: match the fixed edge's end.
    const auto it = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) {
        return edge == QLatin1String("right") ? w.text.endsWith(word) : w.text.startsWith(word);
    });
    QVERIFY2(it != words.end(), qPrintable(word));
    double x = it->box.left();
    if (edge == QLatin1String("right")) {
        x = it->box.right();
    } else if (edge == QLatin1String("centre")) {
        // The whole heading line: from its first word to its last on that line.
        double right = it->box.right();
        for (const PdfWord &w : words)
            if (w.page == it->page && qAbs(w.box.top() - it->box.top()) < 1 && w.box.left() > it->box.left())
                right = std::max(right, w.box.right());
        x = (it->box.left() + right) / 2;
    }
    QVERIFY2(qAbs(x - pt(designX)) < 0.8,
             qPrintable(
                 QStringLiteral("%1 edge of \"%2\" at %3 pt, designed %4 pt").arg(edge, word).arg(x).arg(pt(designX))));
}

void TestReportPdf::detailLinesStepDown()
{
    WorkingTable table;
    ReportRows::fill(table, 57);
    const auto words = pdfWords(write(table, QStringLiteral("lines.pdf")));
    auto topOf = [&](const QString &code) {
        const auto it = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) { return w.text == code; });
        return it == words.end() ? std::pair(-1, -1.0) : std::pair(it->page, it->box.top());
    };
    const auto title = std::find_if(words.begin(), words.end(), [](const PdfWord &w) { return w.text == "Código"; });
    QVERIFY(title != words.end());
    const auto first = topOf(QStringLiteral("P00001"));
    const auto second = topOf(QStringLiteral("P00002"));
    const auto last = topOf(QStringLiteral("P00056"));
    const auto next = topOf(QStringLiteral("P00057"));
    QCOMPARE(first.first, 0);
    QCOMPARE(last.first, 0);
    QCOMPARE(next.first, 1); // the 57th row opens page 2, under the header
    QVERIFY(first.second > title->box.top());
    QCOMPARE(qRound((second.second - first.second) * 100), qRound(pt(12) * 100));
    QCOMPARE(qRound((last.second - first.second) * 100), qRound(pt(12 * 55) * 100));
    QCOMPARE(qRound(next.second * 100), qRound(first.second * 100));
}

QTEST_MAIN(TestReportPdf)
#include "tst_report_pdf.moc"
