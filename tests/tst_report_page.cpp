#include "report_rows.h"

#include "page_fonts.h"
#include "report_headings.h"
#include "report_page.h"
#include "working_table.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// A page painted into an image, as the preview paints it, checked on pixels.
class TestReportPage : public QObject
{
    Q_OBJECT
private slots:
    void pixels_data();
    void pixels();
    void fontsStayPutWhileTheCacheGrows();
};

void TestReportPage::pixels_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("design size") << 1.0;
    QTest::newRow("twice the size") << 2.0;
}

void TestReportPage::pixels()
{
    QFETCH(double, scale);
    WorkingTable table;
    // Forty wide letters overflow the 242-pixel description box; NCM is left
    // empty so that nothing else is painted right of the box.
    ReportRows::append(table,
                       {"03/2011", "00123", QString(40, QLatin1Char('W')), "5102", "", 1, 2, 3, 4, 5, 6, 7, 8, 9});
    const PreparedReport report(table, {Movement::Sales, QDate(2011, 3, 1), QDate(2011, 3, 31)},
                                QDateTime(QDate(2024, 5, 6), QTime(14, 3, 9)));
    QImage image(QSize(1123, 794) * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, 0, report, scale);
    painter.end();

    // Design pixel (x, y) of the page, sampled at the centre of its device pixels.
    auto at = [&](double x, double y) { return QColor(image.pixel(int((x + 0.5) * scale), int((y + 0.5) * scale))); };
    auto isDark = [](const QColor &c) { return c.lightness() < 128; };

    // The grey block: page pixels 20..1101 by 28..80, outline included.
    QCOMPARE(at(30, 31), QColor(234, 234, 234));
    QCOMPARE(at(1090, 75), QColor(234, 234, 234));
    QCOMPARE(at(20, 50), QColor(Qt::black));   // left outline
    QCOMPARE(at(1101, 50), QColor(Qt::black)); // right outline
    QCOMPARE(at(600, 28), QColor(Qt::black));  // top outline
    QCOMPARE(at(19, 50), QColor(Qt::white));   // nothing outside
    QCOMPARE(at(600, 80), QColor(Qt::black));  // bottom outline
    QCOMPARE(at(600, 81), QColor(Qt::white));

    // Labels are transparent: no white inside the title's box (490..635, 33..47).
    int white = 0, dark = 0;
    for (int y = 33; y < 47; ++y)
        for (int x = 490; x < 635; ++x) {
            const QColor c = at(x, y);
            white += c == QColor(Qt::white);
            dark += isDark(c);
        }
    QCOMPARE(white, 0);
    QVERIFY(dark > 50); // and the title is there

    // The description is painted up to its box edge (page x 474) and clipped there.
    const int firstLine = 97, lastLine = 108;
    int inside = 0, beyond = 0;
    for (int y = firstLine; y <= lastLine; ++y) {
        for (int x = 460; x < 474; ++x)
            inside += isDark(at(x, y));
        for (int x = 474; x < 560; ++x)
            beyond += at(x, y) != QColor(Qt::white);
    }
    QVERIFY(inside > 10);
    QCOMPARE(beyond, 0);
}

// The painter compares the font it last set by address: an entry that moved
// as the cache grew would leave a text in the previous text's font.
void TestReportPage::fontsStayPutWhileTheCacheGrows()
{
    WorkingTable table;
    ReportRows::fill(table, 30);
    const PreparedReport report(table, {Movement::Sales, QDate(2011, 1, 1), QDate(2011, 12, 31)},
                                QDateTime(QDate(2024, 5, 6), QTime(14, 3, 9)));
    auto paint = [&] {
        QImage image(QSize(1123, 794), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintPage(painter, 0, report, 1.0);
        return image;
    };
    const QImage before = paint();
    const ReportTemplate::FontStyle detail = ReportTemplate::detailTexts().front().font;
    const PageFonts::Entry *entry = &report.fonts().of(detail);
    for (int size = 5; size < 45; ++size)
        report.fonts().of({"Arial", size, size % 2 == 0});
    QCOMPARE(&report.fonts().of(detail), entry);
    QCOMPARE(entry->font.pixelSize(), detail.pixelSize);
    QCOMPARE(paint(), before);
    // The review option prepares the same report again, with the same fonts.
    QCOMPARE(&report.withReview(ReviewMode::On).fonts(), &report.fonts());
}

QTEST_MAIN(TestReportPage)
#include "tst_report_page.moc"
