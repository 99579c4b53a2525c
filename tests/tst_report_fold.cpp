// The fold alone, with no database: source rows and a tax lookup in, the
// working table's lines out, as the report shows them.
#include "report_fold.h"
#include "working_table.h"

#include <QHash>
#include <QTest>

#include <cmath>

namespace {

// "yyyy-mm-dd|CODIGO|NOME|CFOP|QUANTIDADE|TOTAL", an empty date for none;
// the other amounts follow from the total as a sale at 18 % ICMS would.
SourceRow sourceRow(const QString &line)
{
    const QStringList cells = line.split(QLatin1Char('|'));
    SourceRow row;
    row.date = QDate::fromString(cells[0], Qt::ISODate);
    row.codigo = cells[1];
    row.nome = cells[2];
    row.cfop = cells[3];
    row.ncm = QStringLiteral("2106.90.90");
    row.quantidade = cells[4].toDouble();
    row.total = cells[5].toDouble();
    row.aliqIcms = 18;
    row.baseIcms = row.total;
    row.valorIcms = row.total * 0.18;
    row.aliqPis = 1.65;
    row.valorPis = row.total * 1.65 / 100;
    row.aliqCofins = 7.6;
    row.valorCofins = row.total * 7.6 / 100;
    return row;
}

// Each line as "MES|CODIGO|DESCRICAO|CFOP|QUANTIDADE|TOTAL|VALOR_PIS".
QStringList lines(const WorkingTable &table)
{
    using W = WorkingTable;
    QStringList out;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (const W::Field field : {W::MES, W::CODIGO, W::DESCRICAO, W::CFOP, W::QUANTIDADE, W::TOTAL, W::VALOR_PIS})
            cells << table.displayText(r, field);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestReportFold : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void fold_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("taxes"); // "CODIGO=TRIBUTO"
        QTest::addColumn<QStringList>("expected");
        const QString st = QStringLiteral("P1=Subst. Tributária");

        QTest::newRow("no rows") << QStringList() << QStringList() << QStringList();
        QTest::newRow("same key folded") << QStringList{"2011-03-05|P1|Arroz|5.102|2|10",
                                                        "2011-03-20|P1|Arroz|5102|3|30"}
                                         << QStringList() << QStringList{"03/2011|P1|Arroz|5102|5,000|40,00|0,66"};
        QTest::newRow("first row gives the name")
            << QStringList{"2011-03-05|P1|Arroz tipo 1|5102|1|10", "2011-03-06|P1|Arroz|5102|1|10"} << QStringList()
            << QStringList{"03/2011|P1|Arroz tipo 1|5102|2,000|20,00|0,33"};
        QTest::newRow("months apart") << QStringList{"2011-04-01|P1|Arroz|5102|1|10", "2011-03-31|P1|Arroz|5102|1|20",
                                                     "2011-04-30|P1|Arroz|5102|1|5"}
                                      << QStringList()
                                      << QStringList{"03/2011|P1|Arroz|5102|1,000|20,00|0,33",
                                                     "04/2011|P1|Arroz|5102|2,000|15,00|0,25"};
        QTest::newRow("no date: an empty month")
            << QStringList{"|P1|Arroz|5102|1|10", "|P1|Arroz|5102|1|10", "2011-01-02|P1|Arroz|5102|1|1"}
            << QStringList() << QStringList{"|P1|Arroz|5102|2,000|20,00|0,33", "01/2011|P1|Arroz|5102|1,000|1,00|0,02"};
        QTest::newRow("substitution tax maps the CFOP")
            << QStringList{"2011-03-05|P1|Arroz|5.102|1|10", "2011-03-05|P1|Arroz|6.108|1|20",
                           "2011-03-05|P1|Arroz|1.102|1|30", "2011-03-05|P2|Feijão|5.102|1|40"}
            << QStringList{st, "P2=Tributado"}
            << QStringList{"03/2011|P1|Arroz|1102|1,000|30,00|0,50", "03/2011|P1|Arroz|5403|1,000|10,00|0,17",
                           "03/2011|P1|Arroz|6405|1,000|20,00|0,33", "03/2011|P2|Feijão|5102|1,000|40,00|0,66"};
        QTest::newRow("two CFOPs mapped to one")
            << QStringList{"2011-03-05|P1|Arroz|5.102|1|10", "2011-03-05|P1|Arroz|5.405|1|20"} << QStringList{st}
            << QStringList{"03/2011|P1|Arroz|5403|2,000|30,00|0,50"};
        QTest::newRow("product missing from the tax table")
            << QStringList{"2011-03-05|P9|Sal|5.102.01|1|10"} << QStringList{st}
            << QStringList{"03/2011|P9|Sal|5102|1,000|10,00|0,17"};
        QTest::newRow("amounts summed exactly in cents")
            << QStringList{"2011-03-05|P1|Arroz|5102|0.1|0.1", "2011-03-06|P1|Arroz|5102|0.2|0.2",
                           "2011-03-07|P1|Arroz|5102|0.0005|0.005", "2011-03-08|P1|Arroz|5102|0|0.005"}
            << QStringList() << QStringList{"03/2011|P1|Arroz|5102|0,301|0,31|0,01"};
        QTest::newRow("lines in the report's order")
            << QStringList{"2011-03-05|P2|Óleo|5102|1|1", "2011-03-05|P1|Açúcar|5102|1|1",
                           "2011-03-05|P3|azeite|5102|1|1"}
            << QStringList()
            << QStringList{"03/2011|P1|Açúcar|5102|1,000|1,00|0,02", "03/2011|P3|azeite|5102|1,000|1,00|0,02",
                           "03/2011|P2|Óleo|5102|1,000|1,00|0,02"};
    }
    void fold()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, taxes);
        QFETCH(QStringList, expected);
        std::vector<SourceRow> source;
        for (const QString &line : rows)
            source.push_back(sourceRow(line));
        QHash<QString, QString> tributos;
        for (const QString &tax : taxes)
            tributos.insert(tax.section(QLatin1Char('='), 0, 0), tax.section(QLatin1Char('='), 1));
        const WorkingTable table = ::fold(source, [&](const QString &codigo) { return tributos.value(codigo); });
        QCOMPARE(lines(table), expected);
        // Every amount is held as the cents (or thousandths) it prints, so
        // totals add what the lines show.
        for (int r = 0; r < table.rowCount(); ++r) {
            for (const WorkingTable::Field field : {WorkingTable::TOTAL, WorkingTable::VALOR_PIS}) {
                const double value = table.number(r, field);
                QCOMPARE(std::round(value * 100) / 100, value);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestReportFold)
#include "tst_report_fold.moc"
