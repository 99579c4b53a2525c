// Reading EFD-Contribuições files: the records the reconciliation needs, both
// layouts of M210/M610, and a message naming the line for every bad input.
#include "efd_reader.h"
#include "report_error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    void refusedContent_data();
    void refusedContent();
    void twoEstablishments();
    void openRefused_data();
    void openRefused();
    void pathAsGiven();
    void stopRequestEndsTheRead();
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

// A long COD_CTA after the last field read, a long COD_PART in a C100, up to
// the longest line taken: the values are those of the short lines.
void TestEfdReader::longTailAfterTheFieldsRead()
{
    QList<QByteArray> lines = fixtureLines();
    const QByteArray account(15 * 1024, 'C'), participant(70, 'P');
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
    // Block C's closing record counts its lines: C001, C010, the copies, C990.
    text += "|C990|" + QByteArray::number(8LL * copies + 3) + "|\r\n" + lines.mid(19, 17).join('\n') + "\n|9999|"
        + QByteArray::number(total) + "|\r\n";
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
    const QString brokenPath = write("quebrado.txt", broken);
    try {
        EfdReader::read(brokenPath);
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("%1, linha %2: o campo VL_ITEM do registro C170 não é um número: "
                                "\"5O,00\".")
                     .arg(QDir::toNativeSeparators(brokenPath))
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
    // Named as given: the folder too.
    message.prepend(QDir::toNativeSeparators(QStringLiteral(PAVESSA_TEST_DIR "/data/efd/")));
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
                 QStringLiteral("Dois arquivos da EFD para 03/2025: %1 e %2. Informe um arquivo por mês (o original "
                                "ou a retificadora).")
                     .arg(QDir::toNativeSeparators(fixture("vendas_2025_03.txt")), QDir::toNativeSeparators(copy)));
    }
}

void TestEfdReader::missingFile() { QVERIFY_THROWS_EXCEPTION(ReportError, EfdReader::read(fixture("nao_existe.txt"))); }

static QByteArray fixtureText() { return fixtureLines().join('\n'); }

// Files refused, read from memory and from disk, with what the user is told
// after the file's name.
void TestEfdReader::refusedContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QByteArray text = fixtureText();
    const QList<QByteArray> lines = fixtureLines();
    auto changed = [&lines](int line, const QByteArray &from, const QByteArray &to) {
        QList<QByteArray> copy = lines;
        copy[line - 1].replace(from, to);
        return copy;
    };
    const QString longest = QStringLiteral(", linha %1: linha com mais de 16384 caracteres, mais longa que qualquer "
                                           "registro do leiaute: arquivo binário ou sem quebras de linha?");

    QTest::newRow("empty") << QByteArray() << ": o arquivo está vazio.";
    QTest::newRow("UTF-8 mark")
        << "\xEF\xBB\xBF" + text
        << ", linha 1: o arquivo começa com a marca de texto UTF-8 (BOM): a EFD-Contribuições é texto ISO-8859-1, "
           "sem essa marca. Grave-o de novo em ISO-8859-1 (ANSI).";
    const QString wide = QString::fromLatin1(text);
    QTest::newRow("UTF-16") << "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2)
                            << ", linha 1: o arquivo é texto UTF-16: a EFD-Contribuições é texto ISO-8859-1. "
                               "Grave-o de novo em ISO-8859-1 (ANSI).";
    QTest::newRow("UTF-8 text") << QString::fromLatin1(text).toUtf8()
                                << ", linha 5: texto em UTF-8 (\"|0200|A1|AÇÚCAR CRISTAL 1KG|||UN|00|17019900||17||"
                                   "18,00|\"): a EFD-Contribuições é texto ISO-8859-1. Grave o arquivo de novo em "
                                   "ISO-8859-1 (ANSI).";
    QTest::newRow("second month after 9999")
        << text + text
        << ", linha 38: um segundo registro 0000 depois do 9999: o arquivo traz mais de uma escrituração. Informe um "
           "arquivo por mês.";
    QTest::newRow("a record after 9999") << text + lines[10] + '\n'
                                         << ", linha 38: registro C100 depois do registro 9999, que encerra o arquivo.";
    QTest::newRow("a line longer than the layout")
        << changed(12, "|7,60||", "|7,60|" + QByteArray(17 * 1024, 'C') + "|").join('\n') << longest.arg(12);
    QTest::newRow("no line breaks") << QByteArray(1 << 20, 'x') << longest.arg(1);
    QTest::newRow("zeros") << QByteArray(1 << 20, '\0') << longest.arg(1);
    QTest::newRow("count of a record in 9900")
        << changed(35, "|9900|0000|1|", "|9900|C170|4|").join('\n')
        << ", linha 35: o registro 9900 diz 4 registros C170; o arquivo tem 5: arquivo incompleto ou alterado.";
    QList<QByteArray> noteRemoved = changed(37, "|9999|37|", "|9999|36|");
    noteRemoved.removeAt(15); // B2's sale
    QTest::newRow("a note removed, only 9999 mended")
        << noteRemoved.join('\n')
        << ", linha 18: o registro C990 diz 11 linhas no bloco C; o arquivo tem 10: arquivo incompleto ou alterado.";
    QTest::newRow("count of block M")
        << changed(33, "|M990|14|", "|M990|15|").join('\n')
        << ", linha 33: o registro M990 diz 15 linhas no bloco M; o arquivo tem 14: arquivo incompleto ou alterado.";
    auto unprintable = [](int line, const char *column) {
        return QStringLiteral(", linha %1: os valores %2 do arquivo somam R$ 10 trilhões ou mais até esta linha: "
                              "nenhum relatório mostra tal soma. Arquivo alterado ou corrompido?")
            .arg(line)
            .arg(QLatin1String(column));
    };
    QList<QByteArray> huge = changed(12, "|UN|100,00|", "|UN|5000000000000,00|");
    huge[14].replace("|UN|50,00|", "|UN|5000000000000,00|");
    QTest::newRow("items summing past R$ 10 trilhões") << huge.join('\n') << unprintable(15, "VL_ITEM - VL_DESC");
    QList<QByteArray> base = changed(22, "|230,00|150,00|", "|230,00|9999999999999,99|");
    base[27].replace("|230,00|150,00|", "|230,00|9999999999999,99|");
    QTest::newRow("contribution bases past R$ 10 trilhões") << base.join('\n') << unprintable(28, "VL_BC_CONT");
}

void TestEfdReader::refusedContent()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    try {
        parse(content);
        QFAIL("no error from memory");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(), QStringLiteral("teste.txt") + message);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("efd.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    try {
        EfdReader::read(path);
        QFAIL("no error from disk");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(), QDir::toNativeSeparators(path) + message);
    }
}

// Two establishments: the first sells A1 on a note, the second reports A1
// consolidated. Both count; the consolidation stands for its own
// establishment's notes only.
void TestEfdReader::twoEstablishments()
{
    const QList<QByteArray> lines = fixtureLines();
    QVERIFY(lines[9].startsWith("|C010|") && lines[18].startsWith("|C990|") && lines[36].startsWith("|9999|"));
    QList<QByteArray> file = lines.mid(0, 12); // up to A1's first sale, 100,00
    file << "|C010|98765432000110|2|\r"
         << "|C180|55|01032025|31032025|A1|17019900||40,00|\r"
         << "|C181|01|5102|40,00|0|40,00|1,6500|||0,66||\r"
         << "|C185|01|5102|40,00|0|40,00|7,6000|||3,04||\r"
         << "|C990|9|\r";
    file << lines.mid(19, 17) << "|9999|35|\r"
         << "";
    const File read = parse(file.join('\n'));
    const Item *sugar = findItem(read, Flow::Sales, "A1", "5102");
    QVERIFY(sugar);
    QCOMPARE(sugar->vlItem, Cents(10000 + 4000));
    QCOMPARE(sugar->vlPis, Cents(165 + 66));
    QCOMPARE(sugar->vlCofins, Cents(760 + 304));
    QCOMPARE(sugar->line, qint64(12));
    QCOMPARE(int(std::count_if(read.items.begin(), read.items.end(),
                               [](const Item &i) { return i.codItem == QLatin1String("A1"); })),
             1);
    QCOMPARE(read.establishments, QStringList({QStringLiteral("12345678000195"), QStringLiteral("98765432000110")}));
}

// What is not a regular file is refused at once, FIFO included, with the
// reason in Portuguese.
void TestEfdReader::openRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "missing"
                             << "arquivo não encontrado.";
    QTest::newRow("folder") << "folder"
                            << "é uma pasta, não um arquivo.";
    QTest::newRow("FIFO") << "fifo"
                          << "não é um arquivo comum (é um dispositivo, uma FIFO...).";
    QTest::newRow("null device") << "null"
                                 << "não é um arquivo comum (é um dispositivo, uma FIFO...).";
    QTest::newRow("unreadable") << "unreadable"
                                << "sem permissão de leitura.";
}

void TestEfdReader::openRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("efd.txt"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("efd.txt")));
#ifdef Q_OS_WIN
    if (kind == QLatin1String("fifo") || kind == QLatin1String("null") || kind == QLatin1String("unreadable"))
        QSKIP("POSIX files and permissions");
#else
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (kind == QLatin1String("null"))
        path = QStringLiteral("/dev/null");
    if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QVERIFY(QFile::copy(fixture("vendas_2025_03.txt"), path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
#endif
    try {
        EfdReader::read(path);
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QDir::toNativeSeparators(path)
                     + QStringLiteral(": não foi possível abrir o arquivo da EFD-Contribuições: ") + why);
    }
}

// Two efd.txt of two folders are told apart; a name in ISO-8859-1 is shown readably.
void TestEfdReader::pathAsGiven()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("matriz")) && root.mkdir(QStringLiteral("filial")));
    const QString first = root.filePath(QStringLiteral("matriz/efd.txt")),
                  second = root.filePath(QStringLiteral("filial/efd.txt"));
    QVERIFY(QFile::copy(fixture("vendas_2025_03.txt"), first));
    QVERIFY(QFile::copy(fixture("vendas_2025_03.txt"), second));
    try {
        EfdReader::readAll({first, second});
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Dois arquivos da EFD para 03/2025: %1 e %2. Informe um arquivo por mês "
                                "(o original ou a retificadora).")
                     .arg(QDir::toNativeSeparators(first), QDir::toNativeSeparators(second)));
    }
#ifndef Q_OS_WIN
    // Made as an older system names it: "relatório" in ISO-8859-1. Not a
    // name a UTF-8 system decodes: said so, the letter shown as "?".
    const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/relat\xf3rio.txt";
    {
        QFile made;
        const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0 && made.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        made.write("|0000|006|\r\n");
    }
    const QString given = QFile::decodeName(latin1Name);
    QString message;
    try {
        EfdReader::read(given);
    } catch (const ReportError &e) {
        message = e.message();
    }
    ::unlink(latin1Name.constData()); // a name QTemporaryDir cannot remove
    if (given.contains(QChar::ReplacementCharacter))
        QCOMPARE(message,
                 dir.path()
                     + QStringLiteral("/relat?rio.txt: não foi possível abrir o arquivo da EFD-Contribuições: o nome "
                                      "do arquivo não está em UTF-8 (ISO-8859-1?) e não pode ser aberto por ele; "
                                      "renomeie o arquivo."));
    else // a locale in ISO-8859-1
        QCOMPARE(message,
                 dir.path()
                     + QStringLiteral("/relat\u00f3rio.txt, linha 1: o registro 0000 tem 2 campos; o leiaute tem 14."));
#endif
}

// A stop request (the window's, the batch command's signals) ends the read
// between two blocks of the file.
void TestEfdReader::stopRequestEndsTheRead()
{
    int asked = 0;
    const EfdReader::StopRequested stop = [&asked] { return ++asked > 1; };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("efd.txt"));
    QVERIFY(QFile::copy(fixture("vendas_2025_03.txt"), path));
    QVERIFY_THROWS_EXCEPTION(EfdReader::Stopped, EfdReader::read(path, [] { return true; }));
    const QList<QByteArray> lines = fixtureLines();
    QByteArray long_ = lines.mid(0, 12).join('\n') + '\n';
    while (long_.size() < 4 << 20)
        long_ += lines[11] + '\n';
    QBuffer endless;
    endless.setData(long_);
    QVERIFY(endless.open(QIODevice::ReadOnly));
    QVERIFY_THROWS_EXCEPTION(EfdReader::Stopped, EfdReader::read(endless, QStringLiteral("efd.txt"), stop));
    QCOMPARE(asked, 2);
}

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
