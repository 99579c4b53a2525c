/*
 * Checks how report rows are divided into printed pages. One test takes the fixed report layout
 * and asks for the page count and the rows of one page, counted from zero; the other builds a
 * Pagination from its own page measurements. Qt Test runs each test once for every row its _data
 * slot adds.
 */
#include "pagination.h"

#include <QTest>

class TestPagination : public QObject
{
    Q_OBJECT
private slots:
    void reportPages_data();
    void reportPages();
    void geometry_data();
    void geometry();
};

using Range = Pagination::Range;
// Lets a Range be stored in a test data column and fetched back with QFETCH.
Q_DECLARE_METATYPE(Range)

// The report's page: detail bands from 98 px, 12 px each, above a 5 mm
// (18.9 px) bottom margin on a 794 px page: 56 rows a page.
void TestPagination::reportPages_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("page");
    QTest::addColumn<Range>("expected");
    QTest::newRow("empty: one page, no rows") << 0 << 1 << 0 << Range{0, 0};
    QTest::newRow("one row") << 1 << 1 << 0 << Range{0, 1};
    QTest::newRow("a full page") << 56 << 1 << 0 << Range{0, 56};
    QTest::newRow("one more row, second page") << 57 << 2 << 1 << Range{56, 1};
    QTest::newRow("two full pages") << 112 << 2 << 1 << Range{56, 56};
    QTest::newRow("many, last page") << 2000 * 56 + 3 << 2001 << 2000 << Range{112000, 3};
    // 10000 / 56 is 178.6, so 179 pages; page 100 starts after 100 * 56 = 5600 rows.
    QTest::newRow("many, middle page") << 10000 << 179 << 100 << Range{5600, 56};
    QTest::newRow("page past the end: last") << 57 << 2 << 5 << Range{56, 1};
}

void TestPagination::reportPages()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, page);
    QFETCH(Range, expected);
    const Pagination pagination = Pagination::forReport(rows);
    QCOMPARE(pagination.rowsPerPage(), 56);
    QCOMPARE(pagination.pageCount(), pages);
    const Range range = pagination.rows(page);
    QCOMPARE(range.first, expected.first);
    QCOMPARE(range.count, expected.count);
}

void TestPagination::geometry_data()
{
    QTest::addColumn<double>("pageHeight");
    QTest::addColumn<double>("bottomMargin");
    QTest::addColumn<double>("detailTop");
    QTest::addColumn<double>("detailHeight");
    QTest::addColumn<int>("rowsPerPage");
    QTest::newRow("band ends exactly on the margin") << 200.0 << 20.0 << 60.0 << 12.0 << 10;
    // (200 - 20.5 - 60) / 12 is 9.96, rounded down to 9: a band must fit whole.
    QTest::newRow("band would cross the margin") << 200.0 << 20.5 << 60.0 << 12.0 << 9;
    // The space left is 100 - 20 - 90 = -10 px, yet the count stays at 1.
    QTest::newRow("no room still prints a row a page") << 100.0 << 20.0 << 90.0 << 12.0 << 1;
}

void TestPagination::geometry()
{
    QFETCH(double, pageHeight);
    QFETCH(double, bottomMargin);
    QFETCH(double, detailTop);
    QFETCH(double, detailHeight);
    QFETCH(int, rowsPerPage);
    const Pagination pagination(100, {pageHeight, bottomMargin, detailTop, detailHeight});
    QCOMPARE(pagination.rowsPerPage(), rowsPerPage);
    // Division rounded up: 109 / 10 gives 10 pages, 108 / 9 gives 12.
    QCOMPARE(pagination.pageCount(), (100 + rowsPerPage - 1) / rowsPerPage);
}

QTEST_APPLESS_MAIN(TestPagination)
#include "tst_pagination.moc"
