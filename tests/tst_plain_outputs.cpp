#include "pdf_words.h"
#include "report_rows.h"
#include "scoped_locale.h"
#include "zip_entries.h"

#include "host_files.h"
#include "prepared_report.h"
#include "progress_sink.h"
#include "report_export.h"
#include "report_headings.h"
#include "working_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The plain report (no review additions) against reference files written by
// the program before the review option existed. PAVESSA_UPDATE_REFERENCES=1
// rewrites them; review the diff before committing.
class TestPlainOutputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void csvBytes();
    void csvBytesUnderAnySettings_data();
    void csvBytesUnderAnySettings();
    void xlsxParts();
    void pdfWords();

private:
    QString write(ExportFormat format, const QString &name);
    void compareWithReference(const QString &name, const QByteArray &actual);
    QTemporaryDir m_dir;
    WorkingTable m_table;
    ReportHeadings m_headings{Movement::Sales, QDate(2011, 1, 1), QDate(2011, 12, 31)};
    QDateTime m_preparedAt{QDate(2024, 5, 6), QTime(14, 3, 9)};
};

void TestPlainOutputs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ReportRows::fill(m_table, 120);
    ReportRows::append(m_table,
                       {"12/2011", "X;1", "Descrição com \"aspas\" e ; ponto e vírgula", "5405", "3004.90.99", 3,
                        1234567.891, 0, 0, 0, 2.1, 25925.93, 9.9, 122222.22});
}

QString TestPlainOutputs::write(ExportFormat format, const QString &name)
{
    const QString path = m_dir.filePath(name);
    NullProgressSink sink;
    if (!exportReport(format, path, PreparedReport(m_table, m_headings, m_preparedAt), sink, HostFiles()))
        return {};
    return path;
}

void TestPlainOutputs::compareWithReference(const QString &name, const QByteArray &actual)
{
    const QString path = QStringLiteral(PAVESSA_TEST_DIR "/data/plain/") + name;
    if (qEnvironmentVariableIntValue("PAVESSA_UPDATE_REFERENCES")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(actual);
        return;
    }
    QFile in(path);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray expected = in.readAll();
    if (actual != expected) {
        const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
        for (qsizetype i = 0; i < std::min(a.size(), e.size()); ++i)
            QCOMPARE(QString::fromUtf8(a[i]), QString::fromUtf8(e[i]));
        QCOMPARE(a.size(), e.size());
    }
}

void TestPlainOutputs::csvBytes()
{
    QFile csv(write(ExportFormat::Csv, QStringLiteral("r.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    compareWithReference(QStringLiteral("report.csv"), csv.readAll());
}

// The CSV is for other programs to read: the Brazilian number format whatever
// the regional settings, Latin digits only, byte for byte the same file.
void TestPlainOutputs::csvBytesUnderAnySettings_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("pt_BR") << "pt_BR";
    QTest::newRow("en_US: 1,234.56") << "en_US";
    QTest::newRow("de_CH: 1’234.56") << "de_CH";
    QTest::newRow("fa_IR: Persian digits") << "fa_IR";
    QTest::newRow("ar_SA: Arabic-Indic digits") << "ar_SA";
}

void TestPlainOutputs::csvBytesUnderAnySettings()
{
    QFETCH(QString, locale);
    const ScopedLocale settings{QLocale(locale)};
    QFile csv(write(ExportFormat::Csv, QStringLiteral("r-%1.csv").arg(locale)));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    compareWithReference(QStringLiteral("report.csv"), csv.readAll());
}

void TestPlainOutputs::xlsxParts()
{
    const QString xlsx = write(ExportFormat::Xlsx, QStringLiteral("r.xlsx"));
    QByteArray all;
    const ZipEntries zip(xlsx);
    const QStringList parts = zip.names();
    for (const QString &part : parts) {
        // What a spreadsheet program shows: cells, formats and sheets. The
        // library's theme and document properties are its own business.
        if (part.startsWith(QLatin1String("docProps/")) || part.startsWith(QLatin1String("xl/theme/")))
            continue;
        all += "== " + part.toUtf8() + '\n';
        all += zip.entry(part) + '\n';
    }
    compareWithReference(QStringLiteral("report.xlsx.parts"), all);
}

void TestPlainOutputs::pdfWords()
{
    QByteArray all;
    for (const PdfWord &word : ::pdfWords(write(ExportFormat::Pdf, QStringLiteral("r.pdf"))))
        all += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(word.page)
                   .arg(word.box.left(), 0, 'f', 2)
                   .arg(word.box.top(), 0, 'f', 2)
                   .arg(word.box.right(), 0, 'f', 2)
                   .arg(word.box.bottom(), 0, 'f', 2)
                   .arg(word.text)
                   .toUtf8();
    if (qEnvironmentVariableIntValue("PAVESSA_UPDATE_REFERENCES")) {
        compareWithReference(QStringLiteral("report.pdf.words"), all);
        return;
    }
    // The same words on the same pages, each where it was within half a
    // point: a new version of the fonts' rasteriser may move a glyph a hair.
    QFile in(QStringLiteral(PAVESSA_TEST_DIR "/data/plain/report.pdf.words"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> expected = in.readAll().split('\n');
    const QList<QByteArray> actual = all.split('\n');
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString seen = QString::fromUtf8(actual[i]), wanted = QString::fromUtf8(expected[i]);
        const QStringList a = seen.split(QLatin1Char(' ')), e = wanted.split(QLatin1Char(' '));
        bool same = a.size() == e.size() && a.size() >= 6 ? a[0] == e[0] && a.mid(5) == e.mid(5) : seen == wanted;
        for (int c = 1; same && a.size() >= 6 && c < 5; ++c)
            same = std::abs(a[c].toDouble() - e[c].toDouble()) <= 0.5;
        QVERIFY2(same, qPrintable(QStringLiteral("word %1: \"%2\", expected \"%3\"").arg(i + 1).arg(seen, wanted)));
    }
}

QTEST_MAIN(TestPlainOutputs)
#include "tst_plain_outputs.moc"
