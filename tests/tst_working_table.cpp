// Display formats, the working table's order and key rules, the report's
// order of lines, and the pure derivations of the fold (month, CFOP).
#include "display_format.h"
#include "month.h"
#include "report_fold.h"
#include "report_order.h"
#include "working_table.h"

#include <QTest>

#include <cmath>

namespace {

// The day is arbitrary: as a key part the date shows only as "03/2011", and month() checks that a
// date and the first of its month give equal months.
Month march2011() { return Month::of(QDate(2011, 3, 15)); }

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus "_data" fills a table
// first, and the test then runs once per table row, with QFETCH picking the value by column name.
// A column's name and type must therefore match the QFETCH that reads it.
class TestWorkingTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the first test. The expected texts use a comma for decimals and a
    // dot for thousands, so a fixed default locale keeps them independent of the machine's
    // settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    // The pattern sets a fixed number of decimals, three for quantities and two for money, while
    // the separators come from the locale: 1234.5 with two decimals gives "1.234,50".
    void formatFloat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        const QString qty = QStringLiteral("###,##0.000");
        const QString money = QStringLiteral("###,##0.00");
        QTest::newRow("quantity") << 12.5 << qty << "12,500";
        QTest::newRow("half") << 0.5 << money << "0,50";
        QTest::newRow("zero") << 0.0 << money << "0,00";
        QTest::newRow("thousands") << 1234.5 << money << "1.234,50";
        QTest::newRow("millions") << 1234567891.239 << money << "1.234.567.891,24";
        QTest::newRow("exact thousand") << 1000.0 << money << "1.000,00";
        // The nearest double to 2.675 lies slightly below it, so rounding the exact binary value
        // would give 2,67. The formatter has to round the decimal number a person would read.
        QTest::newRow("half rounds up") << 2.675 << money << "2,68";
        QTest::newRow("half of a cent") << 0.005 << money << "0,01";
        // Rounding must come before grouping: 999.999 becomes 1000.00, and only then is there a
        // thousands digit that needs its dot.
        QTest::newRow("carry into thousands") << 999.999 << money << "1.000,00";
        QTest::newRow("negative") << -1234.5 << money << "-1.234,50";
        // The sign has to be decided after rounding, or this would print as "-0,00".
        QTest::newRow("negative rounding to zero") << -0.001 << money << "0,00";
        QTest::newRow("tiny quantity") << 0.0004 << qty << "0,000";
        QTest::newRow("large quantity") << 1500000.0 << qty << "1.500.000,000";
        // The double sum is slightly more than 0.3; the surplus must not reach the printed
        // decimals.
        QTest::newRow("sum drift") << 0.1 + 0.2 << money << "0,30";
    }
    void formatFloat()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::formatFloat(value, pattern), expected);
    }

    void displayText_data()
    {
        // The field travels through the data table as a plain int and is cast back to
        // WorkingTable::Field in displayText(), so the enum needs no metatype declaration.
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("QUANTIDADE") << int(WorkingTable::QUANTIDADE) << 12.5 << "12,500";
        QTest::newRow("TOTAL") << int(WorkingTable::TOTAL) << 0.5 << "0,50";
        QTest::newRow("ALIQ_PIS") << int(WorkingTable::ALIQ_PIS) << 1.65 << "1,65";
        // Rates show only the decimals they need and no thousands dots: 7.6 stays "7,6", 18 prints
        // as "18" and 1234.5 as "1234,5". Amounts keep their fixed decimals, so 0.5 in TOTAL is
        // "0,50".
        QTest::newRow("ALIQ_COFINS") << int(WorkingTable::ALIQ_COFINS) << 7.6 << "7,6";
        QTest::newRow("ALIQ_ICMS whole") << int(WorkingTable::ALIQ_ICMS) << 18.0 << "18";
        QTest::newRow("rate without grouping") << int(WorkingTable::ALIQ_ICMS) << 1234.5 << "1234,5";
        QTest::newRow("VALOR_COFINS") << int(WorkingTable::VALOR_COFINS) << 76543.21 << "76.543,21";
    }
    void displayText()
    {
        QFETCH(int, field);
        QFETCH(double, value);
        QFETCH(QString, expected);
        WorkingTable::Row row;
        // The same value goes into every numeric field set here, so one row serves whichever field
        // the data row names.
        row.quantidade = row.total = row.aliqIcms = row.baseIcms = row.valorIcms = row.aliqPis = row.valorPis =
            row.aliqCofins = row.valorCofins = value;
        WorkingTable table;
        table.append(row);
        QCOMPARE(table.displayText(0, WorkingTable::Field(field)), expected);
        // Formatting is for display only; number() still returns the stored value, not one read
        // back from the text.
        QCOMPARE(table.number(0, WorkingTable::Field(field)), value);
    }

    void emptyTable()
    {
        WorkingTable table;
        QCOMPARE(table.rowCount(), 0);
        // Starts as false so that the check below proves findOrAppend() set it.
        bool appended = false;
        const WorkingTable::Row &row =
            table.findOrAppend(march2011(), QStringLiteral("1"), QStringLiteral("5102"), appended);
        QVERIFY(appended);
        QCOMPARE(table.rowCount(), 1);
        // Comparing addresses shows that the returned reference is the stored row itself, not a
        // copy. Callers rely on this when they add amounts through it.
        QCOMPARE(&row, &table.row(0));
        // A new row holds its key; its amounts start at 0.
        QCOMPARE(table.text(0, WorkingTable::CODIGO), QStringLiteral("1"));
        QCOMPARE(table.text(0, WorkingTable::DESCRICAO), QString());
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 0.0);
    }

    void rowOrderFollowsFirstOccurrence()
    {
        WorkingTable table;
        // Adds to the total through the returned reference, as an accumulating caller would, and
        // reports whether the key was new.
        auto add = [&table](const char *code, double total) {
            bool appended = false;
            table.findOrAppend(march2011(), QString::fromLatin1(code), QStringLiteral("5102"), appended).total += total;
            return appended;
        };
        QVERIFY(add("K1", 1));
        QVERIFY(add("K2", 2));
        // K1 comes back after K2 was added. It must join its old row, giving 1 + 10 = 11, and must
        // not move to the end.
        QVERIFY(!add("K1", 10));
        QVERIFY(add("K3", 3));
        QVERIFY(add("k1", 5)); // keys are compared with their case
        QCOMPARE(table.rowCount(), 4);
        QCOMPARE(table.text(0, WorkingTable::CODIGO), QStringLiteral("K1"));
        QCOMPARE(table.text(1, WorkingTable::CODIGO), QStringLiteral("K2"));
        QCOMPARE(table.text(2, WorkingTable::CODIGO), QStringLiteral("K3"));
        QCOMPARE(table.text(3, WorkingTable::CODIGO), QStringLiteral("k1"));
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 11.0);
        table.clear();
        QCOMPARE(table.rowCount(), 0);
        // After clear() the key must count as new again. If the lookup kept old keys, this call
        // would report a found row, and the total could not restart at 1.
        QVERIFY(add("K1", 1));
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 1.0);
    }

    void textsCutToFieldSize()
    {
        WorkingTable table;
        const QString longCode = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"); // 25 characters
        bool appended = false;
        table.findOrAppend(march2011(), longCode, QStringLiteral("5102"), appended);
        QCOMPARE(table.text(0, WorkingTable::MES), QStringLiteral("03/2011"));
        QCOMPARE(table.text(0, WorkingTable::CODIGO), longCode.left(20));
        // The key is compared as stored, so the long code finds its row again.
        table.findOrAppend(march2011(), longCode, QStringLiteral("5102"), appended);
        QVERIFY(!appended);
        // The stored code is the first 20 characters, so the short form matches the row made from
        // the long one. It follows that codes differing only after the 20th character share a row.
        table.findOrAppend(march2011(), longCode.left(20), QStringLiteral("5102"), appended);
        QVERIFY(!appended);
        QCOMPARE(table.rowCount(), 1);

        // A whole row is cut as well.
        WorkingTable::Row row;
        row.descricao = QString(60, QLatin1Char('x'));
        row.ncm = QString(25, QLatin1Char('9'));
        // Eleven characters, one more than the field holds. The cut counts dots too, so the result
        // ends in one: "5.102.000."
        row.cfop = QStringLiteral("5.102.000.1");
        table.append(row);
        QCOMPARE(table.text(1, WorkingTable::DESCRICAO).size(), 40);
        QCOMPARE(table.text(1, WorkingTable::NCM).size(), 20);
        QCOMPARE(table.text(1, WorkingTable::CFOP), QStringLiteral("5.102.000."));
        QCOMPARE(WorkingTable::fitted(WorkingTable::DESCRICAO, QString(60, QLatin1Char('y'))).size(), 40);
    }

    void emptyKeyRowsStayFindable()
    {
        // A row whose key is all empty is a row like any other.
        WorkingTable table;
        bool appended = false;
        const Month january2012 = Month::of(QDate(2012, 1, 31));
        // An empty month, code and CFOP form a valid key, and the first use creates a row for it.
        table.findOrAppend(Month(), QString(), QString(), appended);
        QVERIFY(appended);
        table.findOrAppend(january2012, QStringLiteral("9"), QStringLiteral("5102"), appended);
        QVERIFY(appended);
        // The flag is still true from the previous call, so the check after this one proves that a
        // successful lookup resets it to false.
        QCOMPARE(&table.findOrAppend(Month(), QString(), QString(), appended), &table.row(0));
        QVERIFY(!appended);
        QCOMPARE(&table.findOrAppend(january2012, QStringLiteral("9"), QStringLiteral("5102"), appended),
                 &table.row(1));
        QVERIFY(!appended);
    }

    void appendedRowsKeepTheEarliestKey()
    {
        // Rows appended whole may repeat a key (output tests build tables so);
        // the fold then adds to the earliest of them.
        WorkingTable table;
        WorkingTable::Row row;
        row.mes = Month::of(QDate(2024, 1, 1));
        row.codigo = QStringLiteral("V");
        row.cfop = QStringLiteral("5102");
        row.total = 1;
        table.append(row);
        // The same Row object is changed and appended again. The first stored row must keep its
        // total of 1, which the sum of 11 below depends on.
        row.total = 2;
        table.append(row);
        bool appended = false;
        // Both rows match this key. The 10 goes to the first, making 1 + 10 = 11, and the second
        // keeps its 2.
        table.findOrAppend(row.mes, row.codigo, row.cfop, appended).total += 10;
        QVERIFY(!appended);
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 11.0);
        QCOMPARE(table.number(1, WorkingTable::TOTAL), 2.0);
    }

    void reportCfop_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("tributo");
        QTest::addColumn<QString>("expected");
        const QString st = QStringLiteral("Subst. Tributária");
        // Dots go before the cut to four characters. In the other order "5.102" would be cut to
        // "5.10" and end up as "510".
        QTest::newRow("dots removed") << "5.102"
                                      << ""
                                      << "5102";
        QTest::newRow("all dots removed") << "5.1.0.2"
                                          << ""
                                          << "5102";
        QTest::newRow("six digits cut") << "510299"
                                        << ""
                                        << "5102";
        // With this exact tax text, a code starting with 5 becomes 5403 and one starting with 6
        // becomes 6405. A code starting with 1 only loses its dots.
        QTest::newRow("override in state") << "5.102" << st << "5403";
        QTest::newRow("override interstate") << "6.108" << st << "6405";
        QTest::newRow("no override for purchases") << "1.102" << st << "1102";
        // The tax text is matched by exact case and accents, so this row and the next get no
        // override.
        QTest::newRow("case differs") << "5.102"
                                      << "SUBST. TRIBUTÁRIA"
                                      << "5102";
        QTest::newRow("no accent") << "5.102"
                                   << "Subst. Tributaria"
                                   << "5102";
        QTest::newRow("other tax") << "6.102"
                                   << "Tributado"
                                   << "6102";
        // An empty code stays empty even with the tax text that triggers the override, since there
        // is no first digit to choose by.
        QTest::newRow("empty") << "" << st << "";
    }
    void reportCfop()
    {
        QFETCH(QString, source);
        QFETCH(QString, tributo);
        QFETCH(QString, expected);
        QCOMPARE(ReportFold::reportCfop(source, tributo), expected);
    }

    void month_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << QDate(2011, 3, 15) << "03/2011";
        QTest::newRow("first day") << QDate(2025, 1, 1) << "01/2025";
        QTest::newRow("last day") << QDate(2025, 12, 31) << "12/2025";
        QTest::newRow("null") << QDate() << "";
    }
    void month()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        const Month month = Month::of(date);
        QCOMPARE(month.text(), text);
        QCOMPARE(month.isEmpty(), !date.isValid());
        // The text must lead back to the same month, including the empty one: a null date gives
        // "", and "" gives an empty Month.
        QCOMPARE(Month::fromText(text), month);
        // Every day of a month is that month.
        if (date.isValid())
            QCOMPARE(Month::of(QDate(date.year(), date.month(), 1)), month);
    }

    void monthsInCalendarOrder()
    {
        const Month empty, dec2024 = Month::fromText(QStringLiteral("12/2024")),
                           jan2025 = Month::fromText(QStringLiteral("01/2025")),
                           feb2025 = Month::fromText(QStringLiteral("02/2025"));
        // The year counts before the month. Compared as text, "01/2025" would come before
        // "12/2024". The empty month precedes them all.
        QVERIFY(empty < dec2024 && dec2024 < jan2025 && jan2025 < feb2025);
        // Text that is not a valid two-digit month and a year gives the empty month: 13 is out of
        // range, and "3/2025" lacks its leading zero.
        QVERIFY(Month::fromText(QStringLiteral("13/2025")).isEmpty());
        QVERIFY(Month::fromText(QStringLiteral("3/2025")).isEmpty());
    }

    void reportOrder_data()
    {
        // Rows as "name|code|month|cfop", in the order the fold made them.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");
        // By raw character codes the accented capitals would come after "Zinco". QString reads
        // these narrow literals as UTF-8, so this source has to stay saved in that encoding.
        QTest::newRow("accents with their base letter")
            << QStringList{"Zinco|1|01/2025|5102", "Óleo de soja|2|01/2025|5102", "Água mineral|3|01/2025|5102",
                           "Álcool 70%|4|01/2025|5102", "Banana|5|01/2025|5102"}
            << QStringList{"Água mineral|3|01/2025|5102", "Álcool 70%|4|01/2025|5102", "Banana|5|01/2025|5102",
                           "Óleo de soja|2|01/2025|5102", "Zinco|1|01/2025|5102"};
        // Comparing raw codes would put "BANANA PRATA" ahead of "Bala", because capitals have
        // lower codes than small letters.
        QTest::newRow("case does not separate")
            << QStringList{"banana|1|01/2025|5102", "Bala|2|01/2025|5102", "BANANA PRATA|3|01/2025|5102"}
            << QStringList{"Bala|2|01/2025|5102", "banana|1|01/2025|5102", "BANANA PRATA|3|01/2025|5102"};
        // The three names are equal without accents, so the plain "Maca" comes first although its
        // code is the highest. The two equal names are then ordered by code, 1 before 2.
        QTest::newRow("accents break ties, then code")
            << QStringList{"Maçã|2|01/2025|5102", "Maca|3|01/2025|5102", "Maçã|1|01/2025|5102"}
            << QStringList{"Maca|3|01/2025|5102", "Maçã|1|01/2025|5102", "Maçã|2|01/2025|5102"};
        QTest::newRow("digits before letters, on every system")
            << QStringList{"Café Torrado Café do Coreto|1|01/2025|5102", "Café Torrado 4 Rincões|2|01/2025|5102",
                           "Ovos Capoeirinha dúzia|3|01/2025|5102", "Ovos Capoeirinha 30 unid|4|01/2025|5102"}
            << QStringList{"Café Torrado 4 Rincões|2|01/2025|5102", "Café Torrado Café do Coreto|1|01/2025|5102",
                           "Ovos Capoeirinha 30 unid|4|01/2025|5102", "Ovos Capoeirinha dúzia|3|01/2025|5102"};
        // The first difference is the fourth character, where a space precedes the hyphen. Between
        // the two names with a space, the digit precedes the letter.
        QTest::newRow("space, then punctuation, then digits")
            << QStringList{"Sal 1kg|1|01/2025|5102", "Sal-grosso|2|01/2025|5102", "Sal grosso|3|01/2025|5102"}
            << QStringList{"Sal 1kg|1|01/2025|5102", "Sal grosso|3|01/2025|5102", "Sal-grosso|2|01/2025|5102"};
        QTest::newRow("same name, by code") << QStringList{"Sal|B|01/2025|5102", "Sal|A|01/2025|5102"}
                                            << QStringList{"Sal|A|01/2025|5102", "Sal|B|01/2025|5102"};
        // Name and code are equal throughout, so the month decides, and CFOP only separates the
        // two rows of 01/2025.
        QTest::newRow("months in calendar order, empty first, then CFOP")
            << QStringList{"Sal|1|05/2025|5102", "Sal|1|12/2024|5102", "Sal|1|01/2025|5405", "Sal|1||5102",
                           "Sal|1|01/2025|5102"}
            << QStringList{"Sal|1||5102", "Sal|1|12/2024|5102", "Sal|1|01/2025|5102", "Sal|1|01/2025|5405",
                           "Sal|1|05/2025|5102"};
    }
    void reportOrder()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        WorkingTable table;
        for (const QString &text : rows) {
            // split() keeps empty parts by default, so "Sal|1||5102" still gives four cells, and
            // its empty month cell becomes an empty Month.
            const QStringList cells = text.split(QLatin1Char('|'));
            bool appended = false;
            // Month, code and CFOP form the key. The description is filled in afterwards and takes
            // no part in the lookup, though it is the first thing the sort compares.
            WorkingTable::Row &row = table.findOrAppend(Month::fromText(cells[2]), cells[1], cells[3], appended);
            row.descricao = cells[0];
            row.total = 1;
        }
        ReportOrder::sort(table);
        QStringList got;
        for (int r = 0; r < table.rowCount(); ++r)
            got << QStringList{table.text(r, WorkingTable::DESCRICAO), table.text(r, WorkingTable::CODIGO),
                               table.text(r, WorkingTable::MES), table.text(r, WorkingTable::CFOP)}
                       .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
        // The fold still finds each row by its key after the order changed.
        for (int r = 0; r < table.rowCount(); ++r) {
            // Preset to true, so the check below passes only if findOrAppend() writes false.
            // Sorting moves rows, so a lookup still holding the old positions would return the
            // wrong row here.
            bool appended = true;
            const WorkingTable::Row &row = table.row(r);
            QCOMPARE(&table.findOrAppend(row.mes, row.codigo, row.cfop, appended), &table.row(r));
            QVERIFY(!appended);
        }
    }

    void roundedAsPrinted_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("half up") << 2.675 << 2 << 2.68;
        // Halves move away from zero on both sides. Rounding them upwards would give -2.67 here.
        QTest::newRow("half away from zero") << -2.675 << 2 << -2.68;
        // Rounding must happen in one step. Going through three decimals first would give 9358.515
        // and then 9358.52.
        QTest::newRow("below half") << 9358.514999 << 2 << 9358.51;
        QTest::newRow("sum noise") << 9358.509999999998 << 2 << 9358.51;
        QTest::newRow("quantity") << 12.3455 << 3 << 12.346;
        QTest::newRow("no negative zero") << -0.001 << 2 << 0.0;
        QTest::newRow("large") << 1234567890123.455 << 2 << 1234567890123.46;
    }
    void roundedAsPrinted()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        const double rounded = DisplayFormat::rounded(value, decimals);
        QCOMPARE(rounded, expected);
        // -0.0 and 0.0 compare as equal, so the comparison above cannot tell them apart; the sign
        // bit has to be checked by itself.
        QVERIFY(!std::signbit(rounded) || rounded < 0);
        // Only 3 selects the quantity pattern; other counts use two decimals. A data row with
        // another count would need its own pattern here.
        const QString pattern = decimals == 3 ? QStringLiteral("###,##0.000") : QStringLiteral("###,##0.00");
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        // A rounded value must print just like the original, so the formatter's own rounding may
        // not shift it again. Comparing texts is also stricter than QCOMPARE on doubles, which
        // allows a small relative difference that grows with the value.
        QCOMPARE(DisplayFormat::formatFloat(rounded, pattern, br), DisplayFormat::formatFloat(value, pattern, br));
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestWorkingTable)
#include "tst_working_table.moc"
