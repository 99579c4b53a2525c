// The report against the EFD-Contribuições: item values, rates, one-sided
// items, M210/M610, M400/M800, the month summary and the findings it adds to
// the "Conferência". No database: rows are written into the working table.
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "report_headings.h"
#include "report_rows.h"
#include "working_table.h"

#include <QTest>

using namespace EfdReconciliation;
using Kind = Line::Kind;

class TestEfdReconciliation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreeingReportHasOnlyTheSummary();
    void valueDifference();
    void oneCentIsRounding();
    void monofasicoTaxedInTheRegister();
    void oneSidedItems();
    void contributionAndZeroRevenue();
    void purchases();
    void periodWarnings();
    void partOfAMonth_data();
    void partOfAMonth();
    void printedCentsRoundLikeTheReport_data();
    void printedCentsRoundLikeTheReport();

private:
    std::vector<Efd::File> m_files;
};

static ReportRows::Row row(const char *codigo, const char *cfop, double total, double pis, double cofins,
                           const char *mes = "03/2025")
{
    return {QString::fromUtf8(mes),
            QString::fromUtf8(codigo),
            QStringLiteral("Produto %1").arg(QString::fromUtf8(codigo)),
            QString::fromUtf8(cfop),
            QStringLiteral("22030000"),
            1,
            total,
            0,
            0,
            0,
            pis,
            total * pis / 100,
            cofins,
            total * cofins / 100};
}

// The rows that agree with tests/data/efd/vendas_2025_03.txt.
static void agreeing(WorkingTable &table)
{
    ReportRows::append(table, row("A1", "5102", 150, 1.65, 7.6));
    ReportRows::append(table, row("C3", "5102", 50, 0, 0));
    ReportRows::append(table, row("B2", "5405", 30, 0, 0));
}

static std::vector<Line> linesOf(const Result &result, Kind kind)
{
    std::vector<Line> out;
    for (const Line &line : result.lines)
        if (line.kind == kind)
            out.push_back(line);
    return out;
}

static ReportHeadings march2025(Movement movement = Movement::Sales)
{
    return {movement, QDate(2025, 3, 1), QDate(2025, 3, 31)};
}

void TestEfdReconciliation::initTestCase()
{
    m_files = EfdReader::readAll({QStringLiteral(PAVESSA_TEST_DIR "/data/efd/vendas_2025_03.txt")});
}

void TestEfdReconciliation::agreeingReportHasOnlyTheSummary()
{
    WorkingTable table;
    agreeing(table);
    const Result result = reconcile(table, march2025(), m_files);
    QCOMPARE(result.lines.size(), size_t(2));
    const Line &pis = result.lines[0];
    QCOMPARE(pis.kind, Kind::Summary);
    QCOMPARE(pis.mes, QStringLiteral("03/2025"));
    QCOMPARE(pis.campo, QStringLiteral("PIS"));
    QCOMPARE(pis.relatorio, Cents(248)); // 150 x 1,65 % = 2,475, printed 2,48
    QCOMPARE(pis.efd, Cents(248));
    QCOMPARE(result.lines[1].campo, QStringLiteral("Cofins"));
    QCOMPARE(result.lines[1].diferenca(), Cents(0));
    QVERIFY(result.findings.empty());
}

void TestEfdReconciliation::valueDifference()
{
    WorkingTable table;
    ReportRows::append(table, row("A1", "5102", 160, 1.65, 7.6));
    ReportRows::append(table, row("C3", "5102", 50, 0, 0));
    ReportRows::append(table, row("B2", "5405", 30, 0, 0));
    const Result result = reconcile(table, march2025(), m_files);
    const std::vector<Line> values = linesOf(result, Kind::Value);
    QCOMPARE(values.size(), size_t(3));
    QCOMPARE(values[0].codigo, QStringLiteral("A1"));
    QCOMPARE(values[0].cst, QStringLiteral("01"));
    QCOMPARE(values[0].campo, QStringLiteral("Total R$"));
    QCOMPARE(values[0].relatorio, Cents(16000));
    QCOMPARE(values[0].efd, Cents(15000));
    QCOMPARE(values[0].diferenca(), Cents(1000));
    QCOMPARE(values[0].where, QStringLiteral("vendas_2025_03.txt, linha 12"));
    QCOMPARE(values[1].campo, QStringLiteral("Valor PIS"));
    QCOMPARE(values[1].relatorio, Cents(264));
    QCOMPARE(values[2].campo, QStringLiteral("Valor Cofins"));
    QCOMPARE(values[2].relatorio, Cents(1216));
    // The base and the contribution of M210/M610 differ the same way.
    const std::vector<Line> apuracao = linesOf(result, Kind::Contribution);
    QCOMPARE(apuracao.size(), size_t(4));
    QCOMPARE(apuracao[0].campo, QStringLiteral("Base PIS (M210)"));
    QCOMPARE(apuracao[0].relatorio, Cents(16000));
    QCOMPARE(apuracao[0].efd, Cents(15000));
    QCOMPARE(apuracao[1].campo, QStringLiteral("PIS apurado (M210)"));
}

void TestEfdReconciliation::oneCentIsRounding()
{
    WorkingTable shiftedTable;
    ReportRows::append(shiftedTable, row("A1", "5102", 150.01, 1.65, 7.6));
    ReportRows::append(shiftedTable, row("C3", "5102", 50, 0, 0));
    ReportRows::append(shiftedTable, row("B2", "5405", 30, 0, 0));
    QVERIFY(linesOf(reconcile(shiftedTable, march2025(), m_files), Kind::Value).empty());
}

void TestEfdReconciliation::monofasicoTaxedInTheRegister()
{
    // The beer is filed with CST 04 at 0/0; the register taxes it at 1,65/7,6.
    WorkingTable table;
    ReportRows::append(table, row("A1", "5102", 150, 1.65, 7.6));
    ReportRows::append(table, row("C3", "5102", 50, 0, 0));
    ReportRows::append(table, row("B2", "5405", 30, 1.65, 7.6));
    const Result result = reconcile(table, march2025(), m_files);
    const std::vector<Line> rates = linesOf(result, Kind::Rates);
    QCOMPARE(rates.size(), size_t(2));
    QCOMPARE(rates[0].campo, QStringLiteral("Valor PIS"));
    QCOMPARE(rates[0].relatorio, Cents(50));
    QCOMPARE(rates[0].efd, Cents(0));
    QCOMPARE(rates[0].cst, QStringLiteral("04"));
    QCOMPARE(ratesText(rates[0].reportPis, rates[0].reportCofins), QStringLiteral("1,65/7,6"));
    QCOMPARE(ratesText(rates[0].filePis, rates[0].fileCofins), QStringLiteral("0/0"));
    QCOMPARE(result.findings.size(), size_t(1));
    const ReportReview::Finding &f = result.findings[0];
    QCOMPARE(f.rule, QStringLiteral("EFD"));
    QCOMPARE(f.codigo, QStringLiteral("B2"));
    QCOMPARE(f.mes.text(), QStringLiteral("03/2025"));
    QCOMPARE(f.detalhe,
             QStringLiteral("Na EFD com CST 04 (monofásico, revenda a alíquota zero), alíquotas 0/0; "
                            "o cadastro tributa 1,65/7,6"));
}

void TestEfdReconciliation::oneSidedItems()
{
    WorkingTable table;
    ReportRows::append(table, row("A1", "5102", 150, 1.65, 7.6));
    ReportRows::append(table, row("B2", "5405", 30, 0, 0));
    ReportRows::append(table, row("Z9", "5102", 12.5, 0, 0));
    const Result result = reconcile(table, march2025(), m_files);
    const std::vector<Line> reportOnly = linesOf(result, Kind::ReportOnly);
    QCOMPARE(reportOnly.size(), size_t(1));
    QCOMPARE(reportOnly[0].codigo, QStringLiteral("Z9"));
    QCOMPARE(reportOnly[0].relatorio, Cents(1250));
    QCOMPARE(reportOnly[0].efd, Cents(0));
    const std::vector<Line> fileOnly = linesOf(result, Kind::FileOnly);
    QCOMPARE(fileOnly.size(), size_t(1));
    QCOMPARE(fileOnly[0].codigo, QStringLiteral("C3"));
    QCOMPARE(fileOnly[0].descricao, QStringLiteral("ARROZ TIPO 1 5KG"));
    QCOMPARE(fileOnly[0].efd, Cents(5000));
    QCOMPARE(fileOnly[0].cst, QStringLiteral("06"));
}

void TestEfdReconciliation::contributionAndZeroRevenue()
{
    // C3 left out of the report: its CST 06 revenue is missing on the report's side.
    WorkingTable table;
    ReportRows::append(table, row("A1", "5102", 150, 1.65, 7.6));
    ReportRows::append(table, row("B2", "5405", 30, 0, 0));
    const Result result = reconcile(table, march2025(), m_files);
    const std::vector<Line> zero = linesOf(result, Kind::ZeroRevenue);
    QCOMPARE(zero.size(), size_t(2));
    QCOMPARE(zero[0].campo, QStringLiteral("Receita PIS (M400)"));
    QCOMPARE(zero[0].cst, QStringLiteral("06"));
    QCOMPARE(zero[0].relatorio, Cents(0));
    QCOMPARE(zero[0].efd, Cents(5000));
    QCOMPARE(zero[1].campo, QStringLiteral("Receita Cofins (M800)"));
    QVERIFY(linesOf(result, Kind::Contribution).empty());
}

void TestEfdReconciliation::purchases()
{
    WorkingTable table;
    ReportRows::append(table, row("A1", "1102", 200, 1.65, 7.6));
    const Result result = reconcile(table, march2025(Movement::Purchases), m_files);
    // Purchases compare with the entry items; M210/M610 book sales.
    QCOMPARE(result.lines.size(), size_t(2));
    QCOMPARE(result.lines[0].relatorio, Cents(330));
    QCOMPARE(result.lines[0].efd, Cents(330));
    QCOMPARE(result.lines[1].efd, Cents(1520));
}

void TestEfdReconciliation::periodWarnings()
{
    WorkingTable table;
    agreeing(table);
    ReportRows::append(table, row("A1", "5102", 10, 1.65, 7.6, "04/2025"));
    const Result result = reconcile(table, {Movement::Sales, QDate(2025, 3, 1), QDate(2025, 4, 30)}, m_files);
    const std::vector<Line> warnings = linesOf(result, Kind::Warning);
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings[0].detalhe,
             QStringLiteral("O relatório tem movimento em 04/2025 e nenhuma EFD informada cobre esse mês."));

    WorkingTable undated;
    agreeing(undated);
    ReportRows::append(undated, row("A1", "5102", 10, 1.65, 7.6, "")); // a null date gives an empty month
    const Result result2 = reconcile(undated, march2025(), m_files);
    QCOMPARE(linesOf(result2, Kind::Warning)[0].detalhe,
             QStringLiteral("1 linha(s) do relatório sem um mês mm/aaaa (Mês \"\") não foram comparadas."));
    QCOMPARE(linesOf(result2, Kind::Summary)[0].diferenca(), Cents(0));

    const Result outside = reconcile(table, {Movement::Sales, QDate(2025, 4, 1), QDate(2025, 4, 30)}, m_files);
    QCOMPARE(
        linesOf(outside, Kind::Warning)[0].detalhe,
        QStringLiteral("A EFD de 03/2025 (vendas_2025_03.txt) está fora do período do relatório e não foi comparada."));
}

void TestEfdReconciliation::partOfAMonth_data()
{
    QTest::addColumn<QDate>("from"); // null: the date left empty
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("warning"); // empty: March is compared
    const QString march = QStringLiteral("; o mês não foi comparado com a EFD (vendas_2025_03.txt).");
    QTest::newRow("the whole month") << QDate(2025, 3, 1) << QDate(2025, 3, 31) << "";
    QTest::newRow("whole, within a longer period") << QDate(2025, 2, 15) << QDate(2025, 4, 10) << "";
    QTest::newRow("from the 15th") << QDate(2025, 3, 15) << QDate(2025, 3, 31)
                                   << "O relatório cobre só 15/03/2025 a 31/03/2025 de 03/2025" + march;
    QTest::newRow("up to the 15th") << QDate(2025, 3, 1) << QDate(2025, 3, 15)
                                    << "O relatório cobre só 01/03/2025 a 15/03/2025 de 03/2025" + march;
    QTest::newRow("last month of a longer period")
        << QDate(2025, 1, 1) << QDate(2025, 3, 30) << "O relatório cobre só 01/03/2025 a 30/03/2025 de 03/2025" + march;
    QTest::newRow("no start date, up to the 15th")
        << QDate() << QDate(2025, 3, 15) << "O relatório cobre só 01/03/2025 a 15/03/2025 de 03/2025" + march;
}

// The file books March whole: a report of part of it is named, not compared
// line by line against the whole month.
void TestEfdReconciliation::partOfAMonth()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, warning);
    WorkingTable table; // A1 planted at 160 where the file has 150
    ReportRows::append(table, row("A1", "5102", 160, 1.65, 7.6));
    ReportRows::append(table, row("C3", "5102", 50, 0, 0));
    ReportRows::append(table, row("B2", "5405", 30, 0, 0));
    auto date = [](const QDate &d) { return d.isValid() ? PeriodDate(d) : PeriodDate(); };
    const Result result = reconcile(table, {Movement::Sales, date(from), date(to)}, m_files);
    if (warning.isEmpty()) {
        QVERIFY(linesOf(result, Kind::Warning).empty());
        QCOMPARE(linesOf(result, Kind::Summary).size(), size_t(2));
        QCOMPARE(linesOf(result, Kind::Value).size(), size_t(3));
        return;
    }
    QCOMPARE(result.lines.size(), size_t(1));
    QCOMPARE(result.lines[0].kind, Kind::Warning);
    QCOMPARE(result.lines[0].mes, QStringLiteral("03/2025"));
    QCOMPARE(result.lines[0].detalhe, warning);
    QVERIFY(result.findings.empty());
}

void TestEfdReconciliation::printedCentsRoundLikeTheReport_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("cents");
    QTest::newRow("2.675 prints 2,68") << 2.675 << qint64(268);
    QTest::newRow("1.005 prints 1,01") << 1.005 << qint64(101);
    QTest::newRow("2.4749") << 2.4749 << qint64(247);
    QTest::newRow("negative half") << -0.125 << qint64(-13);
    QTest::newRow("large") << 12345678.905 << qint64(1234567891);
}

void TestEfdReconciliation::printedCentsRoundLikeTheReport()
{
    QFETCH(double, value);
    QFETCH(qint64, cents);
    QCOMPARE(printedCents(value), cents);
}

QTEST_GUILESS_MAIN(TestEfdReconciliation)
#include "tst_efd_reconciliation.moc"
