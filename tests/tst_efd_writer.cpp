// The EFD writer over a demo database: the file it writes for a month is read
// back and reconciles with the report of that month to nothing, in each way
// of writing it; each planted difference comes out as its line.
#include "efd_reader.h"
#include "efd_reconciliation.h"
#include "host_database.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_headings.h"
#include "report_run.h"
#include "scoped_environment.h"
#include "selection.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace EfdReconciliation;
using Kind = Line::Kind;

Q_DECLARE_METATYPE(Movement)

class TestEfdWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanFileReconciles_data();
    void cleanFileReconciles();
    void plantedDifferences();
    void largeFileReadInTwoHalves();
    void severalMonthsTogether();
    void tamperedFileRefused();

private:
    QString writeEfd(const QStringList &options);
    const WorkingTable &report(Movement movement);

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnvironment> m_aliases;
    std::unique_ptr<HostDatabase> m_db;
    std::unique_ptr<ReportRun> m_run;
    int m_files = 0;
};

static const QDate March(2025, 3, 1);

void TestEfdWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString database = m_dir.filePath(QStringLiteral("demo.db"));
    QProcess process;
    process.start(QStringLiteral(PAVESSA_MAKE_DEMO_DB),
                  {QStringLiteral("--sales-items"), QStringLiteral("3000"), QStringLiteral("--from"),
                   QStringLiteral("2025-02-01"), QStringLiteral("--to"), QStringLiteral("2025-04-30"), database});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString aliases = m_dir.filePath(QStringLiteral("aliases.ini"));
    QFile file(aliases);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[TAVORIN]\ndriver=sqlite\ndatabase=demo.db\n");
    file.close();
    m_aliases = std::make_unique<ScopedEnvironment>("PAVESSA_ALIASES", QFile::encodeName(aliases));
    m_db = std::make_unique<HostDatabase>();
    m_run = std::make_unique<ReportRun>(*m_db);
}

QString TestEfdWriter::writeEfd(const QStringList &options)
{
    const QString path = m_dir.filePath(QStringLiteral("efd-%1.txt").arg(++m_files));
    const QStringList month = options.contains(QStringLiteral("--month"))
        ? QStringList{}
        : QStringList{QStringLiteral("--month"), QStringLiteral("03/2025")};
    QProcess process;
    process.start(QStringLiteral(PAVESSA_MAKE_EFD), month + options + QStringList{path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return path;
}

const WorkingTable &TestEfdWriter::report(Movement movement)
{
    NullProgressSink sink;
    m_run->execute(FixedSelection(March, QDate(2025, 3, 31), movement, {}, {}), sink);
    return m_run->table();
}

static ReportHeadings march(Movement movement) { return {movement, March, QDate(2025, 3, 31)}; }

void TestEfdWriter::cleanFileReconciles_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Movement>("movement");
    QTest::newRow("sales, documents") << QStringList{} << Movement::Sales;
    QTest::newRow("sales, consolidated") << QStringList{QStringLiteral("--consolidated")} << Movement::Sales;
    QTest::newRow("sales, layout before 2019")
        << QStringList{QStringLiteral("--layout"), QStringLiteral("004")} << Movement::Sales;
    QTest::newRow("sales, each line over 7 documents")
        << QStringList{QStringLiteral("--split"), QStringLiteral("7")} << Movement::Sales;
    // The first establishment's notes of an item count beside the second's consolidation.
    QTest::newRow("sales, two establishments")
        << QStringList{QStringLiteral("--two-establishments")} << Movement::Sales;
    QTest::newRow("purchases, two establishments")
        << QStringList{QStringLiteral("--movement"), QStringLiteral("compras"), QStringLiteral("--two-establishments")}
        << Movement::Purchases;
    QTest::newRow("purchases, documents")
        << QStringList{QStringLiteral("--movement"), QStringLiteral("compras")} << Movement::Purchases;
    QTest::newRow("purchases, consolidated")
        << QStringList{QStringLiteral("--movement"), QStringLiteral("compras"), QStringLiteral("--consolidated")}
        << Movement::Purchases;
}

void TestEfdWriter::cleanFileReconciles()
{
    QFETCH(QStringList, options);
    QFETCH(Movement, movement);
    const QString path = writeEfd(options);
    QVERIFY(!path.isEmpty());
    const WorkingTable &table = report(movement);
    QVERIFY(table.rowCount() > 20);
    const Result result = reconcile(table, march(movement), EfdReader::readAll({path}));
    QStringList other;
    for (const Line &line : result.lines)
        if (line.kind != Kind::Summary)
            other << QStringLiteral("%1 %2 %3 %4").arg(kindText(line.kind), line.codigo, line.campo, line.detalhe);
    QCOMPARE(other, QStringList());
    QCOMPARE(result.lines.size(), size_t(2));
    QVERIFY(result.lines[0].relatorio > 0);
    QCOMPARE(result.lines[0].diferenca(), Cents(0));
    QCOMPARE(result.lines[1].diferenca(), Cents(0));
    QVERIFY(result.findings.empty());
    const QString read = options.contains(QStringLiteral("--two-establishments"))
        ? QStringLiteral("estabelecimentos lidos (CNPJ): 12345678000195, 12345678000276")
        : QStringLiteral("estabelecimentos lidos (CNPJ): 12345678000195");
    QVERIFY2(result.lines[0].detalhe.endsWith(read), qPrintable(result.lines[0].detalhe));
}

void TestEfdWriter::plantedDifferences()
{
    const WorkingTable &table = report(Movement::Sales);
    QString taxed, other, absent;
    for (int row = 0; row < table.rowCount(); ++row) {
        const WorkingTable::Row &r = table.row(row);
        if (r.aliqPis == 1.65 && taxed.isEmpty())
            taxed = r.codigo;
        else if (r.aliqPis == 1.65 && r.codigo != taxed && other.isEmpty())
            other = r.codigo;
        else if (r.codigo != taxed && r.codigo != other && absent.isEmpty())
            absent = r.codigo;
    }
    QVERIFY(!taxed.isEmpty() && !other.isEmpty() && !absent.isEmpty());
    const QString path =
        writeEfd({QStringLiteral("--plant"), QStringLiteral("aliquota:") + taxed, QStringLiteral("--plant"),
                  QStringLiteral("valor:") + other, QStringLiteral("--plant"), QStringLiteral("falta:") + absent,
                  QStringLiteral("--plant"), QStringLiteral("extra:NOVO1")});
    QVERIFY(!path.isEmpty());
    const Result result = reconcile(table, march(Movement::Sales), EfdReader::readAll({path}));
    QSet<QString> kinds;
    for (const Line &line : result.lines) {
        if (line.kind == Kind::Rates) {
            QCOMPARE(line.codigo, taxed);
            QCOMPARE(line.cst, QStringLiteral("04"));
        } else if (line.kind == Kind::Value) {
            QCOMPARE(line.codigo, other);
            if (line.campo == QLatin1String("Total R$"))
                QCOMPARE(line.diferenca(), Cents(-1000));
        } else if (line.kind == Kind::ReportOnly) {
            QCOMPARE(line.codigo, absent);
        } else if (line.kind == Kind::FileOnly) {
            QCOMPARE(line.codigo, QStringLiteral("NOVO1"));
        }
        kinds << kindText(line.kind);
    }
    for (const Kind kind :
         {Kind::Summary, Kind::Rates, Kind::Value, Kind::ReportOnly, Kind::FileOnly, Kind::Contribution})
        QVERIFY2(kinds.contains(kindText(kind)), qPrintable(kindText(kind)));
    QVERIFY(!result.findings.empty());
    QCOMPARE(result.findings.front().rule, QStringLiteral("EFD"));
    QCOMPARE(result.findings.front().codigo, taxed);
    QVERIFY(result.findings.front().detalhe.startsWith(QStringLiteral("Na EFD com CST 04 (monofásico")));
}

// A file past 16 MB is read in two halves on two threads; it must give what
// one pass over it gives, line numbers included.
void TestEfdWriter::largeFileReadInTwoHalves()
{
    const QString path = writeEfd(
        {QStringLiteral("--split"), QStringLiteral("700"), QStringLiteral("--plant"), QStringLiteral("extra:NOVO1")});
    QVERIFY(!path.isEmpty());
    QVERIFY2(QFileInfo(path).size() > (16 << 20), qPrintable(QString::number(QFileInfo(path).size())));
    const Efd::File halves = EfdReader::read(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Efd::File whole = EfdReader::read(file, QStringLiteral("x"));
    QCOMPARE(halves.lineCount, whole.lineCount);
    QCOMPARE(halves.items.size(), whole.items.size());
    auto text = [](const Efd::File &f) {
        QStringList items;
        for (const Efd::Item &i : f.items)
            items << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                         .arg(i.codItem, i.cfop)
                         .arg(i.vlItem)
                         .arg(i.vlPis)
                         .arg(i.vlCofins)
                         .arg(i.line)
                         .arg(i.cstPis);
        items.sort();
        return items;
    };
    QCOMPARE(text(halves), text(whole));
    QCOMPARE(halves.pis.size(), whole.pis.size());
    QCOMPARE(halves.pis[0].line, whole.pis[0].line);
    QCOMPARE(halves.pis[0].vlContApur, whole.pis[0].vlContApur);
    QCOMPARE(halves.products.size(), whole.products.size());
}

// One file a month, read together, against the report of the three months.
void TestEfdWriter::severalMonthsTogether()
{
    QStringList files;
    for (const char *month : {"02/2025", "03/2025", "04/2025"})
        files << writeEfd({QStringLiteral("--month"), QString::fromUtf8(month)});
    QVERIFY(!files.contains(QString()));
    NullProgressSink sink;
    m_run->execute(FixedSelection(QDate(2025, 2, 1), QDate(2025, 4, 30), Movement::Sales, {}, {}), sink);
    const Result result = reconcile(m_run->table(), m_run->headings(), EfdReader::readAll(files));
    QStringList other;
    for (const Line &line : result.lines)
        if (line.kind != Kind::Summary || line.diferenca() != 0)
            other << QStringLiteral("%1 %2 %3 %4 %5 %6")
                         .arg(kindText(line.kind), line.mes, line.codigo, line.campo)
                         .arg(line.relatorio)
                         .arg(line.efd);
    QCOMPARE(other, QStringList());
    QCOMPARE(result.lines.size(), size_t(6));
}

// A note taken out of a filing and only 9999 mended: 9900 tells, before any
// difference is blamed on the report.
void TestEfdWriter::tamperedFileRefused()
{
    const QString path = writeEfd({});
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    const auto note =
        std::find_if(lines.begin(), lines.end(), [](const QByteArray &l) { return l.startsWith("|C170|"); });
    QVERIFY(note != lines.end());
    lines.erase(note);
    qint64 c170 = 0, at9900 = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        c170 += lines[i].startsWith("|C170|");
        if (lines[i].startsWith("|9900|C170|"))
            at9900 = i + 1;
        if (lines[i].startsWith("|9999|"))
            lines[i] = "|9999|" + QByteArray::number(i + 1) + "|\r";
    }
    QVERIFY(at9900 > 0);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n'));
    file.close();
    try {
        EfdReader::readAll({path});
        QFAIL("no error");
    } catch (const ReportError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("%1, linha %2: o registro 9900 diz %3 registros C170; o arquivo tem %4: "
                                "arquivo incompleto ou alterado.")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(at9900)
                     .arg(c170 + 1)
                     .arg(c170));
    }
}

QTEST_GUILESS_MAIN(TestEfdWriter)
#include "tst_efd_writer.moc"
