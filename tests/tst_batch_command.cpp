// pavessa-report end to end: its exit codes, the CSV it writes, and that a
// failure never leaves a partial file or spoils an existing one.
#include "batch_process.h"
#include "fixture_db.h"
#include "pdf_words.h"
#include "zip_entries.h"

#include <QDir>
#include <QTest>

#include <functional>

namespace {

using Outcome = BatchOutcome;

void fill(FixtureDatabase &f)
{
    f.addProduct(QStringLiteral("007"), QStringLiteral("Óleo de Soja; \"Lirae\" 900ml"), QStringLiteral("1507.90.11"));
    f.addProduct(QStringLiteral("012"), QStringLiteral("Açúcar Cristal 1kg"), QStringLiteral("17019900"), 0.65, 3);
    f.addTax(QStringLiteral("012"), QStringLiteral("SP"), QStringLiteral("Subst. Tributária"));
    f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("012"), 1250.5, 3520.4);
    f.addSale(QStringLiteral("2011-03-16"), QStringLiteral("6.102"), QStringLiteral("012"), 2, 7.5);
    f.addSale(QStringLiteral("2011-04-01"), QStringLiteral("5102"), QStringLiteral("007"), 3, 21.9, 12);
    f.release();
}

// The child runs under these regional settings, as LANG and LC_ALL give them.
std::function<void(QProcess &)> underSettings(const QString &locale)
{
    return [locale](QProcess &p) {
        QProcessEnvironment env = p.processEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        p.setProcessEnvironment(env);
    };
}

} // namespace

class TestBatchCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesCsv()
    {
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("relatorio.csv"));
        const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                                    QStringLiteral("01/03/2011"), QStringLiteral("--to"), QStringLiteral("2011-04-30"),
                                    QStringLiteral("--output"), out});
        QCOMPARE(o.err, QString());
        QCOMPARE(o.out, QString());
        QCOMPARE(o.exitCode, 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "MES;CODIGO;DESCRICAO;QUANTIDADE;TOTAL;ALIQ_ICMS;BASE_ICMS;VALOR_ICMS;ALIQ_PIS;VALOR_PIS;ALIQ_COFINS;VALOR_"
            "COFINS;CFOP;NCM\r\n"
            "03/2011;012;Açúcar Cristal 1kg;1.250,500;3.520,40;18;3.520,40;633,67;0,65;22,88;3;105,61;5403;17019900\r\n"
            "03/2011;012;Açúcar Cristal 1kg;2,000;7,50;18;7,50;1,35;0,65;0,05;3;0,23;6405;17019900\r\n"
            "04/2011;007;\"Óleo de Soja; \"\"Lirae\"\" "
            "900ml\";3,000;21,90;12;21,90;2,63;1,65;0,36;7,6;1,66;5102;1507.90.11\r\n";
        QCOMPARE(file.readAll(), expected);
    }

    // The CSV never depends on the regional settings: the month is a date's
    // month, not a cut of its text, and the numbers are Brazilian (Latin
    // digits, "1.234,56") under any settings, or none (C, POSIX).
    void settingsDoNotChangeRows_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("brazilian"); // Brazilian settings, or none
        QTest::newRow("pt_BR") << "pt_BR.UTF-8" << true;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << true;
        QTest::newRow("POSIX") << "POSIX" << true;
        QTest::newRow("en_US: M/d/yy, 1,234.56") << "en_US.UTF-8" << false;
        QTest::newRow("sv_SE: yyyy-MM-dd, 1 234,56") << "sv_SE.UTF-8" << false;
        QTest::newRow("en_AU: d/M/yy") << "en_AU.UTF-8" << false;
        QTest::newRow("fa_IR: Persian digits") << "fa_IR.UTF-8" << false;
        QTest::newRow("ar_SA: Arabic-Indic digits") << "ar_SA.UTF-8" << false;
    }
    void settingsDoNotChangeRows()
    {
        QFETCH(QString, locale);
        QFETCH(bool, brazilian);
#ifdef Q_OS_WIN
        if (!brazilian)
            QSKIP("Windows takes the regional settings from the user's profile, not from LANG");
#else
        Q_UNUSED(brazilian);
#endif
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Feijão 1kg"), QStringLiteral("07133399"));
        // Days on both sides of 12 and of 10, in two years: one row per month.
        for (const char *date :
             {"2024-12-05", "2024-12-25", "2025-03-01", "2025-03-13", "2025-03-31", "2025-10-02", "2025-10-20"})
            f.addSale(QString::fromLatin1(date), QStringLiteral("5102"), QStringLiteral("1"), 1.5, 1234.56);
        f.release();
        auto csvUnder = [&](const QString &name) {
            const QString out = QDir(f.dir()).filePath(QStringLiteral("r-%1.csv").arg(name));
            const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"),
                                        QStringLiteral("--from"), QStringLiteral("2024-01-01"), QStringLiteral("--to"),
                                        QStringLiteral("2025-12-31"), QStringLiteral("--output"), out},
                                       underSettings(name));
            QFile file(out);
            return o.exitCode == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(qPrintable(o.err));
        };
        const QByteArray reference = csvUnder(QStringLiteral("pt_BR.UTF-8"));
        const QByteArray csv = csvUnder(locale);
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "MES;CODIGO;DESCRICAO;QUANTIDADE;TOTAL;ALIQ_ICMS;BASE_ICMS;VALOR_ICMS;ALIQ_PIS;VALOR_PIS;ALIQ_COFINS;VALOR_"
            "COFINS;CFOP;NCM\r\n"
            "12/2024;1;Feijão 1kg;3,000;2.469,12;18;2.469,12;444,44;1,65;40,74;7,6;187,65;5102;07133399\r\n"
            "03/2025;1;Feijão 1kg;4,500;3.703,68;18;3.703,68;666,66;1,65;61,11;7,6;281,48;5102;07133399\r\n"
            "10/2025;1;Feijão 1kg;3,000;2.469,12;18;2.469,12;444,44;1,65;40,74;7,6;187,65;5102;07133399\r\n";
        QCOMPARE(reference, expected);
        // The rows, and the Brazilian number format the README promises.
        QCOMPARE(csv, reference);
    }

    // Texts a spreadsheet program would run as formulas get a leading
    // apostrophe; numbers, negative ones too, stay numbers.
    void formulaLikeTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QByteArray>("expected"); // the line's start: month, code, name, quantity
        QTest::newRow("equals sign") << "001"
                                     << "=1+1" << 1.0 << QByteArray("03/2011;001;'=1+1;1,000;");
        QTest::newRow("plus sign") << "001"
                                   << "+55 11 5555-0000" << 1.0 << QByteArray("03/2011;001;'+55 11 5555-0000;1,000;");
        QTest::newRow("minus sign") << "001"
                                    << "-2+3" << 1.0 << QByteArray("03/2011;001;'-2+3;1,000;");
        QTest::newRow("at sign") << "001"
                                 << "@SOMA(A1:A9)" << 1.0 << QByteArray("03/2011;001;'@SOMA(A1:A9);1,000;");
        QTest::newRow("tab") << "001"
                             << "\tHIPERLINK" << 1.0 << QByteArray("03/2011;001;'\tHIPERLINK;1,000;");
        QTest::newRow("carriage return") << "001"
                                         << "\rX" << 1.0 << QByteArray("03/2011;001;\"'\rX\";1,000;");
        QTest::newRow("in the code") << "=2*3"
                                     << "Normal" << 1.0 << QByteArray("03/2011;'=2*3;Normal;1,000;");
        QTest::newRow("negative quantity stays a number")
            << "001"
            << "Devolução" << -3.0 << QByteArray("03/2011;001;Devolução;-3,000;");
        QTest::newRow("sign inside a text") << "001"
                                            << "Óleo 1+1" << 1.0 << QByteArray("03/2011;001;Óleo 1+1;1,000;");
    }
    void formulaLikeTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(double, quantity);
        QFETCH(QByteArray, expected);
        FixtureDatabase f;
        f.addProduct(code, name);
        f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), code, quantity, 10);
        f.release();
        const QString out = QDir(f.dir()).filePath(QStringLiteral("relatorio.csv"));
        const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                                    QStringLiteral("01/03/2011"), QStringLiteral("--to"), QStringLiteral("31/03/2011"),
                                    QStringLiteral("--output"), out});
        QCOMPARE(o.exitCode, 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        const QByteArray line = csv.mid(csv.indexOf("\r\n") + 2);
        QVERIFY2(line.startsWith(expected), line.constData());
    }

    void usageFaults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("fault");
        const QStringList good{QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                               QStringLiteral("01/03/2011"), QStringLiteral("--to"),   QStringLiteral("31/03/2011")};
        QTest::newRow("bad date") << QStringList{QStringLiteral("--movement"), QStringLiteral("vendas"),
                                                 QStringLiteral("--from"),     QStringLiteral("31/02/2011"),
                                                 QStringLiteral("--to"),       QStringLiteral("31/03/2011"),
                                                 QStringLiteral("--output"),   QStringLiteral("x.csv")}
                                  << "31/02/2011";
        QTest::newRow("unknown movement")
            << QStringList{QStringLiteral("--movement"), QStringLiteral("devolucoes"), QStringLiteral("--from"),
                           QStringLiteral("01/03/2011"), QStringLiteral("--to"),       QStringLiteral("31/03/2011"),
                           QStringLiteral("--output"),   QStringLiteral("x.csv")}
            << "devolucoes";
        QTest::newRow("missing output") << good << "--output";
        QTest::newRow("unknown output type")
            << (good + QStringList{QStringLiteral("--output"), QStringLiteral("x.doc")}) << "x.doc";
        QTest::newRow("unknown output type, the known ones listed")
            << (good + QStringList{QStringLiteral("--output"), QStringLiteral("x.doc")})
            << "tipo de arquivo de saída desconhecido: \"x.doc\" (use .csv, .pdf ou .xlsx)";
        const QStringList to{QStringLiteral("--to"), QStringLiteral("31/03/2011"), QStringLiteral("--output"),
                             QStringLiteral("x.csv")};
        const QStringList sales{QStringLiteral("--movement"), QStringLiteral("vendas")};
        QTest::newRow("negative year") << (sales + QStringList{QStringLiteral("--from"), QStringLiteral("-2026-01-01")}
                                           + to)
                                       << "-2026-01-01";
        QTest::newRow("negative year, day first")
            << (sales + QStringList{QStringLiteral("--from"), QStringLiteral("01/01/-2026")} + to) << "01/01/-2026";
        QTest::newRow("year zero") << (sales + QStringList{QStringLiteral("--from"), QStringLiteral("0000-01-01")} + to)
                                   << "0000-01-01";
        QTest::newRow("option twice") << (good
                                          + QStringList{QStringLiteral("--movement"), QStringLiteral("compras"),
                                                        QStringLiteral("--output"), QStringLiteral("x.csv")})
                                      << "--movement foi informada mais de uma vez";
        QTest::newRow("option twice, one inline")
            << (good
                + QStringList{QStringLiteral("--output=a.csv"), QStringLiteral("--output"), QStringLiteral("x.csv")})
            << "--output foi informada mais de uma vez";
        QTest::newRow("short and long spelling") << (good
                                                     + QStringList{QStringLiteral("-q"), QStringLiteral("--quiet"),
                                                                   QStringLiteral("--output"), QStringLiteral("x.csv")})
                                                 << "--quiet foi informada mais de uma vez";
        QTest::newRow("missing option") << QStringList{QStringLiteral("--movement"), QStringLiteral("compras"),
                                                       QStringLiteral("--to"),       QStringLiteral("31/03/2011"),
                                                       QStringLiteral("--output"),   QStringLiteral("x.csv")}
                                        << "--from";
        QTest::newRow("efd without review") << (good
                                                + QStringList{QStringLiteral("--efd"), QStringLiteral("e.txt"),
                                                              QStringLiteral("--output"), QStringLiteral("x.pdf")})
                                            << "--efd só vale com --review";
        QTest::newRow("efd into a csv") << (good
                                            + QStringList{QStringLiteral("--review"), QStringLiteral("--efd"),
                                                          QStringLiteral("e.txt"), QStringLiteral("--output"),
                                                          QStringLiteral("x.csv")})
                                        << "--efd pede um .pdf ou .xlsx";
        QTest::newRow("check with report options")
            << QStringList{QStringLiteral("--check"), QStringLiteral("--output"), QStringLiteral("x.csv")}
            << "--check só aceita --alias";
    }
    void usageFaults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fault);
        const Outcome o = runBatch(arguments);
        QCOMPARE(o.exitCode, 2);
        QVERIFY2(o.err.contains(fault), qPrintable(o.err));
        QVERIFY2(o.err.contains(QStringLiteral("Uso:")), qPrintable(o.err));
    }

    // What a newcomer gets wrong in the alias file or on the command line:
    // each fault is said in words that point at it, never in the engine's.
    void unclearFaultsSaidPlainly_data()
    {
        QTest::addColumn<QString>("aliases"); // the alias file's text; "(folder)" or "(huge)" for those
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notInMessage");
        const QStringList run{QStringLiteral("--movement"), QStringLiteral("vendas"),   QStringLiteral("--from"),
                              QStringLiteral("01/03/2011"), QStringLiteral("--to"),     QStringLiteral("31/03/2011"),
                              QStringLiteral("--quiet"),    QStringLiteral("--output"), QStringLiteral("r.csv")};
        QTest::newRow("folder as database")
            << "[TAVORIN]\ndriver=sqlite\ndatabase=pasta\n"
            << run << 1 << "é uma pasta; database= deve indicar o arquivo do banco de dados"
            << "não encontrado";
        QTest::newRow("zero-byte database") << "[TAVORIN]\ndriver=sqlite\ndatabase=vazio.db\n"
                                            << run << 1 << "está vazio (0 bytes) e não é um banco de dados"
                                            << "no such table";
        QTest::newRow("folder as alias file") << "(folder)" << run << 1 << "é uma pasta; indique o arquivo"
                                              << "não encontrado";
        QTest::newRow("alias file far too large") << "(huge)" << run << 1 << "grande demais para um arquivo de aliases"
                                                  << "não encontrado";
        QTest::newRow("same alias twice")
            << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n\n[tavorin]\ndriver=sqlite\ndatabase=outro.db\n"
            << run << 1 << "define o alias \"TAVORIN\" mais de uma vez (linhas 1 e 5)" << QString();
        QTest::newRow("same alias twice, checked")
            << "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n"
            << QStringList{QStringLiteral("--check")} << 1 << "(linhas 1 e 4)" << QString();
        QTest::newRow("empty alias name") << QString() << (run + QStringList{QStringLiteral("--alias=")}) << 2
                                          << "falta o nome do alias em --alias" << QString();
        QTest::newRow("blank alias name")
            << QString() << (run + QStringList{QStringLiteral("--alias"), QStringLiteral(" ")}) << 2
            << "falta o nome do alias em --alias" << QString();
    }
    void unclearFaultsSaidPlainly()
    {
        QFETCH(QString, aliases);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, notInMessage);
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        QVERIFY(dir.mkdir(QStringLiteral("pasta")));
        QFile(dir.filePath(QStringLiteral("vazio.db"))).open(QIODevice::WriteOnly);
        QString aliasFile = f.aliasFile();
        if (aliases == QLatin1String("(folder)")) {
            aliasFile = dir.filePath(QStringLiteral("pasta"));
        } else if (aliases == QLatin1String("(huge)")) {
            QFile huge(aliasFile);
            QVERIFY(huge.open(QIODevice::Append));
            QVERIFY(huge.resize(qint64(64) << 20)); // sparse: no disk spent on it
        } else if (!aliases.isEmpty()) {
            f.writeAliases(aliases);
        }
        for (QString &argument : arguments) {
            if (argument.startsWith(QLatin1String("r.")))
                argument = dir.filePath(argument);
        }
        const Outcome o = runBatch(arguments, [&](QProcess &p) {
            QProcessEnvironment env = p.processEnvironment();
            env.insert(QStringLiteral("PAVESSA_ALIASES"), aliasFile);
            p.setProcessEnvironment(env);
        });
        const QString said = o.exitCode == 2 ? o.err : o.err + o.out;
        QCOMPARE(o.exitCode, exitCode);
        QVERIFY2(said.contains(message), qPrintable(said));
        QVERIFY2(notInMessage.isEmpty() || !said.contains(notInMessage), qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("[ERROR]")), qPrintable(said));
        QCOMPARE(dir.entryList({QStringLiteral("r.*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void reversedPeriod()
    {
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("relatorio.csv"));
        const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                                    QStringLiteral("30/04/2011"), QStringLiteral("--to"), QStringLiteral("01/03/2011"),
                                    QStringLiteral("--quiet"), QStringLiteral("--output"), out});
        QCOMPARE(o.exitCode, 0);
        QVERIFY2(o.err.contains(QStringLiteral("30/04/2011")) && o.err.contains(QStringLiteral("posterior")),
                 qPrintable(o.err));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count("\r\n"), 1); // the heading line only
    }

    void readWarningsOnStderr()
    {
        FixtureDatabase f;
        f.addProduct(QStringLiteral("1"), QStringLiteral("Produto"));
        f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5102"), QStringLiteral("1"), 1, 10);
        f.addSale(QStringLiteral("2011-02-30"), QStringLiteral("5102"), QStringLiteral("1"), 1, 5);
        f.release();
        const QString out = QDir(f.dir()).filePath(QStringLiteral("relatorio.csv"));
        const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                                    QStringLiteral("01/01/2011"), QStringLiteral("--to"), QStringLiteral("31/12/2011"),
                                    QStringLiteral("--quiet"), QStringLiteral("--output"), out});
        QCOMPARE(o.exitCode, 0);
        QVERIFY2(o.err.contains(QStringLiteral("1 valor do banco de dados")), qPrintable(o.err));
        QVERIFY2(o.err.contains(QStringLiteral("tabela VENDDEVO, coluna DT_EMISS: \"2011-02-30\"")), qPrintable(o.err));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        QVERIFY2(csv.contains("\r\n;1;Produto;1,000;5,00;"), csv.constData()); // no month
        QVERIFY2(csv.contains("\r\n03/2011;1;Produto;1,000;10,00;"), csv.constData());
    }

    void help()
    {
        const Outcome o = runBatch({QStringLiteral("--help")});
        QCOMPARE(o.exitCode, 0);
        QVERIFY(o.out.contains(QStringLiteral("--movement")));
        QVERIFY2(o.out.contains(QStringLiteral("  --output     arquivo de saída: .csv, .pdf ou .xlsx\n")),
                 qPrintable(o.out));
    }

    // --review adds the grand total, "Resumo" and "Conferência" to a PDF or
    // xlsx; a CSV stays the plain rows.
    void review_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("pdf") << "r.pdf"
                             << QStringList{QStringLiteral("Resumo"), QStringLiteral("Conferência"),
                                            QStringLiteral("Página 1 de 3"), QStringLiteral("Página 3 de 3")};
        QTest::newRow("xlsx") << "r.xlsx"
                              << QStringList{QStringLiteral("<sheet name=\"Resumo\""),
                                             QStringLiteral("<sheet name=\"Conferência\"")};
    }
    void review()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, seen);
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(file);
        const QStringList arguments{
            QStringLiteral("--movement"), QStringLiteral("vendas"),   QStringLiteral("--from"),
            QStringLiteral("01/03/2011"), QStringLiteral("--to"),     QStringLiteral("30/04/2011"),
            QStringLiteral("--review"),   QStringLiteral("--output"), out};
        const Outcome o = runBatch(arguments);
        QCOMPARE(o.err, QString());
        QCOMPARE(o.exitCode, 0);
        const QString text = file.endsWith(QLatin1String(".xlsx"))
            ? QString::fromUtf8(ZipEntries(out).entry(QStringLiteral("xl/workbook.xml")))
            : runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), out, QStringLiteral("-")});
        for (const QString &s : seen)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + text));
    }

    // --efd adds the "Reconciliação": a beer the register taxes but the
    // filing has as monofásico shows as other rates, and as an EFD finding,
    // whatever the regional settings write the period's dates as.
    void reconcilesWithEfd_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("warning"); // empty: March is compared
        QTest::newRow("pt_BR") << "pt_BR.UTF-8"
                               << "30/04/2025"
                               << "";
        QTest::newRow("en_US: M/d/yy") << "en_US.UTF-8"
                                       << "30/04/2025"
                                       << "";
        QTest::newRow("de_DE: dd.MM.yy") << "de_DE.UTF-8"
                                         << "30/04/2025"
                                         << "";
        QTest::newRow("pt_PT: dd/MM/yy") << "pt_PT.UTF-8"
                                         << "30/04/2025"
                                         << "";
        // The file books March whole: half of it is named, not compared.
        QTest::newRow("half of March") << "en_US.UTF-8"
                                       << "15/03/2025"
                                       << "pavessa-report: aviso: O relatório cobre só 01/03/2025 a 15/03/2025 de "
                                          "03/2025; o mês não foi comparado com a EFD (vendas_2025_03.txt).\n";
    }
    void reconcilesWithEfd()
    {
        QFETCH(QString, locale);
        QFETCH(QString, to);
        QFETCH(QString, warning);
#ifdef Q_OS_WIN
        if (!locale.startsWith(QLatin1String("pt_BR")))
            QSKIP("Windows takes the regional settings from the user's profile, not from LANG");
#endif
        FixtureDatabase f;
        f.addProduct(QStringLiteral("A1"), QStringLiteral("Açúcar Cristal 1kg"), QStringLiteral("17019900"));
        f.addProduct(QStringLiteral("B2"), QStringLiteral("Cerveja Pilsen 350ml"), QStringLiteral("22030000"));
        f.addProduct(QStringLiteral("C3"), QStringLiteral("Arroz Tipo 1 5kg"), QStringLiteral("10063021"), 0, 0);
        f.addSale(QStringLiteral("2025-03-05"), QStringLiteral("5.102"), QStringLiteral("A1"), 1, 100.0);
        f.addSale(QStringLiteral("2025-03-05"), QStringLiteral("5.102"), QStringLiteral("C3"), 1, 50.0);
        f.addSale(QStringLiteral("2025-03-06"), QStringLiteral("5102"), QStringLiteral("A1"), 1, 50.0);
        f.addSale(QStringLiteral("2025-03-06"), QStringLiteral("5.405"), QStringLiteral("B2"), 1, 30.0);
        f.release();
        const QString out = QDir(f.dir()).filePath(QStringLiteral("r.pdf"));
        const Outcome o =
            runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                      QStringLiteral("01/03/2025"), QStringLiteral("--to"), to, QStringLiteral("--review"),
                      QStringLiteral("--quiet"), QStringLiteral("--efd"),
                      QStringLiteral(PAVESSA_TEST_DIR "/data/efd/vendas_2025_03.txt"), QStringLiteral("--output"), out},
                     underSettings(locale));
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(o.err, warning);
        const QString text =
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), out, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Reconciliação")), qPrintable(text));
        for (const QString &s : {QStringLiteral("Alíquotas"), QStringLiteral("Na EFD com CST 04 (monofásico"),
                                 QStringLiteral("vendas_2025_03.txt, linha 16")})
            QVERIFY2(text.contains(s) == warning.isEmpty(), qPrintable(s + QStringLiteral(" in:\n") + text));
    }

    void efdFaults_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("EFD ICMS/IPI") << "efd_icms_ipi.txt"
                                      << "efd_icms_ipi.txt, linha 1: é um arquivo da EFD ICMS/IPI";
        QTest::newRow("missing") << "nao_existe.txt"
                                 << "não foi possível abrir o arquivo da EFD";
    }
    void efdFaults()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("r.pdf"));
        const Outcome o =
            runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                      QStringLiteral("01/03/2011"), QStringLiteral("--to"), QStringLiteral("30/04/2011"),
                      QStringLiteral("--review"), QStringLiteral("--efd"),
                      QStringLiteral(PAVESSA_TEST_DIR "/data/efd/") + file, QStringLiteral("--output"), out});
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(message), qPrintable(o.err));
        QVERIFY(!QFile::exists(out));
    }

    void reviewLeavesCsvPlain()
    {
        FixtureDatabase f;
        fill(f);
        QByteArray written[2];
        for (int withReview = 0; withReview < 2; ++withReview) {
            const QString out = QDir(f.dir()).filePath(QStringLiteral("r%1.csv").arg(withReview));
            QStringList arguments{QStringLiteral("--movement"), QStringLiteral("vendas"),
                                  QStringLiteral("--from"),     QStringLiteral("01/03/2011"),
                                  QStringLiteral("--to"),       QStringLiteral("30/04/2011"),
                                  QStringLiteral("--output"),   out};
            if (withReview)
                arguments << QStringLiteral("--review");
            QCOMPARE(runBatch(arguments).exitCode, 0);
            QFile csv(out);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            written[withReview] = csv.readAll();
        }
        QVERIFY(!written[0].isEmpty());
        QCOMPARE(written[1], written[0]);
    }

    void version_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("pavessa-report") << QStringLiteral(PAVESSA_REPORT) << "pavessa-report";
        QTest::newRow("pavessa") << QStringLiteral(PAVESSA_PROGRAM) << "pavessa";
    }
    void version()
    {
        // Both print the version of the build, without a display.
        QFETCH(QString, program);
        QFETCH(QString, name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(program, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(consoleText(p.readAllStandardOutput()), name + QStringLiteral(" " PAVESSA_VERSION "\n"));
    }

    void failureLeavesExistingFileAlone()
    {
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("relatorio.csv"));
        {
            QFile old(out);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("relatório anterior");
        }
        const Outcome o =
            runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                      QStringLiteral("01/03/2011"), QStringLiteral("--to"), QStringLiteral("31/03/2011"),
                      QStringLiteral("--alias"), QStringLiteral("NENHUM"), QStringLiteral("--output"), out});
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("NENHUM")), qPrintable(o.err));
        QFile old(out);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("relatório anterior"));
        QCOMPARE(QDir(f.dir()).entryList(QDir::Files | QDir::Hidden).size(), 3); // host.db, aliases.ini, the old file
    }

    void unwritableTarget_data()
    {
        QTest::addColumn<QString>("target"); // relative to the fixture's folder
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("folder without write permission") << "fechada/r.csv" << true;
        QTest::newRow("folder that does not exist") << "fechada/nenhuma/r.csv" << false;
    }
    void unwritableTarget()
    {
        QFETCH(QString, target);
        QFETCH(bool, lockFolder);
        FixtureDatabase f;
        fill(f);
        const QString folder = QDir(f.dir()).filePath(QStringLiteral("fechada"));
        QVERIFY(QDir().mkpath(folder));
        if (lockFolder) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            if (QFileInfo(folder).isWritable())
                QSKIP("running with rights that ignore folder permissions");
        }
        const QString out = QDir(f.dir()).filePath(target);
        const Outcome o = runBatch({QStringLiteral("--movement"), QStringLiteral("vendas"), QStringLiteral("--from"),
                                    QStringLiteral("01/03/2011"), QStringLiteral("--to"), QStringLiteral("31/03/2011"),
                                    QStringLiteral("--output"), out});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("r.csv")), qPrintable(o.err));
        QVERIFY(QDir(folder).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_GUILESS_MAIN(TestBatchCommand)
#include "tst_batch_command.moc"
