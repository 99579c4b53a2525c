// Reading EFD-Contribuições files: the records the reconciliation needs, both
// layouts of M210/M610, and a message naming the line for every bad input.
#include "efd_reader.h"
#include "report_error.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Efd;

class TestEfdReader : public QObject
{
    Q_OBJECT

private slots:
    void documentItemsSummed();
    void contributionNewLayout();
    void consolidatedOldLayout();
    void signatureAfter9999Ignored();
    void lineFeedsOnlyAndNoFinalNewline();
    void numbersWrittenOtherwise_data();
    void numbersWrittenOtherwise();
    void amountOfTooManyDigits();
    void fieldCounts_data();
    void fieldCounts();
    void longTailAfterTheFieldsRead();
    void largeFileInTwoParts();
    void badInput_data();
    void badInput();
    void severalMonths();
    void sameMonthTwice();
    void missingFile();
};

static QString fixture(const char *name)
{
    return QStringLiteral(PAVESSA_TEST_DIR "/data/efd/") + QString::fromUtf8(name);
}

static const Item *findItem(const File &file, Flow flow, const char *code, const char *cfop)
{
    const auto found = std::find_if(file.items.begin(), file.items.end(), [&](const Item &i) {
        return i.flow == flow && i.codItem == QLatin1String(code) && i.cfop == QLatin1String(cfop);
    });
    return found == file.items.end() ? nullptr : &*found;
}

static File parse(const QByteArray &text, const char *name = "teste.txt")
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return EfdReader::read(buffer, QString::fromUtf8(name));
}

void TestEfdReader::documentItemsSummed()
{
    const File file = EfdReader::read(fixture("vendas_2025_03.txt"));
    QCOMPARE(file.layout, QStringLiteral("006"));
    QCOMPARE(file.from, QDate(2025, 3, 1));
    QCOMPARE(file.to, QDate(2025, 3, 31));
    QCOMPARE(file.monthText(), QStringLiteral("03/2025"));
    QCOMPARE(file.regime, QStringLiteral("1"));
    QCOMPARE(file.products.value(QStringLiteral("A1")).description, QStringLiteral("AÇÚCAR CRISTAL 1KG")); // Latin-1
    QCOMPARE(file.products.value(QStringLiteral("B2")).ncm, QStringLiteral("22030000"));

    // A1 sold on two documents: one item, values summed.
    const Item *sugar = findItem(file, Flow::Sales, "A1", "5102");
    QVERIFY(sugar);
    QCOMPARE(sugar->source, Source::Documents);
    QCOMPARE(sugar->vlItem, Cents(15000));
    QCOMPARE(sugar->vlPis, Cents(248));
    QCOMPARE(sugar->vlCofins, Cents(1140));
    QCOMPARE(sugar->aliqPis, Rate(16500));
    QCOMPARE(sugar->aliqCofins, Rate(76000));
    QCOMPARE(sugar->cstPis, QStringLiteral("01"));
    QCOMPARE(sugar->line, qint64(12));

    const Item *beer = findItem(file, Flow::Sales, "B2", "5405");
    QVERIFY(beer);
    QCOMPARE(beer->cstPis, QStringLiteral("04"));
    QCOMPARE(beer->aliqPis, Rate(0));

    // The purchase document is an entry.
    const Item *bought = findItem(file, Flow::Purchases, "A1", "1102");
    QVERIFY(bought);
    QCOMPARE(bought->vlPis, Cents(330));
    QCOMPARE(file.items.size(), size_t(4));
}

void TestEfdReader::contributionNewLayout()
{
    const File file = EfdReader::read(fixture("vendas_2025_03.txt"));
    QCOMPARE(file.pis.size(), size_t(1));
    QCOMPARE(file.pis[0].aliq, Rate(16500));
    QCOMPARE(file.pis[0].vlBc, Cents(15000));
    QCOMPARE(file.pis[0].vlContApur, Cents(248));
    QCOMPARE(file.cofins[0].vlContApur, Cents(1140));
    QCOMPARE(file.pisZero.size(), size_t(2));
    QCOMPARE(file.pisZero[0].cst, QStringLiteral("06"));
    QCOMPARE(file.pisZero[0].vlTotRec, Cents(5000));
    QCOMPARE(file.pisZero[0].detailSum, Cents(5000));
    QCOMPARE(file.cofinsZero[1].cst, QStringLiteral("04"));
}

void TestEfdReader::consolidatedOldLayout()
{
    const File file = EfdReader::read(fixture("consolidado_2018_03.txt"));
    QCOMPARE(file.layout, QStringLiteral("004"));
    // C181 and C185 are paired by CFOP, whatever their order.
    const Item *inState = findItem(file, Flow::Sales, "A1", "5102");
    QVERIFY(inState);
    QCOMPARE(inState->source, Source::Consolidated);
    QCOMPARE(inState->vlItem, Cents(20000));
    QCOMPARE(inState->vlPis, Cents(330));
    QCOMPARE(inState->vlCofins, Cents(1520));
    const Item *interstate = findItem(file, Flow::Sales, "A1", "6102");
    QVERIFY(interstate);
    QCOMPARE(interstate->vlCofins, Cents(760));
    const Item *purchase = findItem(file, Flow::Purchases, "B2", "1403");
    QVERIFY(purchase);
    QCOMPARE(purchase->cstCofins, QStringLiteral("04"));
    QCOMPARE(purchase->vlItem, Cents(6000));
    // M210 of the layout before 2019: ALIQ_PIS in field 5, VL_CONT_APUR in 8.
    QCOMPARE(file.pis.size(), size_t(1));
    QCOMPARE(file.pis[0].aliq, Rate(16500));
    QCOMPARE(file.pis[0].vlContApur, Cents(495));
    QCOMPARE(file.cofins[0].vlContApur, Cents(2280));
}

void TestEfdReader::signatureAfter9999Ignored()
{
    QFile source(fixture("vendas_2025_03.txt"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray signed_ = source.readAll() + QByteArray("SBRCAAEPDR\x01\x02\xff binário|\n", 23);
    const File file = parse(signed_);
    QCOMPARE(file.items.size(), size_t(4));
}

void TestEfdReader::lineFeedsOnlyAndNoFinalNewline()
{
    QFile source(fixture("vendas_2025_03.txt"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.replace("\r\n", "\n");
    text.chop(1);
    QCOMPARE(parse(text).pis[0].vlContApur, Cents(248));
}

// A1's second sale (line 15) written as other programs write it: the item and
// its sums are those of the numbers, whatever their spelling.
void TestEfdReader::numbersWrittenOtherwise_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<qint64>("vlItem");
    QTest::addColumn<qint64>("vlPis");
    QTest::addColumn<int>("items");
    QTest::newRow("as written") << QByteArray() << QByteArray() << qint64(15000) << qint64(248) << 4;
    QTest::newRow("rates with fewer decimals")
        << QByteArray("|1,6500|||0,83|01|50,00|7,6000|") << QByteArray("|1,65|||0,83|01|50,00|7,6|") << qint64(15000)
        << qint64(248) << 4;
    QTest::newRow("rates with leading zeros")
        << QByteArray("|1,6500|||0,83|01|50,00|7,6000|") << QByteArray("|01,65|||0,83|01|50,00|007,60|")
        << qint64(15000) << qint64(248) << 4;
    QTest::newRow("amount without decimals")
        << QByteArray("|UN|50,00|") << QByteArray("|UN|50|") << qint64(15000) << qint64(248) << 4;
    QTest::newRow("amount rounded from three decimals")
        << QByteArray("|UN|50,00|") << QByteArray("|UN|50,005|") << qint64(15001) << qint64(248) << 4;
    QTest::newRow("amount of decimals only")
        << QByteArray("|0,83|01|") << QByteArray("|,83|01|") << qint64(15000) << qint64(248) << 4;
    QTest::newRow("amount of one decimal")
        << QByteArray("|0,83|01|") << QByteArray("|0,8|01|") << qint64(15000) << qint64(245) << 4;
    QTest::newRow("negative amount") << QByteArray("|0,83|01|") << QByteArray("|-0,83|01|") << qint64(15000)
                                     << qint64(165 - 83) << 4;
    QTest::newRow("another rate: another item")
        << QByteArray("|1,6500|||0,83|01|50,00|7,6000|") << QByteArray("|0,65|||0,83|01|50,00|3|") << qint64(10000)
        << qint64(165) << 5;
}

void TestEfdReader::numbersWrittenOtherwise()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(qint64, vlItem);
    QFETCH(qint64, vlPis);
    QFETCH(int, items);
    QFile source(fixture("vendas_2025_03.txt"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = source.readAll().split('\n');
    QVERIFY(lines[14].startsWith("|C170|1|A1|"));
    if (!from.isEmpty()) {
        QVERIFY(lines[14].contains(from));
        lines[14].replace(from, to);
    }
    const File file = parse(lines.join('\n'));
    const Item *sugar = findItem(file, Flow::Sales, "A1", "5102");
    QVERIFY(sugar);
    QCOMPARE(sugar->vlItem, Cents(vlItem));
    QCOMPARE(sugar->vlPis, Cents(vlPis));
    QCOMPARE(sugar->aliqPis, Rate(16500));
    QCOMPARE(int(file.items.size()), items);
}

// Found by the fuzzer: twenty digits are not an amount, and must not overflow on the way.
void TestEfdReader::amountOfTooManyDigits()
{
    QFile source(fixture("vendas_2025_03.txt"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = source.readAll().split('\n');
    lines[14].replace("|UN|50,00|", "|UN|10555555555555555000,00|");
    try {
        parse(lines.join('\n'));
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("teste.txt, linha 15: o campo VL_ITEM do registro C170 não é um número: "
                                "\"10555555555555555000,00\"."));
    }
}

static QList<QByteArray> fixtureLines()
{
    QFile source(fixture("vendas_2025_03.txt"));
    if (!source.open(QIODevice::ReadOnly))
        return {};
    return source.readAll().split('\n');
}

// The busy records are split only as far as the fields read, the rest of the
// line only counted: the count is still checked, whatever the length of the line.
void TestEfdReader::fieldCounts_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");
    const QByteArray longText(200, 'X');
    QTest::newRow("C100, a field too many") << 11 << QByteArray("|0|0|0|\r") << QByteArray("|0|0|0|0|\r")
                                            << "linha 11: o registro C100 tem 30 campos; o leiaute tem 29.";
    QTest::newRow("C100, a field too few") << 11 << QByteArray("|0|0|0|\r") << QByteArray("|0|0|\r")
                                           << "linha 11: o registro C100 tem 28 campos; o leiaute tem 29.";
    QTest::newRow("C100, a field too many after a long one")
        << 11 << QByteArray("|P1|") << "|" + longText + "|0|"
        << "linha 11: o registro C100 tem 30 campos; o leiaute tem 29.";
    QTest::newRow("C170, a field too many") << 12 << QByteArray("|7,60||") << QByteArray("|7,60|||")
                                            << "linha 12: o registro C170 tem 38 campos; o leiaute tem 37.";
    QTest::newRow("C170, a field too few") << 12 << QByteArray("|7,60||") << QByteArray("|7,60|")
                                           << "linha 12: o registro C170 tem 36 campos; o leiaute tem 37.";
    QTest::newRow("C170, a field too many in a long tail")
        << 12 << QByteArray("|7,60||") << "|7,60|" + longText + "|" + longText + "|"
        << "linha 12: o registro C170 tem 38 campos; o leiaute tem 37.";
    QTest::newRow("C170, far too many fields") << 12 << QByteArray("|7,60||") << QByteArray("|7,60||1|2|3|4|5|")
                                               << "linha 12: registro C170 com campos demais.";
}

void TestEfdReader::fieldCounts()
{
    QFETCH(int, line);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    QList<QByteArray> lines = fixtureLines();
    QVERIFY(lines[line - 1].contains(from));
    lines[line - 1].replace(from, to);
    try {
        parse(lines.join('\n'));
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(), "teste.txt, " + message);
    }
}

// A long COD_CTA after the last field read, a long COD_PART in a C100: the
// line outruns the blocks the file is read in, and the values are those of
// the short lines.
void TestEfdReader::longTailAfterTheFieldsRead()
{
    QList<QByteArray> lines = fixtureLines();
    const QByteArray account(300 * 1024, 'C'), participant(70, 'P');
    QVERIFY(lines[11].endsWith("|7,60||\r") && lines[10].contains("|P1|"));
    lines[11].replace("|7,60||", "|7,60|" + account + "|");
    lines[10].replace("|P1|", "|" + participant + "|");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conta_longa.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n'));
    file.close();
    for (const File &read : {parse(lines.join('\n')), EfdReader::read(path)}) {
        const Item *sugar = findItem(read, Flow::Sales, "A1", "5102");
        QVERIFY(sugar);
        QCOMPARE(sugar->vlItem, Cents(15000));
        QCOMPARE(sugar->vlPis, Cents(248));
        QCOMPARE(sugar->vlCofins, Cents(1140));
        QCOMPARE(read.items.size(), size_t(4));
    }
}

// A file past 16 MB is read in two parts, cut at a document: the sums and the
// line numbers are those of the file read whole.
void TestEfdReader::largeFileInTwoParts()
{
    const QList<QByteArray> lines = fixtureLines();
    QVERIFY(lines[10].startsWith("|C100|") && lines[18].startsWith("|C990|") && lines[36].startsWith("|9999|"));
    const QByteArray documents = lines.mid(10, 8).join('\n') + '\n';
    const int copies = 24000;       // 19 MB
    const int bad = copies * 3 / 4; // a copy in the second part
    const qint64 total = 10 + 8LL * copies + 19;
    const QByteArray header = lines.mid(0, 10).join('\n') + '\n';
    QByteArray text = header;
    for (int i = 0; i < copies; ++i)
        text += documents;
    text += lines.mid(18, 18).join('\n') + "\n|9999|" + QByteArray::number(total) + "|\r\n";
    QVERIFY(text.size() > 16 << 20);

    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &content) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? file.fileName() : QString();
    };
    const File whole = parse(text);
    const File parts = EfdReader::read(write("grande.txt", text));
    QCOMPARE(parts.lineCount, total);
    QCOMPARE(parts.items.size(), whole.items.size());
    for (const Item &item : whole.items) {
        const Item *same =
            findItem(parts, item.flow, item.codItem.toLatin1().constData(), item.cfop.toLatin1().constData());
        QVERIFY(same);
        QCOMPARE(same->vlItem, item.vlItem);
        QCOMPARE(same->vlPis, item.vlPis);
        QCOMPARE(same->vlCofins, item.vlCofins);
        QCOMPARE(same->line, item.line);
    }
    const Item *sugar = findItem(parts, Flow::Sales, "A1", "5102");
    QVERIFY(sugar);
    QCOMPARE(sugar->vlItem, Cents(15000) * copies);

    // The third line of a copy in the second part: C3's sale.
    QByteArray broken = text;
    const qsizetype at = broken.indexOf("|UN|50,00|", header.size() + qsizetype(bad) * documents.size());
    QVERIFY(at > broken.size() / 2);
    broken.replace(at, 10, "|UN|5O,00|");
    try {
        EfdReader::read(write("quebrado.txt", broken));
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("quebrado.txt, linha %1: o campo VL_ITEM do registro C170 não é um número: "
                                "\"5O,00\".")
                     .arg(10 + 8 * bad + 3));
    }
}

void TestEfdReader::badInput_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("EFD ICMS/IPI")
        << "efd_icms_ipi.txt"
        << "efd_icms_ipi.txt, linha 1: é um arquivo da EFD ICMS/IPI (escrituração do ICMS e do IPI)";
    QTest::newRow("not SPED") << "nao_sped.txt"
                              << "nao_sped.txt, linha 1: não é um arquivo da EFD-Contribuições";
    QTest::newRow("no 9999") << "sem_9999.txt"
                             << "sem_9999.txt, linha 36: o arquivo termina sem o registro 9999: está incompleto.";
    QTest::newRow("count") << "contagem_errada.txt"
                           << "contagem_errada.txt, linha 37: o registro 9999 diz 42 linhas, o arquivo tem 37";
    QTest::newRow("malformed") << "linha_malformada.txt"
                               << "linha_malformada.txt, linha 12: linha fora do formato |REG|campo|...|";
    QTest::newRow("not a number")
        << "campo_nao_numerico.txt"
        << "campo_nao_numerico.txt, linha 12: o campo VL_ITEM do registro C170 não é um número: \"1OO,00\".";
    QTest::newRow("M210 of the old layout in a 006 file")
        << "m210_leiaute_antigo.txt"
        << "m210_leiaute_antigo.txt, linha 22: o registro M210 tem 13 campos; o leiaute 006 declarado no registro "
           "0000 tem 16.";
}

void TestEfdReader::badInput()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    try {
        EfdReader::read(QStringLiteral(PAVESSA_TEST_DIR "/data/efd/") + file);
        QFAIL("no error");
    } catch (const ReportError &e) {
        if (!e.message().startsWith(message))
            QCOMPARE(e.message(), message);
    }
}

void TestEfdReader::severalMonths()
{
    const std::vector<File> files =
        EfdReader::readAll({fixture("vendas_2025_03.txt"), fixture("consolidado_2018_03.txt")});
    QCOMPARE(files.size(), size_t(2));
    QCOMPARE(files[0].monthText(), QStringLiteral("03/2018"));
    QCOMPARE(files[1].monthText(), QStringLiteral("03/2025"));
}

void TestEfdReader::sameMonthTwice()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("retificadora.txt"));
    QVERIFY(QFile::copy(fixture("vendas_2025_03.txt"), copy));
    try {
        EfdReader::readAll({fixture("vendas_2025_03.txt"), copy});
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Dois arquivos da EFD para 03/2025: vendas_2025_03.txt e "
                                "retificadora.txt. Informe um arquivo por mês (o original ou a "
                                "retificadora)."));
    }
}

void TestEfdReader::missingFile() { QVERIFY_THROWS_EXCEPTION(ReportError, EfdReader::read(fixture("nao_existe.txt"))); }

// Every case under each way of finding the bars: the widest this CPU runs,
// SSE2, and byte by byte.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestEfdReader test;
    int failed = 0;
    for (const char *scan : {"", "sse2", "plain"}) {
        qputenv("PAVESSA_EFD_SCAN", scan);
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}
#include "tst_efd_reader.moc"
