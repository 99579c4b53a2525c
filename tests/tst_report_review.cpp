// The review computations over a working table: the monofásico lookup, the
// summary by month, CFOP and rates, and the rate checks.
#include "fixture_db.h"
#include "report_rows.h"

#include "calendar_date.h"
#include "display_format.h"
#include "host_database.h"
#include "monofasico_table.h"
#include "progress_sink.h"
#include "rate_pair_table.h"
#include "report_error.h"
#include "report_headings.h"
#include "report_review.h"
#include "report_run.h"
#include "selection.h"
#include "working_table.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <tuple>

using namespace ReportReview;

class TestReportReview : public QObject
{
    Q_OBJECT
private slots:
    void monofasico_data();
    void monofasico();
    void zeroRate_data();
    void zeroRate();
    void lawTableRows();
    void malformedTable_data();
    void malformedTable();
    void ratePairs_data();
    void ratePairs();
    void malformedRatePairs_data();
    void malformedRatePairs();
    void summaryOrderAndLines();
    void summarySumsOnGeneratedData();
    void grandTotalEqualsColumnSums();
    void reviewOfFixtureRun();
    void checks_data();
    void checks();
    void checkDetails();
    void regimeCountsInLocaleDigits();
};

// A row with the fields the checks and the summary read.
static ReportRows::Row row(const char *mes, const char *codigo, const char *cfop, const char *ncm, double aliqPis,
                           double aliqCofins, double total = 100, double valorIcms = 18)
{
    return {QString::fromUtf8(mes),
            QString::fromUtf8(codigo),
            QStringLiteral("Produto %1").arg(QString::fromUtf8(codigo)),
            QString::fromUtf8(cfop),
            QString::fromUtf8(ncm),
            1,
            total,
            18,
            total,
            valorIcms,
            aliqPis,
            total * aliqPis / 100,
            aliqCofins,
            total * aliqCofins / 100};
}

void TestReportReview::monofasico_data()
{
    QTest::addColumn<QString>("ncm");
    QTest::addColumn<QString>("mes");
    QTest::addColumn<QString>("group"); // empty: not monofásico

    const QString pharma = QStringLiteral("Farmacêuticos"), hygiene = QStringLiteral("Perfumaria e higiene pessoal");
    QTest::newRow("30.04 medicine") << "30049099"
                                    << "01/2024" << pharma;
    QTest::newRow("dots are ignored") << "3004.90.99"
                                      << "01/2024" << pharma;
    QTest::newRow("30.04 exception 3004.90.46") << "3004.90.46"
                                                << "01/2024"
                                                << "";
    QTest::newRow("30.03 exception 3003.90.56") << "30039056"
                                                << "01/2024"
                                                << "";
    QTest::newRow("30.03 other") << "30039099"
                                 << "01/2024" << pharma;
    QTest::newRow("30.01") << "30019010"
                           << "01/2024" << pharma;
    QTest::newRow("item 3002.10.1 before the 2017 NCM") << "30021019"
                                                        << "12/2016" << pharma;
    QTest::newRow("item 3002.10.1 left the NCM in 2017") << "30021019"
                                                         << "01/2017"
                                                         << "";
    QTest::newRow("3002.12 took its place") << "30021229"
                                            << "01/2024" << pharma;
    QTest::newRow("vaccine 3002.20.1 until 03/2022") << "30022010"
                                                     << "03/2022" << pharma;
    QTest::newRow("vaccine 3002.41 from 04/2022") << "30024110"
                                                  << "04/2022" << pharma;
    QTest::newRow("3002.10.9 not listed") << "30021090"
                                          << "01/2024"
                                          << "";
    QTest::newRow("code 3002.90.20") << "30029020"
                                     << "01/2024" << pharma;
    QTest::newRow("code 3002.90.10 not listed") << "30029010"
                                                << "01/2024"
                                                << "";
    QTest::newRow("item 3006.30.2") << "30063029"
                                    << "01/2024" << pharma;
    QTest::newRow("3006.60.00") << "30066000"
                                << "01/2024" << pharma;
    QTest::newRow("33.03 perfume") << "33030010"
                                   << "01/2024" << hygiene;
    QTest::newRow("33.05 shampoo") << "33051000"
                                   << "01/2024" << hygiene;
    QTest::newRow("33.06 toothpaste is rate zero, not listed") << "33061000"
                                                               << "01/2024"
                                                               << "";
    QTest::newRow("33.07 deodorant") << "33072010"
                                     << "01/2024" << hygiene;
    QTest::newRow("soap 3401.11.90") << "34011190"
                                     << "01/2024" << hygiene;
    QTest::newRow("soap 3401.11.10 not listed") << "34011110"
                                                << "01/2024"
                                                << "";
    QTest::newRow("toothbrush 9603.21.00") << "96032100"
                                           << "01/2024" << hygiene;
    const QString vehicles = QStringLiteral("Máquinas e veículos"), beverages = QStringLiteral("Bebidas frias");
    QTest::newRow("beer 22.03") << "22030000"
                                << "01/2024" << beverages;
    QTest::newRow("beer before Lei 13.097 took effect") << "22030000"
                                                        << "04/2015"
                                                        << "";
    QTest::newRow("soft drink 22.02") << "22021000"
                                      << "01/2024" << beverages;
    QTest::newRow("2202.90.00 until 2016") << "22029000"
                                           << "12/2016" << beverages;
    QTest::newRow("2202.99.00 since 2017") << "22029900"
                                           << "01/2017" << beverages;
    QTest::newRow("mineral water 22.01") << "22011000"
                                         << "01/2024" << beverages;
    QTest::newRow("2106.90.10 (its Ex 02)") << "21069010"
                                            << "01/2024" << beverages;
    QTest::newRow("2106.90.90 not listed") << "21069090"
                                           << "01/2024"
                                           << "";
    QTest::newRow("spirits 22.08 not listed") << "22084000"
                                              << "01/2024"
                                              << "";
    QTest::newRow("car 87.03") << "87032310"
                               << "01/2024" << vehicles;
    QTest::newRow("tractor 87.01") << "87019100"
                                   << "01/2024" << vehicles;
    QTest::newRow("harvester 84.33") << "84335100"
                                     << "01/2024" << vehicles;
    QTest::newRow("trailer 8716.20.00") << "87162000"
                                        << "01/2024" << vehicles;
    QTest::newRow("other trailer 8716.39 not listed") << "87163900"
                                                      << "01/2024"
                                                      << "";
    QTest::newRow("vehicles before Lei 12.973 wording") << "87032310"
                                                        << "12/2014"
                                                        << "";
    const QString parts = QStringLiteral("Autopeças"), tyres = QStringLiteral("Pneus e câmaras de ar"),
                  fuels = QStringLiteral("Combustíveis");
    QTest::newRow("tyre 40.11") << "40111000"
                                << "01/2024" << tyres;
    QTest::newRow("inner tube 40.13") << "40131000"
                                      << "01/2024" << tyres;
    QTest::newRow("retreaded tyre 40.12 not listed") << "40121100"
                                                     << "01/2024"
                                                     << "";
    QTest::newRow("brake pads 68.13 (Annex I)") << "68132000"
                                                << "01/2024" << parts;
    QTest::newRow("car parts 87.08 (Annex I)") << "87082999"
                                               << "01/2024" << parts;
    QTest::newRow("spark plugs 85.11 (Annex I)") << "85111000"
                                                 << "01/2024" << parts;
    QTest::newRow("rubber hoses 40.09 (Annex II)") << "40093100"
                                                   << "01/2024" << parts;
    QTest::newRow("harvester parts 8433.90.90: parts, not the machine") << "84339090"
                                                                        << "01/2024" << parts;
    QTest::newRow("chassis 87.06 stays with the vehicles") << "87060010"
                                                           << "01/2024" << vehicles;
    QTest::newRow("gasoline") << "2710.12.59"
                              << "01/2024" << fuels;
    QTest::newRow("diesel") << "27101921"
                            << "01/2024" << fuels;
    QTest::newRow("LPG") << "27111910"
                         << "01/2024" << fuels;
    QTest::newRow("alcohol 70 % 2207.10.90 not listed") << "22071090"
                                                        << "01/2024"
                                                        << "";
    QTest::newRow("coffee is rate zero, not monofásico") << "09012100"
                                                         << "01/2024"
                                                         << "";
    QTest::newRow("first month in force") << "30049099"
                                          << "07/2013" << pharma;
    QTest::newRow("before the wording in force") << "30049099"
                                                 << "06/2013"
                                                 << "";
    QTest::newRow("short code is no prefix match") << "300"
                                                   << "01/2024"
                                                   << "";
    QTest::newRow("empty NCM") << ""
                               << "01/2024"
                               << "";
}

void TestReportReview::monofasico()
{
    QFETCH(QString, ncm);
    QFETCH(QString, mes);
    QFETCH(QString, group);
    const MonofasicoTable::Entry *entry = MonofasicoTable::builtIn().find(ncm, Month::fromText(mes));
    QCOMPARE(entry ? entry->group : QString(), group);
    if (!entry)
        return;
    // Each group's law naming the product and the provision that zeroes its resale.
    const std::map<QString, std::pair<QString, QString>> laws{
        {QStringLiteral("Farmacêuticos"), {"Lei 10.147/2000 art. 1º I a", "Lei 10.147/2000 art. 2º"}},
        {QStringLiteral("Perfumaria e higiene pessoal"), {"Lei 10.147/2000 art. 1º I b", "Lei 10.147/2000 art. 2º"}},
        {QStringLiteral("Máquinas e veículos"), {"Lei 10.485/2002 art. 1º", "Lei 10.485/2002 art. 3º § 2º II"}},
        {QStringLiteral("Autopeças"), {"Lei 10.485/2002 art. 3º, Anexo ", "Lei 10.485/2002 art. 3º § 2º I"}},
        {QStringLiteral("Pneus e câmaras de ar"),
         {"Lei 10.485/2002 art. 5º", "Lei 10.485/2002 art. 5º parágrafo único"}},
        {QStringLiteral("Bebidas frias"), {"Lei 13.097/2015 art. 14 ", "Lei 13.097/2015 art. 28"}},
        {QStringLiteral("Combustíveis"), {"Lei 9.718/1998 art. 4º", "conferir"}},
    };
    const auto &[law, resale] = laws.at(group);
    QVERIFY2(entry->law.startsWith(law), qPrintable(entry->law));
    QVERIFY2(entry->resale.startsWith(resale), qPrintable(entry->resale));
}

void TestReportReview::zeroRate_data()
{
    QTest::addColumn<QString>("ncm");
    QTest::addColumn<QString>("mes");
    QTest::addColumn<QString>("law"); // empty: not on the zero-rate list

    QTest::newRow("roasted coffee 09.01") << "0901.21.00"
                                          << "01/2024"
                                          << "Lei 10.925/2004 art. 1º XXI";
    QTest::newRow("instant coffee 2101.1") << "21011110"
                                           << "01/2024"
                                           << "Lei 10.925/2004 art. 1º XXI";
    QTest::newRow("sugar 1701.99.00") << "17019900"
                                      << "01/2024"
                                      << "Lei 10.925/2004 art. 1º XXII";
    QTest::newRow("soybean oil 15.07") << "15079011"
                                       << "01/2024"
                                       << "Lei 10.925/2004 art. 1º XXIII";
    QTest::newRow("olive oil 15.09") << "15092000"
                                     << "01/2024"
                                     << "Lei 10.925/2004 art. 1º XXIII";
    QTest::newRow("butter 0405.10.00") << "04051000"
                                       << "01/2024"
                                       << "Lei 10.925/2004 art. 1º XXIV";
    QTest::newRow("margarine 1517.10.00") << "15171000"
                                          << "01/2024"
                                          << "Lei 10.925/2004 art. 1º XXV";
    QTest::newRow("toothpaste 33.06") << "33061000"
                                      << "01/2024"
                                      << "Lei 10.925/2004 art. 1º XXVII";
    QTest::newRow("toilet paper 4818.10.00") << "48181000"
                                             << "01/2024"
                                             << "Lei 10.925/2004 art. 1º XXVIII";
    QTest::newRow("beef 02.01") << "02013000"
                                << "01/2024"
                                << "Lei 10.925/2004 art. 1º XIX a";
    QTest::newRow("fish 03.02") << "03021100"
                                << "01/2024"
                                << "Lei 10.925/2004 art. 1º XX a";
    QTest::newRow("fish 0302.90.00 excepted") << "03029000"
                                              << "01/2024"
                                              << "";
    QTest::newRow("rice 1006.30") << "10063021"
                                  << "01/2024"
                                  << "Lei 10.925/2004 art. 1º V";
    QTest::newRow("rice from any month: start not checked") << "10063021"
                                                            << "01/2005"
                                                            << "Lei 10.925/2004 art. 1º V";
    QTest::newRow("coffee before Lei 12.839") << "09012100"
                                              << "06/2013"
                                              << "";
    QTest::newRow("medicine is monofásico, not rate zero") << "30049099"
                                                           << "01/2024"
                                                           << "";
    QTest::newRow("margarine's neighbour 1517.90 not listed") << "15179010"
                                                              << "01/2024"
                                                              << "";
}

void TestReportReview::zeroRate()
{
    QFETCH(QString, ncm);
    QFETCH(QString, mes);
    QFETCH(QString, law);
    const MonofasicoTable::Entry *entry =
        MonofasicoTable::builtIn().find(ncm, Month::fromText(mes), MonofasicoTable::Kind::AliquotaZero);
    QCOMPARE(entry ? entry->law : QString(), law);
    if (entry) {
        QCOMPARE(entry->group, QStringLiteral("Alíquota zero — cesta básica"));
        QCOMPARE(entry->resale, law); // rate zero on every sale, resale included
    }
}

// Every row of the law tables carries its source, and an NCM has one group:
// a code entered twice must not say two things.
void TestReportReview::lawTableRows()
{
    const std::vector<MonofasicoTable::Entry> &entries = MonofasicoTable::builtIn().entries();
    QVERIFY(entries.size() > 100);
    for (const MonofasicoTable::Entry &e : entries) {
        QVERIFY2(e.law.startsWith(QLatin1String("Lei ")), qPrintable(e.prefix));
        QVERIFY2(!e.resale.isEmpty() && !e.startFrom.isEmpty() && !e.group.isEmpty(), qPrintable(e.prefix));
    }
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j) {
            const MonofasicoTable::Entry &a = entries[i], &b = entries[j];
            const bool nested = a.prefix.startsWith(b.prefix) || b.prefix.startsWith(a.prefix);
            const QString pair = a.prefix + QLatin1Char('/') + b.prefix;
            if (a.prefix == b.prefix)
                QVERIFY2(a.group == b.group, qPrintable(pair));
            // No code is both monofásico and rate zero.
            if (nested)
                QVERIFY2(a.kind == b.kind, qPrintable(pair));
        }
    for (const RatePairTable::Entry &pair : RatePairTable::builtIn().entries())
        QVERIFY2(pair.law.startsWith(QLatin1String("Lei ")), qPrintable(pair.description));
}

void TestReportReview::malformedTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("missing column") << QByteArray("3004;;G;monofásico;Lei;Lei;;07/2013;;x");
    QTest::newRow("prefix with dots") << QByteArray("30.04;;G;monofásico;Lei;Lei;;07/2013;;x;conferido");
    QTest::newRow("exception outside the prefix")
        << QByteArray("3004;30039056;G;monofásico;Lei;Lei;;07/2013;;x;conferido");
    QTest::newRow("bad month") << QByteArray("3004;;G;monofásico;Lei;Lei;;2013-07;;x;conferido");
    QTest::newRow("end before start") << QByteArray("3004;;G;monofásico;Lei;Lei;;07/2013;06/2013;x;conferido");
    QTest::newRow("unknown kind") << QByteArray("3004;;G;isento;Lei;Lei;;07/2013;;x;conferido");
    QTest::newRow("no law") << QByteArray("3004;;G;monofásico;;Lei;;07/2013;;x;conferido");
    QTest::newRow("no resale provision") << QByteArray("3004;;G;monofásico;Lei;;;07/2013;;x;conferido");
    QTest::newRow("no group") << QByteArray("3004;;;monofásico;Lei;Lei;;07/2013;;x;conferido");
    QTest::newRow("no start source") << QByteArray("3004;;G;monofásico;Lei;Lei;;07/2013;;;conferido");
    QTest::newRow("unknown source") << QByteArray("3004;;G;monofásico;Lei;Lei;;07/2013;;x;internet");
}

void TestReportReview::malformedTable()
{
    QFETCH(QByteArray, line);
    const QByteArray header =
        "# comment\nprefixo;excecoes;grupo;tipo;lei;revenda;observacao;desde;ate;vigencia;fonte\n";
    QVERIFY_THROWS_EXCEPTION(ReportError, MonofasicoTable::parse(header + line + '\n'));
    // The same header with a well-formed line parses: the failure is the line's.
    const MonofasicoTable table =
        MonofasicoTable::parse(header + "3004;30049046;G;monofásico;Lei;Lei;;;;conferir;conferir\n");
    QCOMPARE(table.entries().size(), size_t(1));
    QVERIFY(table.entries().front().fromMonth.isEmpty());
    QVERIFY(!table.entries().front().checked);
}

void TestReportReview::ratePairs_data()
{
    QTest::addColumn<double>("pis");
    QTest::addColumn<double>("cofins");
    QTest::addColumn<QString>("law"); // empty: not in the table
    QTest::addColumn<bool>("reseller");
    QTest::newRow("não cumulativo") << 1.65 << 7.6 << "Lei 10.637/2002, Lei 10.833/2003" << true;
    QTest::newRow("four decimals") << 1.6500000001 << 7.6 << "Lei 10.637/2002, Lei 10.833/2003" << true;
    QTest::newRow("cold beverages") << 2.32 << 10.68 << "Lei 13.097/2015 art. 25" << false;
    QTest::newRow("machines and vehicles") << 2.0 << 9.6 << "Lei 10.485/2002 art. 1º (red. Lei 12.973/2014)" << false;
    QTest::newRow("auto parts: art. 3º, inciso II") << 2.3 << 10.8 << "Lei 10.485/2002 art. 3º II" << false;
    QTest::newRow("tyres") << 2.0 << 9.5 << "Lei 10.485/2002 art. 5º" << false;
    QTest::newRow("1,86/8,54: no source, not in the table") << 1.86 << 8.54 << "" << false;
    QTest::newRow("unknown") << 1.0 << 4.6 << "" << false;
}

void TestReportReview::ratePairs()
{
    QFETCH(double, pis);
    QFETCH(double, cofins);
    QFETCH(QString, law);
    QFETCH(bool, reseller);
    const RatePairTable::Entry *entry = RatePairTable::builtIn().find(pis, cofins);
    QCOMPARE(entry ? entry->law : QString(), law);
    QCOMPARE(entry && entry->reseller, reseller);
}

void TestReportReview::malformedRatePairs_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("missing column") << QByteArray("1,65;7,6;revenda;Lei;x;");
    QTest::newRow("point decimal") << QByteArray("1.65;7,6;revenda;Lei;x;;conferido");
    QTest::newRow("unknown user") << QByteArray("1,65;7,6;varejo;Lei;x;;conferido");
    QTest::newRow("pair twice") << QByteArray("0;0;revenda;Lei;x;;conferido\n0;0;revenda;Lei;y;;conferido");
    QTest::newRow("unknown regime") << QByteArray("1,65;7,6;revenda;Lei;x;lucro real;conferido");
    QTest::newRow("manufacturer's regime") << QByteArray("2,1;9,9;fabricante;Lei;x;cumulativo;conferido");
    QTest::newRow("regime twice") << QByteArray(
        "0,65;3;revenda;Lei;x;cumulativo;conferido\n0,66;3;revenda;Lei;y;cumulativo;conferido");
    QTest::newRow("no law") << QByteArray("2,3;10,8;fabricante;;autopeças;;conferido");
    QTest::newRow("unknown source") << QByteArray("2,3;10,8;fabricante;Lei;autopeças;;talvez");
}

void TestReportReview::malformedRatePairs()
{
    QFETCH(QByteArray, line);
    const QByteArray header = "# comment\npis;cofins;quem;lei;descricao;regime;fonte\n";
    QVERIFY_THROWS_EXCEPTION(ReportError, RatePairTable::parse(header + line + '\n'));
    QCOMPARE(RatePairTable::parse(header + "2,3;10,8;fabricante;Lei;autopeças;;conferido\n").entries().size(),
             size_t(1));
}

void TestReportReview::summaryOrderAndLines()
{
    WorkingTable table;
    // Keys in the order they first occurred; the summary sorts them.
    ReportRows::append(table, row("01/2011", "B", "6102", "22021000", 1.65, 7.6, 50, 5));
    ReportRows::append(table, row("12/2010", "A", "5102", "22021000", 1.65, 7.6, 100, 18));
    ReportRows::append(table, row("01/2011", "A", "5102", "22021000", 1.65, 7.6, 200, 36));
    ReportRows::append(table, row("01/2011", "C", "5102", "22021000", 0, 0, 10, 1));
    ReportRows::append(table, row("01/2011", "D", "5102", "22021000", 1.65, 7.6, 300, 54));

    const std::vector<SummaryLine> lines = summary(table);
    QStringList got;
    for (const SummaryLine &l : lines)
        got << QStringLiteral("%1 %2 %3/%4 %5")
                   .arg(l.mes.text(), l.cfop)
                   .arg(l.aliqPis)
                   .arg(l.aliqCofins)
                   .arg(l.amounts.total);
    const QStringList expected{
        "12/2010 5102 1.65/7.6 100",
        "12/2010  0/0 100", // month total
        "01/2011 5102 0/0 10",
        "01/2011 5102 1.65/7.6 500",
        "01/2011 6102 1.65/7.6 50",
        "01/2011  0/0 560", // month total
        "  0/0 660",        // grand total
    };
    QCOMPARE(got, expected);
    QCOMPARE(int(lines[0].kind), int(SummaryLine::Kind::Rates));
    QCOMPARE(int(lines[1].kind), int(SummaryLine::Kind::MonthTotal));
    QCOMPARE(int(lines.back().kind), int(SummaryLine::Kind::GrandTotal));

    // Base without the ICMS and what it gives at the line's rates.
    const Amounts &a = lines[3].amounts; // 01/2011 5102 1,65/7,6: rows A and D
    QCOMPARE(a.valorIcms, 90.0);
    QCOMPARE(a.baseSemIcms, 410.0);
    QCOMPARE(a.pisSemIcms, 6.77); // 6,765 rounded once, where the line is made
    QCOMPARE(a.cofinsSemIcms, 31.16);
    QCOMPARE(lines[5].amounts.pisSemIcms, lines[2].amounts.pisSemIcms + a.pisSemIcms + lines[4].amounts.pisSemIcms);
}

void TestReportReview::summarySumsOnGeneratedData()
{
    QRandomGenerator random(12);
    WorkingTable table;
    const char *cfops[] = {"5102", "5405", "6102", "1102"};
    const double pairs[][2] = {{0, 0}, {0.65, 3}, {1.65, 7.6}, {2.1, 9.9}};
    using Key = std::tuple<QString, QString, double, double>;
    std::map<Key, double> expectedTotal, expectedPis, expectedIcms;
    for (int n = 0; n < 3000; ++n) {
        const QString mes =
            QStringLiteral("%1/%2").arg(random.bounded(1, 13), 2, 10, QLatin1Char('0')).arg(random.bounded(2020, 2023));
        const QString codigo = QStringLiteral("P%1").arg(n);
        const QString cfop = QString::fromLatin1(cfops[random.bounded(4)]);
        const auto &pair = pairs[random.bounded(4)];
        const double total = random.bounded(100000) / 100.0;
        // Amounts rounded to the centavo, as the run leaves them.
        const double icms = DisplayFormat::rounded(total * random.bounded(0, 19) / 100, 2);
        const double pis = DisplayFormat::rounded(total * pair[0] / 100, 2);
        ReportRows::append(table,
                           {mes, codigo, codigo, cfop, "22021000", 1, total, 18, total, icms, pair[0], pis, pair[1],
                            DisplayFormat::rounded(total * pair[1] / 100, 2)});
        const Key key{mes, cfop, pair[0], pair[1]};
        expectedTotal[key] += total;
        expectedPis[key] += pis;
        expectedIcms[key] += icms;
    }
    std::map<Key, double> gotTotal, gotPis, gotIcms;
    double monthSum = 0, grand = 0, lineSum = 0;
    for (const SummaryLine &l : summary(table)) {
        if (l.kind == SummaryLine::Kind::Rates) {
            const Key key{l.mes.text(), l.cfop, l.aliqPis, l.aliqCofins};
            QVERIFY2(!gotTotal.count(key), "one line per month, CFOP and rate pair");
            gotTotal[key] = l.amounts.total;
            gotPis[key] = l.amounts.valorPis;
            gotIcms[key] = l.amounts.valorIcms;
            lineSum += l.amounts.total;
        } else if (l.kind == SummaryLine::Kind::MonthTotal) {
            monthSum += l.amounts.total;
        } else {
            grand = l.amounts.total;
        }
    }
    QCOMPARE(gotTotal.size(), expectedTotal.size());
    for (const auto &[key, total] : expectedTotal) {
        QVERIFY(qFuzzyCompare(gotTotal[key], total));
        QVERIFY(qFuzzyCompare(1 + gotPis[key], 1 + expectedPis[key]));
        QVERIFY(qFuzzyCompare(1 + gotIcms[key], 1 + expectedIcms[key]));
    }
    QVERIFY(qFuzzyCompare(monthSum, lineSum));
    QVERIFY(qFuzzyCompare(grand, lineSum));
    QVERIFY(qFuzzyCompare(grand, grandTotal(table).amounts.total));
}

// The printed total of each column is the sum of the printed lines above it,
// to the centavo, as an accountant adds them by hand.
void TestReportReview::grandTotalEqualsColumnSums()
{
    WorkingTable table;
    ReportRows::fill(table, 250);
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    auto centavos = [&](const QString &printed) {
        QString digits = printed;
        digits.remove(br.groupSeparator()).remove(br.decimalPoint());
        return digits.toLongLong();
    };
    const GrandTotal t = grandTotal(table);
    const std::pair<WorkingTable::Field, double> columns[] = {{WorkingTable::TOTAL, t.amounts.total},
                                                              {WorkingTable::BASE_ICMS, t.amounts.baseIcms},
                                                              {WorkingTable::VALOR_ICMS, t.amounts.valorIcms},
                                                              {WorkingTable::VALOR_PIS, t.amounts.valorPis},
                                                              {WorkingTable::VALOR_COFINS, t.amounts.valorCofins}};
    for (const auto &[field, total] : columns) {
        qint64 sum = 0;
        for (int r = 0; r < table.rowCount(); ++r)
            sum += centavos(table.displayText(r, field, br));
        QCOMPARE(centavos(DisplayFormat::formatFloat(total, WorkingTable::displayFormat(field), br)), sum);
        QCOMPARE(total, DisplayFormat::rounded(total, 2)); // holds no more than it prints
    }
    QCOMPARE(grandTotal(WorkingTable()).amounts.total, 0.0);
}

// A report run on a fixture host database, reviewed: the summary sums are the
// table's sums, and the planted faults are found.
void TestReportReview::reviewOfFixtureRun()
{
    FixtureDatabase f;
    f.addProduct(QStringLiteral("001"), QStringLiteral("Dipirona 500mg"), QStringLiteral("3004.90.99")); // 1,65/7,6
    f.addProduct(QStringLiteral("002"), QStringLiteral("Café Torrado 500g"), QStringLiteral("0901.21.00"), 0.65, 3);
    f.addProduct(QStringLiteral("003"), QStringLiteral("Xampu 300ml"), QStringLiteral("3305.10.00"), 0, 0);
    f.addSale(QStringLiteral("2024-01-15"), QStringLiteral("5.102"), QStringLiteral("001"), 2, 40.0);
    f.addSale(QStringLiteral("2024-01-20"), QStringLiteral("6.102"), QStringLiteral("001"), 1, 21.5);
    f.addSale(QStringLiteral("2024-01-21"), QStringLiteral("5.102"), QStringLiteral("002"), 3, 30.0);
    f.addSale(QStringLiteral("2024-02-02"), QStringLiteral("5.102"), QStringLiteral("003"), 5, 55.0);
    f.addSale(QStringLiteral("2024-02-03"), QStringLiteral("5.102"), QStringLiteral("001"), 1, 19.9);
    f.release();
    HostDatabase db;
    ReportRun run(db);
    NullProgressSink sink;
    QCOMPARE(run.execute(FixedSelection(QDate(2024, 1, 1), QDate(2024, 2, 29), Movement::Sales,
                                        QStringLiteral("01/01/2024"), QStringLiteral("29/02/2024")),
                         sink),
             ReportRun::Outcome::Completed);
    const WorkingTable &table = run.table();
    QCOMPARE(table.rowCount(), 5);

    const std::vector<SummaryLine> lines = summary(table);
    QCOMPARE(int(lines.size()), 3 + 1 + 2 + 1 + 1); // Jan: 3 lines + total; Feb: 2 lines + total; grand total
    const SummaryLine &grand = lines.back();
    QCOMPARE(int(grand.kind), int(SummaryLine::Kind::GrandTotal));
    double total = 0, icms = 0, pis = 0, cofins = 0;
    for (int r = 0; r < table.rowCount(); ++r) {
        total += table.number(r, WorkingTable::TOTAL);
        icms += table.number(r, WorkingTable::VALOR_ICMS);
        pis += table.number(r, WorkingTable::VALOR_PIS);
        cofins += table.number(r, WorkingTable::VALOR_COFINS);
    }
    QCOMPARE(grand.amounts.total, total);
    QCOMPARE(grand.amounts.valorIcms, icms);
    QVERIFY(qFuzzyCompare(grand.amounts.valorPis, pis));
    QVERIFY(qFuzzyCompare(grand.amounts.valorCofins, cofins));
    QCOMPARE(grand.amounts.baseSemIcms, total - icms);

    QStringList got;
    for (const Finding &finding : ReportReview::checks(table, MonofasicoTable::builtIn()))
        got << QStringLiteral("%1 %2 %3 %4").arg(finding.rule, finding.mes.text(), finding.codigo, finding.cfop);
    // The medicine resold with rates in each month and CFOP; both regimes in one report.
    QCOMPARE(got,
             QStringList({"MONO 01/2024 001 5102", "MONO 01/2024 001 6102", "MONO 02/2024 001 5102", "REGIME   "}));
}

using Rows = std::vector<ReportRows::Row>;
Q_DECLARE_METATYPE(Rows)

void TestReportReview::checks_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("findings"); // "RULE mes codigo"

    QTest::newRow("reseller pairs pass") << Rows{row("01/2024", "A", "5102", "19059090", 0, 0),
                                                 row("01/2024", "B", "5102", "19059090", 1.65, 7.6)}
                                         << QStringList{};
    QTest::newRow("rate noise is the same pair")
        << Rows{row("01/2024", "A", "5102", "19059090", 1.6500000001, 7.6)} << QStringList{};
    QTest::newRow("ALIQ: mixed pair") << Rows{row("01/2024", "A", "5102", "19059090", 1.65, 3)}
                                      << QStringList{"ALIQ 01/2024 A"};
    QTest::newRow("ALIQ: manufacturer pair, one per row") << Rows{row("02/2024", "A", "5102", "19059090", 2.32, 10.68),
                                                                  row("01/2024", "A", "5102", "19059090", 2.32, 10.68)}
                                                          << QStringList{"ALIQ 01/2024 A", "ALIQ 02/2024 A"};
    QTest::newRow("MONO: medicine resold with rates")
        << Rows{row("01/2024", "M", "5102", "3004.90.99", 1.65, 7.6)} << QStringList{"MONO 01/2024 M"};
    QTest::newRow("MONO: credit on a medicine bought")
        << Rows{row("01/2024", "M", "1102", "30049099", 1.65, 7.6)} << QStringList{"MONO 01/2024 M"};
    QTest::newRow("MONO: beer resold at 1,65/7,6")
        << Rows{row("01/2024", "B", "5102", "2203.00.00", 1.65, 7.6)} << QStringList{"MONO 01/2024 B"};
    QTest::newRow("MONO: at rate zero passes") << Rows{row("01/2024", "M", "5102", "30049099", 0, 0)} << QStringList{};
    QTest::newRow("MONO: excepted code passes")
        << Rows{row("01/2024", "M", "5102", "30049046", 1.65, 7.6)} << QStringList{};
    QTest::newRow("MONO: before the law's wording passes")
        << Rows{row("06/2013", "M", "5102", "30049099", 1.65, 7.6)} << QStringList{};
    QTest::newRow("MONO and ALIQ on a manufacturer pair")
        << Rows{row("01/2024", "M", "5102", "30049099", 2.1, 9.9)} << QStringList{"ALIQ 01/2024 M", "MONO 01/2024 M"};
    QTest::newRow("NCM: seven digits, once per product")
        << Rows{row("01/2024", "N", "5102", "2202100", 0, 0), row("02/2024", "N", "5102", "2202100", 0, 0)}
        << QStringList{"NCM  N"};
    QTest::newRow("NCM: empty and letters")
        << Rows{row("01/2024", "E", "5102", "", 0, 0), row("01/2024", "L", "5102", "2202AB00", 0, 0)}
        << QStringList{"NCM  E", "NCM  L"};
    QTest::newRow("NCM: dotted eight digits pass")
        << Rows{row("01/2024", "N", "5102", "2202.10.00", 0, 0)} << QStringList{};
    QTest::newRow("REGIME: both regimes, one finding")
        << Rows{row("01/2024", "A", "5102", "19059090", 0.65, 3), row("01/2024", "B", "5102", "19059090", 1.65, 7.6),
                row("02/2024", "C", "5102", "19059090", 0.65, 3)}
        << QStringList{"REGIME  "};
    QTest::newRow("VARIA: one product, two pairs")
        << Rows{row("01/2024", "V", "5102", "19059090", 1.65, 7.6), row("02/2024", "V", "5102", "19059090", 0, 0),
                row("03/2024", "V", "6102", "19059090", 0, 0), row("01/2024", "S", "5102", "19059090", 0, 0),
                row("02/2024", "S", "6102", "19059090", 0, 0)}
        << QStringList{"VARIA  V"};
    QTest::newRow("rule order") << Rows{row("01/2024", "V", "5102", "190590", 1.65, 7.6),
                                        row("02/2024", "V", "5102", "190590", 0.65, 3),
                                        row("01/2024", "M", "5102", "33051000", 1.65, 3)}
                                << QStringList{"ALIQ 01/2024 M", "MONO 01/2024 M", "NCM  V", "REGIME  ", "VARIA  V"};
    QTest::newRow("ICMS: value the rate does not give") << Rows{row("02/2024", "I", "5102", "22021000", 0, 0, 100, 12),
                                                                row("01/2024", "J", "5102", "22021000", 0, 0, 100, 19)}
                                                        << QStringList{"ICMS 01/2024 J", "ICMS 02/2024 I"};
    QTest::newRow("ICMS: one centavo is rounding") << Rows{row("01/2024", "I", "5102", "22021000", 0, 0, 100.03, 18),
                                                           row("01/2024", "J", "5102", "22021000", 0, 0, 100.03, 18.01)}
                                                   << QStringList{};
    QTest::newRow("ICMS: many items' rounding") // 18 % of 503,89 is 90,70: 6 centavos, 0,01 point
        << Rows{row("01/2024", "I", "5102", "22021000", 0, 0, 503.89, 90.64)} << QStringList{};
    QTest::newRow("ICMS: a value without a base")
        << Rows{row("01/2024", "I", "5102", "22021000", 0, 0, 0, 5)} << QStringList{"ICMS 01/2024 I"};
}

void TestReportReview::checks()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, findings);
    WorkingTable table;
    for (const ReportRows::Row &r : rows)
        ReportRows::append(table, r);
    QStringList got;
    for (const Finding &f : ReportReview::checks(table, MonofasicoTable::builtIn()))
        got << QStringLiteral("%1 %2 %3").arg(f.rule, f.mes.text(), f.codigo);
    QCOMPARE(got, findings);
}

void TestReportReview::checkDetails()
{
    WorkingTable table;
    ReportRows::append(table, row("01/2024", "A", "5102", "19059090", 2.1, 9.9));
    ReportRows::append(table, row("01/2024", "M", "5102", "30049099", 1.65, 7.6, 1000));
    ReportRows::append(table, row("01/2024", "C", "1102", "30049099", 1.65, 7.6));
    ReportRows::append(table, row("01/2024", "S", "5102", "34011190", 1.65, 7.6));
    ReportRows::append(table, row("01/2024", "V", "5102", "19059090", 1.65, 7.6));
    ReportRows::append(table, row("03/2024", "V", "5102", "19059090", 0, 0));
    ReportRows::append(table, row("02/2024", "V", "5102", "19059090", 1.65, 7.6));
    ReportRows::append(table, row("02/2024", "K", "5102", "19059090", 0.65, 3));
    ReportRows::append(table, row("02/2024", "I", "5102", "19059090", 0, 0, 250, 30));
    QHash<QString, Finding> byKey;
    for (const Finding &f : ReportReview::checks(table, MonofasicoTable::builtIn()))
        byKey.insert(f.rule + f.codigo, f);
    QCOMPARE(byKey.value("ALIQA").detalhe,
             QStringLiteral("Par de fabricante ou importador (Lei 10.147/2000 art. 1º I a, farmacêuticos)"));
    QCOMPARE(byKey.value("MONOM").detalhe,
             QStringLiteral(
                 "Revenda deveria ter alíquota zero (Lei 10.147/2000 art. 2º; produto: Lei 10.147/2000 art. 1º I a); "
                 "PIS R$ 16,50, Cofins R$ 76,00"));
    QVERIFY(byKey.value("MONOC").detalhe.startsWith(
        QStringLiteral("Crédito não admitido (Lei 10.147/2000 art. 1º I a; SC Cosit 311/2017); PIS R$ ")));
    QVERIFY(byKey.value("MONOC").detalhe.contains(QLatin1String("SC Cosit 311/2017")));
    QVERIFY(byKey.value("MONOS").detalhe.endsWith(QStringLiteral(
        "; conferir se não é o Ex 01 (sabão de toucador: alíquota zero, Lei 10.925/2004 art. 1º XXVI)")));
    // A tyre: the sole paragraph of art. 5º zeroes its resale; the article's text was not read.
    WorkingTable tyres;
    ReportRows::append(tyres, row("01/2024", "T", "5102", "40111000", 1.65, 7.6));
    for (const Finding &f : ReportReview::checks(tyres, MonofasicoTable::builtIn()))
        byKey.insert(f.rule + f.codigo, f);
    QCOMPARE(byKey.value("MONOT").detalhe,
             QStringLiteral("Revenda deveria ter alíquota zero (Lei 10.485/2002 art. 5º parágrafo único; produto: Lei "
                            "10.485/2002 art. 5º); PIS R$ 1,65, Cofins R$ 7,60; NCM a conferir no texto da lei"));
    QCOMPARE(byKey.value("VARIAV").detalhe,
             QStringLiteral("2 pares de alíquotas: 1,65/7,6 (01/2024 a 02/2024); 0/0 (03/2024)"));
    QVERIFY(byKey.value("VARIAV").mes.isEmpty());
    QCOMPARE(
        byKey.value("REGIME").detalhe,
        QStringLiteral("Pares do regime cumulativo (0,65/3) em 1 linha e do não cumulativo (1,65/7,6) em 5 linhas"));
    QVERIFY(!byKey.value("VARIAV").hasRates);
    QCOMPARE(byKey.value("MONOM").aliqPis, 1.65);
    QCOMPARE(byKey.value("MONOM").descricao, QStringLiteral("Produto M"));
    QCOMPARE(byKey.value("ICMSI").detalhe,
             QStringLiteral("Alíq. ICMS 18,0000 na linha; Valor ICMS / Base ICMS dá 12,0000"));
}

// A count in the thousands is written as the user's numbers are: 1.200, not 1200.
void TestReportReview::regimeCountsInLocaleDigits()
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    WorkingTable table;
    for (int i = 0; i < 1200; ++i)
        ReportRows::append(table, row("01/2024", QByteArray::number(i).constData(), "5102", "19059090", 0.65, 3));
    ReportRows::append(table, row("01/2024", "N", "5102", "19059090", 1.65, 7.6));
    QString regime;
    for (const Finding &f : ReportReview::checks(table, MonofasicoTable::builtIn()))
        if (f.rule == QLatin1String("REGIME"))
            regime = f.detalhe;
    QLocale::setDefault(QLocale::system());
    QCOMPARE(regime,
             QStringLiteral(
                 "Pares do regime cumulativo (0,65/3) em 1.200 linhas e do não cumulativo (1,65/7,6) em 1 linha"));
}

QTEST_MAIN(TestReportReview)
#include "tst_report_review.moc"
