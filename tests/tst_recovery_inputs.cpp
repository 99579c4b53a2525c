// The recovery statement's inputs: Anexo I of the Simples Nacional, the --das
// and --selic files, and the Selic update of a restitution. Every expected
// amount is worked by hand in the comments.
#include "das_file.h"
#include "exact_decimal.h"
#include "report_error.h"
#include "selic_file.h"
#include "simples_anexo_i.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

Month month(const char *text) { return Month::fromText(QString::fromLatin1(text)); }

// The text `job` gives, or the message of the ReportError it throws.
template<typename Job>
QString outcome(Job job)
{
    try {
        return job();
    } catch (const ReportError &e) {
        return e.message();
    }
}

// The message a ReportError carries, or "" when `job` does not throw.
template<typename Job>
QString failure(Job job)
{
    return outcome([&] {
        job();
        return QString();
    });
}

} // namespace

class TestRecoveryInputs : public QObject
{
    Q_OBJECT

private slots:
    void decimals_data();
    void decimals();
    void anexoTableShipped();
    void anexoRate_data();
    void anexoRate();
    void anexoRefuses_data();
    void anexoRefuses();
    void anexoTableMalformed_data();
    void anexoTableMalformed();
    void startOfActivity_data();
    void startOfActivity();
    void dasFile_data();
    void dasFile();
    void dasMissingMonths();
    void dasLatin1();
    void selicFile_data();
    void selicFile();
    void selicUpdate_data();
    void selicUpdate();
    void selicUpdateRefused_data();
    void selicUpdateRefused();
    void filesOnDisk();
};

void TestRecoveryInputs::decimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("expected"); // -1: not a number
    QTest::newRow("grouped") << "1.234.567,89" << 2 << qint64(123456789);
    QTest::newRow("plain") << "1234567,89" << 2 << qint64(123456789);
    QTest::newRow("no decimals") << "7" << 2 << qint64(700);
    QTest::newRow("one decimal") << "0,5" << 2 << qint64(50);
    QTest::newRow("six decimals of a percent") << "9,972" << 6 << qint64(9972000);
    QTest::newRow("leading zeros") << "007,5" << 2 << qint64(750);
    QTest::newRow("too many decimals") << "1,234" << 2 << qint64(-1);
    QTest::newRow("point as decimal mark") << "1234.56" << 2 << qint64(-1);
    QTest::newRow("dots out of place") << "12.34.567,00" << 2 << qint64(-1);
    QTest::newRow("sign") << "-1,00" << 2 << qint64(-1);
    QTest::newRow("empty") << "" << 2 << qint64(-1);
    QTest::newRow("comma alone") << "1," << 2 << qint64(-1);
    QTest::newRow("letters") << "1a" << 2 << qint64(-1);
    QTest::newRow("too many digits") << "12345678901234567,00" << 2 << qint64(-1);
}

void TestRecoveryInputs::decimals()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(qint64, expected);
    const auto parsed = ExactDecimal::parse(text, decimals);
    QCOMPARE(parsed.value_or(-1), expected);
}

void TestRecoveryInputs::anexoTableShipped()
{
    const SimplesAnexoI &table = SimplesAnexoI::builtIn();
    QCOMPARE(table.brackets().size(), size_t(6));
    QCOMPARE(table.highestLimit(), Cents(480'000'000));
    QCOMPARE(table.highestNominal(), Percent6(19'000'000));
    for (const SimplesAnexoI::Bracket &bracket : table.brackets()) {
        QCOMPARE(bracket.from, month("01/2018"));
        QVERIFY(!bracket.law.isEmpty());
    }
}

// Revenue R$ 10.000,00 in each case; PIS = revenue × effective × 2,76 % (6,13 %
// in bracket 6), COFINS = × 12,74 % (28,27 %), each rounded once.
void TestRecoveryInputs::anexoRate_data()
{
    QTest::addColumn<QString>("rbt12");
    QTest::addColumn<int>("bracket");
    QTest::addColumn<QString>("effective");
    QTest::addColumn<QString>("pis");
    QTest::addColumn<QString>("cofins");
    // 4 %: 400,00 × 2,76 % = 11,04; × 12,74 % = 50,96
    QTest::newRow("bracket 1") << "100.000,00" << 1 << "4,00"
                               << "11,04"
                               << "50,96";
    QTest::newRow("RBT12 zero: first bracket's nominal") << "0,00" << 1 << "4,00"
                                                         << "11,04"
                                                         << "50,96";
    QTest::newRow("bracket 1, its upper edge") << "180.000,00" << 1 << "4,00"
                                               << "11,04"
                                               << "50,96";
    // (180.000,01 × 7,3 % − 5.940) / 180.000,01 = 4,0000001833…: the formula is continuous at the edge
    QTest::newRow("bracket 2, one centavo past the edge") << "180.000,01" << 2 << "4,00"
                                                          << "11,04"
                                                          << "50,96";
    // (360.000 × 7,3 % − 5.940) / 360.000 = 20.340 / 360.000 = 5,65 %: 565,00 × 2,76 % = 15,594
    QTest::newRow("bracket 2, its upper edge") << "360.000,00" << 2 << "5,65"
                                               << "15,59"
                                               << "71,98";
    // (500.000 × 9,5 % − 13.860) / 500.000 = 33.640 / 500.000 = 6,728 %: 672,80 × 2,76 % = 18,56928,
    // × 12,74 % = 85,71472
    QTest::newRow("bracket 3") << "500.000,00" << 3 << "6,728"
                               << "18,57"
                               << "85,71";
    // The PGDAS-D manual's own example (item 8.1): (1.500.000 × 10,7 % − 22.500) / 1.500.000 = 9,2 %;
    // 920,00 × 2,76 % = 25,392, × 12,74 % = 117,208
    QTest::newRow("bracket 4") << "1.500.000,00" << 4 << "9,20"
                               << "25,39"
                               << "117,21";
    // (1.800.000 × 10,7 % − 22.500) / 1.800.000 = 170.100 / 1.800.000 = 9,45 %: 945 × 2,76 % = 26,082
    QTest::newRow("bracket 4, its upper edge") << "1.800.000,00" << 4 << "9,45"
                                               << "26,08"
                                               << "120,39";
    // (2.000.000 × 14,3 % − 87.300) / 2.000.000 = 198.700 / 2.000.000 = 9,935 %: 993,50 × 2,76 % = 27,4206,
    // × 12,74 % = 126,5719
    QTest::newRow("bracket 5") << "2.000.000,00" << 5 << "9,935"
                               << "27,42"
                               << "126,57";
    // (4.000.000 × 19 % − 378.000) / 4.000.000 = 382.000 / 4.000.000 = 9,55 %: 955 × 6,13 % = 58,5415,
    // × 28,27 % = 269,9785
    QTest::newRow("bracket 6") << "4.000.000,00" << 6 << "9,55"
                               << "58,54"
                               << "269,98";
    // (4.800.000 × 19 % − 378.000) / 4.800.000 = 534.000 / 4.800.000 = 11,125 %: 1.112,50 × 6,13 % = 68,19625,
    // × 28,27 % = 314,50375
    QTest::newRow("bracket 6, the last limit") << "4.800.000,00" << 6 << "11,125"
                                               << "68,20"
                                               << "314,50";
}

void TestRecoveryInputs::anexoRate()
{
    QFETCH(QString, rbt12);
    QFETCH(int, bracket);
    QFETCH(QString, effective);
    QFETCH(QString, pis);
    QFETCH(QString, cofins);
    const SimplesAnexoI::Rate rate = SimplesAnexoI::builtIn().rate(month("06/2024"), *ExactDecimal::parse(rbt12, 2));
    QCOMPARE(rate.bracket().number, bracket);
    QCOMPARE(ExactDecimal::percentText(rate.effective()), effective);
    const Cents revenue = 1'000'000;
    QCOMPARE(ExactDecimal::centsText(rate.pis(revenue)), pis);
    QCOMPARE(ExactDecimal::centsText(rate.cofins(revenue)), cofins);
}

void TestRecoveryInputs::anexoRefuses_data()
{
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("rbt12");
    QTest::addColumn<QString>("message");
    QTest::newRow("past the last bracket")
        << "06/2024"
        << "4.800.000,01"
        << "RBT12 de R$ 4.800.000,01 em 06/2024 passa do limite do Simples Nacional (R$ 4.800.000,00).";
    QTest::newRow("before the wording") << "12/2017"
                                        << "100.000,00"
                                        << "O Anexo I do Simples Nacional no programa vale a partir de 01/2018; "
                                           "não há tabela para 12/2017.";
}

void TestRecoveryInputs::anexoRefuses()
{
    QFETCH(QString, month);
    QFETCH(QString, rbt12);
    QFETCH(QString, message);
    QCOMPARE(failure([&] { SimplesAnexoI::builtIn().rate(Month::fromText(month), *ExactDecimal::parse(rbt12, 2)); }),
             message);
}

void TestRecoveryInputs::anexoTableMalformed_data()
{
    const QByteArray header = "faixa;ate;aliquota;deduzir;pis;cofins;lei;desde;fonte\n";
    const QByteArray law = ";LC 123/2006 Anexo I;01/2018;conferir\n";
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");
    QTest::newRow("columns") << header + "1;180.000,00;4,00\n"
                             << "Tabela do Anexo I, linha 2: esperadas 9 colunas, há 3.";
    QTest::newRow("number") << header + "1;180.000,00;4.00;0,00;2,76;12,74" + law
                            << "Tabela do Anexo I, linha 2: número inválido.";
    QTest::newRow("sequence") << header + "1;180.000,00;4,00;0,00;2,76;12,74" + law
            + "3;360.000,00;7,30;5.940,00;2,76;12,74"
            + law << "Tabela do Anexo I, linha 3: faixa 3 fora da sequência.";
    QTest::newRow("limits") << header + "1;180.000,00;4,00;0,00;2,76;12,74" + law
            + "2;170.000,00;7,30;5.940,00;2,76;12,74"
            + law << "Tabela do Anexo I, linha 3: limite da faixa não é maior que o da anterior.";
    QTest::newRow("first bracket deducts") << header + "1;180.000,00;4,00;1,00;2,76;12,74" + law
                                           << "Tabela do Anexo I, linha 2: a primeira faixa não tem valor a deduzir.";
    QTest::newRow("source") << header + "1;180.000,00;4,00;0,00;2,76;12,74;LC 123/2006 Anexo I;01/2018;talvez\n"
                            << "Tabela do Anexo I, linha 2: \"fonte\" deve ser conferido ou conferir, não \"talvez\".";
    QTest::newRow("start") << header + "1;180.000,00;4,00;0,00;2,76;12,74;LC 123/2006 Anexo I;2018;conferir\n"
                           << "Tabela do Anexo I, linha 2: lei e início da vigência (mm/aaaa) são obrigatórios.";
}

void TestRecoveryInputs::anexoTableMalformed()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);
    QCOMPARE(failure([&] { SimplesAnexoI::parse(csv); }), message);
}

// The CGSN's examples of a company's first months: R$ 9.000,00 in the first,
// R$ 40.000,00 in the second.
void TestRecoveryInputs::startOfActivity_data()
{
    QTest::addColumn<QList<Cents>>("before");
    QTest::addColumn<Cents>("current");
    QTest::addColumn<Cents>("expected");
    QTest::newRow("first month: its revenue × 12") << QList<Cents>{} << Cents(900'000) << Cents(10'800'000);
    QTest::newRow("second month: the first × 12") << QList<Cents>{900'000} << Cents(4'000'000) << Cents(10'800'000);
    // (9.000 + 40.000) / 2 × 12 = 294.000
    QTest::newRow("third month: the average × 12")
        << QList<Cents>{900'000, 4'000'000} << Cents(600'000) << Cents(29'400'000);
    // (100,00 + 100,00 + 100,01) / 3 × 12 = 1.200,04
    QTest::newRow("average rounded once") << QList<Cents>{10'000, 10'000, 10'001} << Cents(0) << Cents(120'004);
}

void TestRecoveryInputs::startOfActivity()
{
    QFETCH(QList<Cents>, before);
    QFETCH(Cents, current);
    QFETCH(Cents, expected);
    QCOMPARE(SimplesAnexoI::startRbt12(before, current), expected);
}

void TestRecoveryInputs::dasFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // month: rbt12 rate segregated, one a line; or the message
    QTest::newRow("header, all columns") << QByteArray(
        "mes;rbt12;aliquota;segregado\n01/2024;1.250.000,00;9,2;N\n02/2024;1.300.000,00;9,27%;s\n")
                                         << "01/2024: 1.250.000,00 9,20 N\n02/2024: 1.300.000,00 9,27 S";
    QTest::newRow("no header, optional columns left out")
        << QByteArray("\xEF\xBB\xBF# exportado à mão\r\n01/2024;150.000,00\r\n\r\n02/2024;160.000,00;;\r\n")
        << "01/2024: 150.000,00 - -\n02/2024: 160.000,00 - -";
    QTest::newRow("first month of activity, RBT12 zero")
        << QByteArray("03/2024;0,00;4,00;N\n") << "03/2024: 0,00 4,00 N";
    QTest::newRow("malformed line") << QByteArray("mês;rbt12\n01/2024;1.000,00\n02/2024\n")
                                    << "das.csv, linha 3: esperadas de 2 a 4 colunas, há 1.";
    QTest::newRow("month written otherwise")
        << QByteArray("1/2024;1.000,00\n") << "das.csv, linha 1: mês inválido \"1/2024\" (use MM/AAAA).";
    QTest::newRow("first line a month written otherwise, not a header")
        << QByteArray("jan/2024;1.000,00\n") << "das.csv, linha 1: mês inválido \"jan/2024\" (use MM/AAAA).";
    QTest::newRow("negative rate") << QByteArray("01/2024;1.000,00;-4,00\n")
                                   << "das.csv, linha 1: alíquota de -4,00 % fora do intervalo (acima de 0 e até "
                                      "19,00 %).";
    QTest::newRow("month twice") << QByteArray("01/2024;1.000,00\n02/2024;1.000,00\n01/2024;2.000,00\n")
                                 << "das.csv, linha 3: mês 01/2024 repetido (já na linha 1).";
    QTest::newRow("RBT12 not a number") << QByteArray("01/2024;1,000.00\n")
                                        << "das.csv, linha 1: RBT12 inválida \"1,000.00\" (use 1.234.567,89).";
    QTest::newRow("RBT12 past the Simples") << QByteArray("01/2024;4.800.000,01\n")
                                            << "das.csv, linha 1: RBT12 de R$ 4.800.000,01 fora do Simples Nacional "
                                               "(até R$ 4.800.000,00).";
    QTest::newRow("rate above the highest nominal")
        << QByteArray("01/2024;1.000,00;19,01\n")
        << "das.csv, linha 1: alíquota de 19,01 % fora do intervalo (acima de 0 e até 19,00 %).";
    QTest::newRow("rate zero") << QByteArray("01/2024;1.000,00;0\n")
                               << "das.csv, linha 1: alíquota de 0,00 % fora do intervalo (acima de 0 e até 19,00 %).";
    QTest::newRow("rate not a number") << QByteArray("01/2024;1.000,00;abc\n")
                                       << "das.csv, linha 1: alíquota inválida \"abc\" (use 9,972).";
    QTest::newRow("segregated neither S nor N")
        << QByteArray("01/2024;1.000,00;4;sim\n") << "das.csv, linha 1: \"segregado\" deve ser S ou N, não \"sim\".";
}

void TestRecoveryInputs::dasFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] {
                 const DasFile das = DasFile::parse(content, QStringLiteral("das.csv"));
                 QStringList lines;
                 for (const auto &[m, entry] : das.entries())
                     lines << QStringLiteral("%1: %2 %3 %4")
                                  .arg(m.text(), ExactDecimal::centsText(entry.rbt12),
                                       entry.appliedRate ? ExactDecimal::percentText(*entry.appliedRate)
                                                         : QStringLiteral("-"),
                                       entry.segregated
                                           ? (*entry.segregated ? QStringLiteral("S") : QStringLiteral("N"))
                                           : QStringLiteral("-"));
                 return lines.join(QLatin1Char('\n'));
             }),
             expected);
}

void TestRecoveryInputs::dasMissingMonths()
{
    const DasFile das =
        DasFile::parse("01/2024;1.000,00\n02/2024;1.000,00\n05/2024;1.000,00\n", QStringLiteral("dados/das.csv"));
    QVERIFY(das.find(month("02/2024")));
    QVERIFY(!das.find(month("03/2024")));
    QCOMPARE(failure([&] { das.requireMonths(month("01/2024"), month("02/2024")); }), QString());
    QCOMPARE(failure([&] { das.requireMonths(month("01/2024"), month("05/2024")); }),
             QStringLiteral("dados/das.csv: faltam os meses 03/2024, 04/2024 (período de 01/2024 a 05/2024)."));
    QCOMPARE(failure([&] { das.requireMonths(month("12/2023"), month("01/2024")); }),
             QStringLiteral("dados/das.csv: falta o mês 12/2023 (período de 12/2023 a 01/2024)."));
}

// A spreadsheet under Windows saves ISO-8859-1 (Windows-1252): the header's "mês" is one byte.
void TestRecoveryInputs::dasLatin1()
{
    const DasFile das = DasFile::parse("m\xEAs;RBT12;al\xEDquota\n01/2024;1.000,00;4\n", QStringLiteral("das.csv"));
    QCOMPARE(das.entries().size(), size_t(1));
    QCOMPARE(das.find(month("01/2024"))->line, qsizetype(2));
}

void TestRecoveryInputs::selicFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("header and percent sign")
        << QByteArray("mês;taxa\n01/2024;0,97\n02/2024;0,80%\n") << "01/2024: 0,97\n02/2024: 0,80";
    QTest::newRow("bounds included") << QByteArray("01/2024;0\n02/2024;10,00\n") << "01/2024: 0,00\n02/2024: 10,00";
    QTest::newRow("negative") << QByteArray("01/2024;-0,10\n")
                              << "selic.csv, linha 1: taxa de -0,10 % fora do intervalo (de 0 a 10 % ao mês).";
    QTest::newRow("above 10 %") << QByteArray("01/2024;10,01\n")
                                << "selic.csv, linha 1: taxa de 10,01 % fora do intervalo (de 0 a 10 % ao mês).";
    QTest::newRow("decimal point") << QByteArray("01/2024;0.97\n")
                                   << "selic.csv, linha 1: taxa inválida \"0.97\" (use 0,83).";
    QTest::newRow("month twice") << QByteArray("01/2024;0,97\n01/2024;0,97\n")
                                 << "selic.csv, linha 2: mês 01/2024 repetido (já na linha 1).";
    QTest::newRow("extra column") << QByteArray("01/2024;0,97;x\n") << "selic.csv, linha 1: esperadas 2 colunas, há 3.";
}

void TestRecoveryInputs::selicFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QCOMPARE(outcome([&] {
                 const SelicFile selic = SelicFile::parse(content, QStringLiteral("selic.csv"));
                 QStringList lines;
                 for (const auto &[m, rate] : selic.rates())
                     lines << QStringLiteral("%1: %2").arg(m.text(), ExactDecimal::percentText(rate));
                 return lines.join(QLatin1Char('\n'));
             }),
             expected);
}

// Rates made up for the test (not the published ones): 12/2023 0,89;
// 01/2024 0,97; 02/2024 0,80; 03/2024 0,83.
static const QByteArray testRates = "12/2023;0,89\n01/2024;0,97\n02/2024;0,80\n03/2024;0,83\n";

void TestRecoveryInputs::selicUpdate_data()
{
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("updated"); // R$ 1.000,00 updated
    // 02/2024 and 03/2024 (0,80 + 0,83) and 1 % for 04/2024
    QTest::newRow("two months between") << "01/2024"
                                        << "04/2024"
                                        << "2,63"
                                        << "1.026,30";
    // no month between: only the 1 % of the restitution's month
    QTest::newRow("the month after") << "03/2024"
                                     << "04/2024"
                                     << "1,00"
                                     << "1.010,00";
    // 01/2024 to 03/2024 (0,97 + 0,80 + 0,83) and 1 %; the payment's own month (0,89) is not counted
    QTest::newRow("across a year") << "12/2023"
                                   << "04/2024"
                                   << "3,60"
                                   << "1.036,00";
    // 01/2024 (0,97) and 1 %: R$ 1.000,00 × 1,97 % = 19,70
    QTest::newRow("one month between") << "12/2023"
                                       << "02/2024"
                                       << "1,97"
                                       << "1.019,70";
}

void TestRecoveryInputs::selicUpdate()
{
    QFETCH(QString, payment);
    QFETCH(QString, statement);
    QFETCH(QString, percent);
    QFETCH(QString, updated);
    const SelicFile selic = SelicFile::parse(testRates, QStringLiteral("selic.csv"));
    const Percent6 factor = selicUpdateFactor(selic, Month::fromText(payment), Month::fromText(statement));
    QCOMPARE(ExactDecimal::percentText(factor), percent);
    QCOMPARE(ExactDecimal::centsText(selicUpdated(100'000, factor)), updated);
}

void TestRecoveryInputs::selicUpdateRefused_data()
{
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    QTest::newRow("a month the file lacks") << "10/2023"
                                            << "02/2024"
                                            << "selic.csv: falta o mês 11/2023 (período de 11/2023 a 01/2024).";
    QTest::newRow("months past the file") << "02/2024"
                                          << "06/2024"
                                          << "selic.csv: faltam os meses 04/2024, 05/2024 (período de 03/2024 a "
                                             "05/2024).";
    QTest::newRow("statement in the payment's month")
        << "03/2024"
        << "03/2024"
        << "Atualização pela Selic: o mês da restituição (03/2024) deve vir depois do mês do pagamento (03/2024).";
}

void TestRecoveryInputs::selicUpdateRefused()
{
    QFETCH(QString, payment);
    QFETCH(QString, statement);
    QFETCH(QString, message);
    const SelicFile selic = SelicFile::parse(testRates, QStringLiteral("selic.csv"));
    QCOMPARE(failure([&] { selicUpdateFactor(selic, Month::fromText(payment), Month::fromText(statement)); }), message);
}

// Read from disk under the name the user typed; a folder is not a file.
void TestRecoveryInputs::filesOnDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString das = dir.filePath(QStringLiteral("das.csv"));
    QFile file(das);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("01/2024;1.000,00\n01/2024;1.000,00\n");
    file.close();
    QCOMPARE(failure([&] { DasFile::read(das); }),
             QStringLiteral("%1, linha 2: mês 01/2024 repetido (já na linha 1).").arg(das));
    QVERIFY(failure([&] { SelicFile::read(dir.path()); }).contains(QStringLiteral("não é um arquivo comum")));
    QVERIFY(failure([&] {
                SelicFile::read(dir.filePath(QStringLiteral("nenhum.csv")));
            }).contains(QStringLiteral("não foi possível abrir")));
}

QTEST_GUILESS_MAIN(TestRecoveryInputs)
#include "tst_recovery_inputs.moc"
