// Display formats, the working table's order and key rules, and the pure
// derivations of the fold (month text, CFOP).
#include "display_format.h"
#include "report_run.h"
#include "working_table.h"

#include <QTest>

class TestWorkingTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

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
        QTest::newRow("half rounds up") << 2.675 << money << "2,68";
        QTest::newRow("half of a cent") << 0.005 << money << "0,01";
        QTest::newRow("carry into thousands") << 999.999 << money << "1.000,00";
        QTest::newRow("negative") << -1234.5 << money << "-1.234,50";
        QTest::newRow("negative rounding to zero") << -0.001 << money << "0,00";
        QTest::newRow("tiny quantity") << 0.0004 << qty << "0,000";
        QTest::newRow("large quantity") << 1500000.0 << qty << "1.500.000,000";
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
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("QUANTIDADE") << int(WorkingTable::QUANTIDADE) << 12.5 << "12,500";
        QTest::newRow("TOTAL") << int(WorkingTable::TOTAL) << 0.5 << "0,50";
        QTest::newRow("ALIQ_PIS") << int(WorkingTable::ALIQ_PIS) << 1.65 << "1,65";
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
        WorkingTable table;
        const int row = table.append();
        QCOMPARE(table.displayText(row, WorkingTable::Field(field)), QString()); // null shows nothing
        table.setNumber(row, WorkingTable::Field(field), value);
        QCOMPARE(table.displayText(row, WorkingTable::Field(field)), expected);
    }

    void emptyTable()
    {
        WorkingTable table;
        QCOMPARE(table.find(QStringLiteral("03/2011"), QStringLiteral("1"), QStringLiteral("5102")), -1);
        QCOMPARE(table.append(), 0);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 0.0);
    }

    void rowOrderFollowsFirstOccurrence()
    {
        WorkingTable table;
        auto add = [&table](const char *code, double total) {
            const int row = table.append();
            table.setText(row, WorkingTable::MES, QStringLiteral("03/2011"));
            table.setText(row, WorkingTable::CODIGO, QString::fromLatin1(code));
            table.setText(row, WorkingTable::CFOP, QStringLiteral("5102"));
            table.setNumber(row, WorkingTable::TOTAL, total);
        };
        add("K1", 1);
        add("K2", 2);
        const int k1 = table.find(QStringLiteral("03/2011"), QStringLiteral("K1"), QStringLiteral("5102"));
        QCOMPARE(k1, 0);
        table.addNumber(k1, WorkingTable::TOTAL, 10);
        add("K3", 3);
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.text(0, WorkingTable::CODIGO), QStringLiteral("K1"));
        QCOMPARE(table.text(1, WorkingTable::CODIGO), QStringLiteral("K2"));
        QCOMPARE(table.text(2, WorkingTable::CODIGO), QStringLiteral("K3"));
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 11.0);
        QCOMPARE(table.find(QStringLiteral("03/2011"), QStringLiteral("k1"), QStringLiteral("5102")), -1);
        table.clear();
        QCOMPARE(table.rowCount(), 0);
        QCOMPARE(table.find(QStringLiteral("03/2011"), QStringLiteral("K1"), QStringLiteral("5102")), -1);
    }

    void textsCutToFieldSize()
    {
        WorkingTable table;
        const int row = table.append();
        table.setText(row, WorkingTable::DESCRICAO, QString(60, QLatin1Char('x')));
        table.setText(row, WorkingTable::MES, QStringLiteral("03/20111"));
        const QString longCode = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"); // 25 characters
        table.setText(row, WorkingTable::CODIGO, longCode);
        table.setText(row, WorkingTable::CFOP, QStringLiteral("5102"));
        QCOMPARE(table.text(row, WorkingTable::DESCRICAO).size(), 40);
        QCOMPARE(table.text(row, WorkingTable::MES), QStringLiteral("03/2011"));
        QCOMPARE(table.text(row, WorkingTable::CODIGO), longCode.left(20));
        // The key is compared as stored, so the long code finds its row again.
        QCOMPARE(table.find(QStringLiteral("03/20111"), longCode, QStringLiteral("5102")), row);
    }

    void emptyKeyRowsStayFindable()
    {
        // A row whose key is all empty must not be lost when the next row is filled in.
        WorkingTable table;
        const int first = table.append();
        table.setText(first, WorkingTable::MES, QString());
        table.setText(first, WorkingTable::CODIGO, QString());
        table.setText(first, WorkingTable::CFOP, QString());
        const int second = table.append();
        table.setText(second, WorkingTable::MES, QStringLiteral("01/2012"));
        table.setText(second, WorkingTable::CODIGO, QStringLiteral("9"));
        table.setText(second, WorkingTable::CFOP, QStringLiteral("5102"));
        QCOMPARE(table.find(QString(), QString(), QString()), first);
        QCOMPARE(table.find(QStringLiteral("01/2012"), QStringLiteral("9"), QStringLiteral("5102")), second);
    }

    void reportCfop_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("tributo");
        QTest::addColumn<QString>("expected");
        const QString st = QStringLiteral("Subst. Tributária");
        QTest::newRow("dots removed") << "5.102" << "" << "5102";
        QTest::newRow("all dots removed") << "5.1.0.2" << "" << "5102";
        QTest::newRow("six digits cut") << "510299" << "" << "5102";
        QTest::newRow("override in state") << "5.102" << st << "5403";
        QTest::newRow("override interstate") << "6.108" << st << "6405";
        QTest::newRow("no override for purchases") << "1.102" << st << "1102";
        QTest::newRow("case differs") << "5.102" << "SUBST. TRIBUTÁRIA" << "5102";
        QTest::newRow("no accent") << "5.102" << "Subst. Tributaria" << "5102";
        QTest::newRow("other tax") << "6.102" << "Tributado" << "6102";
        QTest::newRow("empty") << "" << st << "";
    }
    void reportCfop()
    {
        QFETCH(QString, source);
        QFETCH(QString, tributo);
        QFETCH(QString, expected);
        QCOMPARE(ReportRun::reportCfop(source, tributo), expected);
    }

    void monthText_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date") << "15/03/2011" << "03/2011";
        QTest::newRow("null") << "" << "";
    }
    void monthText()
    {
        QFETCH(QString, date);
        QFETCH(QString, expected);
        QCOMPARE(ReportRun::monthText(date), expected);
    }
};

QTEST_GUILESS_MAIN(TestWorkingTable)
#include "tst_working_table.moc"
