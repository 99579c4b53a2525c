// Reading Paradox tables: field types, nulls, code pages, memos, bad files,
// tables written while read, and what a report run loads from the folder.
#include "paradox_fixture.h"

#include "alias_check.h"
#include "batch_process.h"
#include "host_database.h"
#include "paradox_loader.h"
#include "paradox_table.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "scoped_environment.h"
#include "selection.h"
#include "temporary_folder.h"
#include "working_table.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>

#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

struct Read {
    QList<ParadoxValue> values;
    QString text(int i) const { return QString::fromStdString(values[i].text); }
};

// Every record of a table file, every field decoded.
QList<Read> readAll(const QString &path, const QString &charset = {})
{
    const ParadoxTable table(path, charset);
    QList<Read> rows;
    table.forEachRecord([&](const char *record) {
        Read r;
        for (int f = 0; f < table.fields().size(); ++f) {
            ParadoxValue v;
            table.value(record, f, v);
            r.values.append(v);
        }
        rows.append(r);
    });
    return rows;
}

// Overwrites bytes of a file; false when it could not.
[[nodiscard]] bool patch(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

QString failure(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ReportError &e) {
        return e.message();
    }
    return {};
}

bool makeFifo(const QString &path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

QueryParameters period(const QDate &from, const QDate &to)
{
    return {{QStringLiteral(":data1"), QVariant(from)}, {QStringLiteral(":data2"), QVariant(to)}};
}

const QString salesTables = QStringLiteral("select * from VENDITEM VI, VENDDEVO VD, ACADPROD AP");

// An alias file naming `folder` as the TAVORIN Paradox folder, for as long as it lives.
class ParadoxAlias
{
public:
    explicit ParadoxAlias(const QString &folder)
    {
        QFile a(m_dir.filePath(QStringLiteral("aliases.ini")));
        if (a.open(QIODevice::WriteOnly))
            a.write(QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=%1\n").arg(folder).toUtf8());
        m_variable.emplace("PAVESSA_ALIASES", a.fileName().toLocal8Bit());
    }

private:
    QTemporaryDir m_dir;
    std::optional<ScopedEnvironment> m_variable;
};

// Rewrites one VL_TOTAL of 10.0 as 99.0 in place: same size, and the
// modification time put back, as a program saving a record may leave it.
[[nodiscard]] bool changeAmountInPlace(const QString &items)
{
    const QDateTime modified = QFileInfo(items).lastModified();
    QFile f(items);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    const int headerSize = quint8(bytes[2]) | (quint8(bytes[3]) << 8);
    // VL_TOTAL, the first 10.0 of the record (QUANTIDADE is 1): Money, high byte first, sign bit set.
    const qsizetype at = bytes.indexOf(QByteArray("\xC0\x24\0\0\0\0\0\0", 8), headerSize);
    if (at <= 0)
        return false;
    bytes.replace(at, 8, QByteArray("\xC0\x58\xC0\0\0\0\0\0", 8)); // 99.0
    if (!f.seek(0) || f.write(bytes) != bytes.size() || !f.flush()
        || !f.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    f.close();
    return QFileInfo(items).lastModified() == modified;
}

// A memo or blob field's record bytes: the leader, then where and how long.
QByteArray memoField(int leader, quint32 location, quint32 length)
{
    QByteArray b(leader + 10, '\0');
    if (length > 0)
        b[0] = 'X';
    for (int i = 0; i < 4; ++i) {
        b[leader + i] = char((location >> (8 * i)) & 0xFF);
        b[leader + 4 + i] = char((length >> (8 * i)) & 0xFF);
    }
    return b;
}

QByteArray alpha(const char *text, int size)
{
    QByteArray b(text);
    b.resize(size, '\0');
    return b;
}

// Counts in a loader's private copy, read on a connection of its own.
class CopyCounter
{
public:
    explicit CopyCounter(const QString &file)
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        copy.setDatabaseName(file);
        copy.open();
    }
    ~CopyCounter()
    {
        QSqlDatabase::database(QStringLiteral("copy"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    }
    CopyCounter(const CopyCounter &) = delete;
    CopyCounter &operator=(const CopyCounter &) = delete;

    int operator()(const QString &sql) const
    {
        QSqlQuery q(sql, QSqlDatabase::database(QStringLiteral("copy"), false));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace

class TestParadoxTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Copies kept between runs go here, never to the user's own cache.
        m_cache.emplace("XDG_CACHE_HOME", m_cacheHome.path().toLocal8Bit());
    }

    void fieldTypes()
    {
        ParadoxFixture fx;
        fx.exec(
            QStringLiteral("CREATE TABLE TIPOS (A VARCHAR(30), D DATE, S INTEGER, L INTEGER, M REAL, N REAL, B INTEGER,"
                           " T INTEGER, BCD REAL, MEMO TEXT, FMEMO TEXT)"));
        fx.exec(
            QStringLiteral("INSERT INTO TIPOS VALUES ('Feijão Preto nº 1', '2011-03-01', -12, -70000, -1234.56, 0.1, 1,"
                           " 37230000, -123.45, 'curto', ?)"),
            {QString(2500, QChar(0xE7))});
        fx.exec(QStringLiteral("INSERT INTO TIPOS VALUES ('x', '0001-01-01', 0, 0, 0, 0, 0, 0, 0, ?, 'á')"),
                {QStringLiteral("um memorando de tamanho médio, maior que o começo guardado no registro")});
        fx.exec(QStringLiteral(
            "INSERT INTO TIPOS VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '')"));
        fx.write({{QStringLiteral("TIPOS"), QStringLiteral("S"), pxfShort},
                  {QStringLiteral("TIPOS"), QStringLiteral("M"), pxfCurrency},
                  {QStringLiteral("TIPOS"), QStringLiteral("B"), pxfLogical},
                  {QStringLiteral("TIPOS"), QStringLiteral("T"), pxfTime},
                  {QStringLiteral("TIPOS"), QStringLiteral("BCD"), pxfBCD},
                  {QStringLiteral("TIPOS"), QStringLiteral("MEMO"), pxfMemoBLOb, 15},
                  {QStringLiteral("TIPOS"), QStringLiteral("FMEMO"), pxfFmtMemoBLOb, 15}});
        const QList<Read> rows = readAll(fx.file(QStringLiteral("TIPOS.DB")));
        QCOMPARE(rows.size(), 3);
        const Read &r = rows[0];
        QCOMPARE(r.text(0), QStringLiteral("Feijão Preto nº 1"));
        QCOMPARE(r.text(1), QStringLiteral("2011-03-01"));
        QCOMPARE(r.values[2].integer, -12);
        QCOMPARE(r.values[3].integer, -70000);
        QCOMPARE(r.values[4].real, -1234.56);
        QCOMPARE(r.values[5].real, 0.1);
        QCOMPARE(r.values[6].integer, 1);
        QCOMPARE(r.text(7), QStringLiteral("10:20:30"));
        QCOMPARE(r.values[8].real, -123.45);
        QCOMPARE(r.text(9), QStringLiteral("curto"));
        QCOMPARE(r.text(10), QString(2500, QChar(0xE7)));
        // Zero is a value, not null: the stored sign bit tells them apart.
        const Read &z = rows[1];
        QCOMPARE(z.text(1), QStringLiteral("0001-01-01"));
        for (int f : {2, 3, 6})
            QCOMPARE(z.values[f].kind, ParadoxValue::Integer);
        QCOMPARE(z.values[6].integer, 0);
        QCOMPARE(z.values[5].kind, ParadoxValue::Real);
        QCOMPARE(z.text(9), QStringLiteral("um memorando de tamanho médio, maior que o começo guardado no registro"));
        QCOMPARE(z.text(10), QStringLiteral("á"));
        // Empty Alpha, all-zero numbers and an empty memo are null.
        for (int f = 0; f < rows[2].values.size(); ++f)
            QVERIFY2(rows[2].values[f].kind == ParadoxValue::Null, qPrintable(QString::number(f)));
    }

    // Every field declaration the format has, sizes at their limits, and
    // ones this reader does not know: a field nobody reads needs only its
    // size; read, an unknown one is a fault naming it.
    void fieldDeclarations_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("declared");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("known");
        QTest::newRow("Alpha 1") << 0x01 << 1 << 1 << true;
        QTest::newRow("Alpha 255") << 0x01 << 255 << 255 << true;
        QTest::newRow("Date") << 0x02 << 4 << 4 << true;
        QTest::newRow("Date of 3 bytes") << 0x02 << 3 << 3 << false;
        QTest::newRow("Short") << 0x03 << 2 << 2 << true;
        QTest::newRow("Long") << 0x04 << 4 << 4 << true;
        QTest::newRow("Money") << 0x05 << 8 << 8 << true;
        QTest::newRow("Number") << 0x06 << 8 << 8 << true;
        QTest::newRow("Logical") << 0x09 << 1 << 1 << true;
        QTest::newRow("Memo, leader 1") << 0x0C << 11 << 11 << true;
        QTest::newRow("Memo, leader 240") << 0x0C << 250 << 250 << true;
        QTest::newRow("Memo without leader") << 0x0C << 10 << 10 << false;
        QTest::newRow("Binary blob, size 0") << 0x0D << 10 << 10 << true;
        QTest::newRow("Binary blob, size 240") << 0x0D << 250 << 250 << true;
        QTest::newRow("Formatted memo, leader 1") << 0x0E << 11 << 11 << true;
        QTest::newRow("Formatted memo, leader 240") << 0x0E << 250 << 250 << true;
        QTest::newRow("OLE, size 0") << 0x0F << 10 << 10 << true;
        QTest::newRow("Graphic, size 0") << 0x10 << 10 << 10 << true;
        QTest::newRow("Graphic, size 240") << 0x10 << 250 << 250 << true;
        QTest::newRow("Time") << 0x14 << 4 << 4 << true;
        QTest::newRow("Timestamp") << 0x15 << 8 << 8 << true;
        QTest::newRow("Autoincrement") << 0x16 << 4 << 4 << true;
        QTest::newRow("BCD, 0 decimals") << 0x17 << 0 << 17 << true;
        QTest::newRow("BCD, 32 decimals") << 0x17 << 32 << 17 << true;
        QTest::newRow("Bytes 1") << 0x18 << 1 << 1 << true;
        QTest::newRow("Bytes 255") << 0x18 << 255 << 255 << true;
        QTest::newRow("unknown type 0x07") << 0x07 << 5 << 5 << false;
        QTest::newRow("unknown type 0x1f") << 0x1F << 200 << 200 << false;
    }
    void fieldDeclarations()
    {
        QFETCH(int, type);
        QFETCH(int, declared);
        QFETCH(int, bytes);
        QFETCH(bool, known);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QFile memos(dir.filePath(QStringLiteral("T.MB")));
        QVERIFY(memos.open(QIODevice::WriteOnly));
        memos.close();
        // One record: the field under test blank, then a text the report reads.
        writeRawParadoxTable(path,
                             {{QStringLiteral("CAMPO"), type, declared, bytes}, {QStringLiteral("K"), 0x01, 3, 3}},
                             {QByteArray(bytes, '\0') + "abc"});
        const ParadoxTable unread(path, {}, {QStringLiteral("K")});
        QCOMPARE(unread.fields()[0].known, known);
        QCOMPARE(unread.fields()[1].offset, bytes);
        unread.forEachRecord([&](const char *record) {
            ParadoxValue v;
            unread.value(record, 1, v);
            QCOMPARE(QString::fromStdString(v.text), QStringLiteral("abc"));
            QVERIFY(unread.isBlank(record, 0));
        });
        QList<Read> rows;
        const QString message = failure([&] { rows = readAll(path); });
        if (known) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].values[0].kind, ParadoxValue::Null);
        } else {
            QVERIFY2(message.contains(QStringLiteral("campo \"CAMPO\" de tipo desconhecido")), qPrintable(message));
        }
    }

    // A sales header table as a Paradox 5 program keeps it: a Timestamp
    // date, a Time, a Binary blob of size 0, a formatted memo, a field of a
    // type this reader does not know, cancellation memos that point far into
    // a .MB that is not there. The report reads only what it needs.
    void salesHeaderAsARealFolderHasIt()
    {
        ParadoxFixture fx;
        fx.hostTables(0);
        for (int d = 1; d <= 5; ++d)
            fx.exec(QStringLiteral("INSERT INTO VENDITEM VALUES (?, '1', 1, ?, 18, 0, 0, NULL)"),
                    {d, 10.0 * (1 << (d - 1))});
        fx.write(hostTableTypes());
        QFile::remove(fx.file(QStringLiteral("VENDDEVO.MB")));
        const QList<RawParadoxField> fields = {
            {QStringLiteral("CONTROLE"), 0x04, 4, 4}, {QStringLiteral("CFOP"), 0x01, 6, 6},
            {QStringLiteral("DT_EMISS"), 0x15, 8, 8}, {QStringLiteral("HORA"), 0x14, 4, 4},
            {QStringLiteral("ANEXO"), 0x0D, 10, 10},  {QStringLiteral("OBSERV1"), 0x0C, 11, 11},
            {QStringLiteral("NOTA"), 0x0E, 11, 11},   {QStringLiteral("MARCA"), 0x07, 3, 3}};
        const auto record = [](int controle, const QDateTime &at, bool cancelled) {
            // A damaged pointer: a 200 MiB memo in a block of its own.
            return paradoxLong(controle) + alpha("5.102", 6) + paradoxTimestamp(at) + QByteArray(4, '\0')
                + memoField(0, 0x1000FF, 0) + memoField(1, 0x1000FF, cancelled ? 200u << 20 : 0) + memoField(1, 0, 0)
                + QByteArray("\x01\x02\x03", 3);
        };
        writeRawParadoxTable(fx.file(QStringLiteral("VENDDEVO.DB")), fields,
                             {record(1, QDateTime(QDate(2011, 1, 31), QTime(23, 59)), false), // last day, late
                              record(2, QDateTime(QDate(2011, 1, 1), QTime(0, 0)), false),    // first day
                              record(3, QDateTime(QDate(2011, 2, 1), QTime(0, 0)), false),    // the day after
                              record(4, QDateTime(QDate(2011, 1, 15), QTime(8, 0)), true),    // cancelled
                              record(5, QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59)), false)});
        const ParadoxAlias alias(fx.folder());
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        const FixedSelection january(QDate(2011, 1, 1), QDate(2011, 1, 31), Movement::Sales,
                                     QStringLiteral("01/01/2011"), QStringLiteral("31/01/2011"));
        QCOMPARE(report.execute(january, sink), ReportRun::Outcome::Completed);
        const WorkingTable &table = report.table();
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 30.0);
        // One day only, the last one: the late document is in.
        const FixedSelection lastDay(QDate(2011, 1, 31), QDate(2011, 1, 31), Movement::Sales,
                                     QStringLiteral("31/01/2011"), QStringLiteral("31/01/2011"));
        QCOMPARE(report.execute(lastDay, sink), ReportRun::Outcome::Completed);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 10.0);

        // The check notes what it does not read and the date's type, and finds no fault.
        const AliasCheck check = AliasCheck::examine(db);
        // (The fixture has no purchases tables.)
        QVERIFY2(!check.faults().join(QLatin1Char('\n')).contains(QStringLiteral("VENDDEVO")),
                 qPrintable(check.faults().join(QLatin1Char('\n'))));
        QVERIFY(check.statements[0].tried);
        QVERIFY2(check.statements[0].problem.isEmpty(), qPrintable(check.statements[0].problem));
        const QString text = check.text();
        QVERIFY2(text.contains(QStringLiteral("nota: DT_EMISS é um campo Timestamp")), qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("nota: campo \"MARCA\" de tipo desconhecido (0x07, tamanho 3): não é lido")),
            qPrintable(text));

        // Read, the unknown field is a fault naming it.
        const QString message = failure([&] { readAll(fx.file(QStringLiteral("VENDDEVO.DB"))); });
        QVERIFY2(message.contains(QStringLiteral("MARCA")), qPrintable(message));
    }

    // Files that are no table's: two names differing only in case, a FIFO or
    // a folder named like a table. Each is named, at once; a table the
    // report does not use may be anything.
    void filesThatAreNoTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("two cases") << "case"
                                   << "VENDITEM.DB e venditem.db";
        QTest::newRow("FIFO") << "fifo"
                              << "não é um arquivo comum";
        QTest::newRow("folder") << "folder"
                                << "não é um arquivo comum";
        QTest::newRow("unused table is a FIFO") << "unused"
                                                << "";
    }
    void filesThatAreNoTable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, inMessage);
#ifdef _WIN32
        if (kind != QLatin1String("folder"))
            QSKIP("Windows has no FIFOs, and its file names ignore case");
#endif
        ParadoxFixture fx;
        fx.hostTables(3);
        fx.write(hostTableTypes());
        const QString items = fx.file(QStringLiteral("VENDITEM.DB"));
        if (kind == QLatin1String("case")) {
            QVERIFY(QFile::copy(items, fx.file(QStringLiteral("venditem.db"))));
        } else if (kind == QLatin1String("unused")) {
            QVERIFY(makeFifo(fx.file(QStringLiteral("CLIENTES.DB"))));
        } else {
            QVERIFY(QFile::remove(items));
            if (kind == QLatin1String("fifo"))
                QVERIFY(makeFifo(items));
            else
                QVERIFY(QDir().mkdir(items));
        }
        const QString message = failure([&] {
            ParadoxLoader loader(fx.folder(), {});
            loader.refresh(salesTables, period(QDate(2011, 1, 1), QDate(2011, 12, 31)));
        });
        if (inMessage.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            return;
        }
        QVERIFY2(message.contains(inMessage), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("VENDITEM.DB"), Qt::CaseInsensitive), qPrintable(message));
    }

    // A copy left by a run that was killed goes when the next one starts; a
    // live run's copy stays. An unusable TMPDIR falls back to the system's.
    void copiesOfDeadRunsRemoved()
    {
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        QTemporaryDir temp;
        const ScopedEnvironment tmpdir(temporaryFolderVariable, QDir::toNativeSeparators(temp.path()).toLocal8Bit());
        const ScopedEnvironment noCache("PAVESSA_NO_CACHE", QByteArray("1"));
        const QString dead = temp.filePath(QStringLiteral("pavessa-paradox-dead01"));
        QVERIFY(QDir().mkpath(dead));
        const QString lockPath = QDir(dead).filePath(QStringLiteral("owner.lock"));
        // QLockFile's own layout (process id, program, host as the system
        // names it...), taken from a real lock, with a process that is gone.
        QByteArray layout;
        {
            QLockFile model(lockPath);
            QVERIFY(model.tryLock(0));
            QFile held(lockPath);
            QVERIFY(held.open(QIODevice::ReadOnly));
            layout = held.readAll();
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147483000" + layout.mid(layout.indexOf('\n')));
        lock.close();
        QFile(QDir(dead).filePath(QStringLiteral("tables.sqlite"))).open(QIODevice::WriteOnly);
        {
            ParadoxLoader live(fx.folder(), {});
            QVERIFY(live.databaseFile().startsWith(temp.path()));
            QVERIFY(!QFileInfo::exists(dead));
            ParadoxLoader second(fx.folder(), {});
            QVERIFY(QFileInfo::exists(live.databaseFile()));
        }
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);

        const ScopedEnvironment missing(
            temporaryFolderVariable,
            QDir::toNativeSeparators(temp.filePath(QStringLiteral("não-existe"))).toLocal8Bit());
        ParadoxLoader fallback(fx.folder(), {});
#ifdef Q_OS_WIN
        const QString system = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) + QStringLiteral("/Temp");
#else
        const QString system = QStringLiteral("/tmp");
#endif
        QVERIFY2(fallback.databaseFile().startsWith(system + QStringLiteral("/pavessa-paradox-"), Qt::CaseInsensitive),
                 qPrintable(fallback.databaseFile()));
    }

    void emptyTable()
    {
        ParadoxFixture fx;
        fx.exec(QStringLiteral("CREATE TABLE T (L INTEGER, OBS TEXT)"));
        fx.write({{QStringLiteral("T"), QStringLiteral("OBS"), pxfMemoBLOb, 11}});
        QCOMPARE(readAll(fx.file(QStringLiteral("T.DB"))).size(), 0);
    }

    void fourByteNullReadsFourBytes()
    {
        // A null Long right before a filled Number: only the Long's own bytes decide.
        ParadoxFixture fx;
        fx.exec(QStringLiteral("CREATE TABLE T (L INTEGER, D DATE, N REAL)"));
        fx.exec(QStringLiteral("INSERT INTO T VALUES (NULL, NULL, 5)"));
        fx.write();
        const QList<Read> rows = readAll(fx.file(QStringLiteral("T.DB")));
        QCOMPARE(rows[0].values[0].kind, ParadoxValue::Null);
        QCOMPARE(rows[0].values[1].kind, ParadoxValue::Null);
        QCOMPARE(rows[0].values[2].real, 5.0);
    }

    void codePages_data()
    {
        QTest::addColumn<QString>("charset"); // alias setting
        QTest::addColumn<int>("headerPage");  // recorded in the header; 0 for none
        QTest::addColumn<QString>("expected");
        const QString text = QStringLiteral("Açúcar Cristal São João");
        QTest::newRow("header's CP850") << QString() << 850 << text;
        QTest::newRow("override wins") << QStringLiteral("CP1252") << 850 << QStringLiteral("A‡£car Cristal SÆo JoÆo");
        QTest::newRow("no page: CP1252") << QString() << 0 << QStringLiteral("A‡£car Cristal SÆo JoÆo");
        QTest::newRow("header's CP1252") << QString() << 1252 << text;
    }
    void codePages()
    {
        QFETCH(QString, charset);
        QFETCH(int, headerPage);
        QFETCH(QString, expected);
        ParadoxFixture fx;
        fx.exec(QStringLiteral("CREATE TABLE T (NOME VARCHAR(40), OBS TEXT)"));
        fx.exec(QStringLiteral("INSERT INTO T VALUES ('Açúcar Cristal São João', ?)"),
                {QStringLiteral("Açúcar Cristal São João")});
        fx.write({{QStringLiteral("T"), QStringLiteral("OBS"), pxfMemoBLOb, 11}},
                 headerPage == 1252 ? QStringLiteral("CP1252") : QStringLiteral("CP850"),
                 headerPage == 0 ? 850 : headerPage);
        if (headerPage == 0)
            QVERIFY(patch(fx.file(QStringLiteral("T.DB")), 0x6A, QByteArray(2, '\0')));
        const QList<Read> rows = readAll(fx.file(QStringLiteral("T.DB")), charset);
        QCOMPARE(rows[0].text(0), expected);
        QCOMPARE(rows[0].text(1), expected);
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("inMessage");
        QTest::newRow("not a table") << "text"
                                     << "Paradox";
        QTest::newRow("empty") << "empty"
                               << "curto demais";
        QTest::newRow("truncated") << "truncate"
                                   << "truncado";
        QTest::newRow("record count too big") << "records"
                                              << "registros";
        QTest::newRow("header size past the end") << "header"
                                                  << "cabeçalho";
        QTest::newRow("unknown field type") << "type"
                                            << "tipo desconhecido";
        QTest::newRow("record size wrong") << "recordsize"
                                           << "registro";
        QTest::newRow("block chain loops") << "loop"
                                           << "bloco";
        QTest::newRow("missing memo file") << "nomb"
                                           << ".MB";
        QTest::newRow("memo pointer past the end") << "blob"
                                                   << "VENDDEVO.MB";
        QTest::newRow("header code page unknown") << "codepage"
                                                  << "página de código";
        QTest::newRow("password") << "password"
                                  << "senha";
    }
    void badFiles()
    {
        QFETCH(QString, fault);
        QFETCH(QString, inMessage);
        ParadoxFixture fx;
        fx.hostTables(200);
        fx.write(hostTableTypes());
        const QString db = fx.file(QStringLiteral("VENDDEVO.DB"));
        if (fault == QLatin1String("text")) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray("CONTROLE;CFOP;DT_EMISS\n1;5102;2011-03-05\n").repeated(40));
        } else if (fault == QLatin1String("empty")) {
            QFile(db).resize(0);
        } else if (fault == QLatin1String("truncate")) {
            QFile(db).resize(QFileInfo(db).size() - 100);
        } else if (fault == QLatin1String("records")) {
            QVERIFY(patch(db, 0x06, QByteArray("\xFF\xFF\xFF\x7F", 4)));
        } else if (fault == QLatin1String("header")) {
            QVERIFY(patch(db, 0x02, QByteArray("\xFF\xFF", 2)));
        } else if (fault == QLatin1String("type")) {
            QVERIFY(patch(db, 0x78, QByteArray("\x07", 1)));
        } else if (fault == QLatin1String("recordsize")) {
            QVERIFY(patch(db, 0x00, QByteArray("\x30\x00", 2)));
        } else if (fault == QLatin1String("loop")) {
            // The first block's "next" points back at itself.
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray header = f.read(0x10);
            const int headerSize = quint8(header[2]) | (quint8(header[3]) << 8);
            const QByteArray first = header.mid(0x0E, 2);
            f.close();
            QVERIFY(patch(db, headerSize, first));
        } else if (fault == QLatin1String("nomb")) {
            QVERIFY(QFile::remove(fx.file(QStringLiteral("VENDDEVO.MB"))));
        } else if (fault == QLatin1String("blob")) {
            QFile::resize(fx.file(QStringLiteral("VENDDEVO.MB")), 4096);
        } else if (fault == QLatin1String("codepage")) {
            QVERIFY(patch(db, 0x6A, QByteArray("\x0F\x27", 2))); // 9999
        } else if (fault == QLatin1String("password")) {
            QVERIFY(patch(db, 0x5C, QByteArray("\x01\x02\x03\x04", 4)));
        }
        const QString message = failure([&] { readAll(db); });
        QVERIFY2(message.contains(inMessage), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("VENDDEVO")), qPrintable(message));
    }

    // Another program saves the table, or takes or lets go of a lock in the
    // table's or the folder's lock file (changed in place, its size and time
    // kept), while the table is read: it is read again, and a run that never
    // finds it quiet fails asking to try again. The lock files are only read.
    void tableWrittenWhileRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("fails");
        QTest::newRow("table once: read again") << QStringLiteral("VENDITEM.DB") << 1 << false;
        QTest::newRow("table twice: read a third time") << QStringLiteral("VENDITEM.DB") << 2 << false;
        QTest::newRow("table every time: clear failure") << QStringLiteral("VENDITEM.DB") << 100 << true;
        QTest::newRow("table's lock, untouched") << QStringLiteral("VENDITEM.LCK") << 0 << false;
        QTest::newRow("table's lock once: read again") << QStringLiteral("VENDITEM.LCK") << 1 << false;
        QTest::newRow("table's lock every time: clear failure") << QStringLiteral("VENDITEM.LCK") << 100 << true;
        QTest::newRow("folder's lock every time: clear failure") << QStringLiteral("PARADOX.LCK") << 100 << true;
        QTest::newRow("another table's lock: no matter") << QStringLiteral("CLIENTES.LCK") << 100 << false;
    }
    void tableWrittenWhileRead()
    {
        QFETCH(QString, file);
        QFETCH(int, changes);
        QFETCH(bool, fails);
        ParadoxFixture fx;
        fx.hostTables(300);
        fx.write(hostTableTypes());
        const bool lockFile = file.endsWith(QLatin1String(".LCK"));
        if (lockFile) {
            QFile lock(fx.file(file));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray(128, '\0'));
        }
        const QDateTime lockTime = QFileInfo(fx.file(file)).lastModified();
        ParadoxLoader loader(fx.folder(), {});
        int left = changes;
        int reads = 0;
        loader.afterBlock = [&](const QString &table) {
            if (table != QLatin1String("VENDITEM"))
                return;
            ++reads;
            if (left-- <= 0)
                return;
            QFile f(fx.file(file));
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (!lockFile) { // another program saves the table meanwhile
                f.setFileTime(QDateTime::currentDateTime().addSecs(reads), QFileDevice::FileModificationTime);
                return;
            }
            // A lock taken or let go: some bytes of the lock file, nothing else.
            QVERIFY(f.seek(reads % 128));
            f.write(QByteArray(1, char(reads)));
            QVERIFY(f.flush() && f.setFileTime(lockTime, QFileDevice::FileModificationTime));
        };
        const QStringList before = QDir(fx.folder()).entryList(QDir::Files);
        const QString message =
            failure([&] { loader.refresh(salesTables, period(QDate(2011, 1, 1), QDate(2011, 12, 31))); });
        QCOMPARE(QDir(fx.folder()).entryList(QDir::Files), before);
        if (fails) {
            QVERIFY2(message.contains(QStringLiteral("VENDITEM.DB"))
                         && message.contains(QStringLiteral("tente novamente")),
                     qPrintable(message));
            return;
        }
        QVERIFY2(message.isEmpty(), qPrintable(message));
        const CopyCounter count(loader.databaseFile());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), 300);
    }

    // A private copy holds only what the period can select, and is loaded
    // again for another period; a kept copy holds whole tables, so that any
    // period reuses it.
    void periodRows_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("headers");
        QTest::addColumn<int>("items");
        QTest::newRow("private copy") << false << 4 << 4;
        QTest::newRow("kept copy") << true << 24 << 24;
    }
    void periodRows()
    {
        QFETCH(bool, kept);
        QFETCH(int, headers);
        QFETCH(int, items);
        std::optional<ScopedEnvironment> noCache;
        if (!kept)
            noCache.emplace("PAVESSA_NO_CACHE", QByteArray("1"));
        ParadoxFixture fx;
        fx.hostTables(24); // two documents a month
        fx.write(hostTableTypes());
        ParadoxLoader loader(fx.folder(), {});
        loader.refresh(salesTables, period(QDate(2011, 3, 1), QDate(2011, 4, 30)));
        const CopyCounter count(loader.databaseFile());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDDEVO")), headers);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), items);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ACADPROD")), 1);
        loader.refresh(salesTables, period(QDate(2011, 1, 1), QDate(2011, 12, 31)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), 24);
    }

    // A later run on an unchanged folder reads no table again, whatever its
    // period; a table changed since is read again.
    void keptCopyServesAnyPeriod()
    {
        ParadoxFixture fx;
        fx.hostTables(24);
        fx.write(hostTableTypes());
        {
            ParadoxLoader first(fx.folder(), {});
            first.refresh(salesTables, period(QDate(2011, 3, 1), QDate(2011, 4, 30)));
        }
        QStringList read;
        {
            ParadoxLoader second(fx.folder(), {});
            second.afterBlock = [&read](const QString &table) { read << table; };
            second.refresh(salesTables, period(QDate(2011, 6, 1), QDate(2011, 6, 30)));
            QCOMPARE(read, QStringList());
        }
        QVERIFY(changeAmountInPlace(fx.file(QStringLiteral("VENDITEM.DB"))));
        ParadoxLoader third(fx.folder(), {});
        third.afterBlock = [&read](const QString &table) { read << table; };
        third.refresh(salesTables, period(QDate(2011, 6, 1), QDate(2011, 6, 30)));
        read.removeDuplicates();
        QCOMPARE(read, QStringList{QStringLiteral("VENDITEM")});
    }

    // A later report takes the kept tables at once and compares their bytes
    // beside its read; a record changed in place (same size and time) is only
    // found by that comparison, and the next refresh reads the table again.
    void bytesComparedBesideTheRead_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false;
        QTest::newRow("record changed in place") << true;
    }

    void bytesComparedBesideTheRead()
    {
        QFETCH(bool, changed);
        ParadoxFixture fx;
        fx.hostTables(24);
        fx.write(hostTableTypes());
        // A time the rewrite below can put back exactly: Qt sets times to the millisecond.
        const QString items = fx.file(QStringLiteral("VENDITEM.DB"));
        QFile touch(items);
        QVERIFY(touch.open(QIODevice::ReadWrite)
                && touch.setFileTime(QFileInfo(items).lastModified(), QFileDevice::FileModificationTime));
        touch.close();
        const QueryParameters june = period(QDate(2011, 6, 1), QDate(2011, 6, 30));
        {
            ParadoxLoader first(fx.folder(), {});
            first.refresh(salesTables, june);
        }
        if (changed)
            QVERIFY(changeAmountInPlace(items));
        QStringList read;
        ParadoxLoader later(fx.folder(), {});
        later.afterBlock = [&read](const QString &table) { read << table; };
        later.refresh(salesTables, june, true);
        QCOMPARE(read, QStringList());
        QCOMPARE(later.confirm(), !changed);
        later.refresh(salesTables, june, true);
        QCOMPARE(later.confirm(), true);
        read.removeDuplicates();
        QCOMPARE(read, changed ? QStringList{QStringLiteral("VENDITEM")} : QStringList());
        const CopyCounter count(later.databaseFile());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDITEM WHERE VL_TOTAL = 99")), changed ? 1 : 0);
    }

    // A copy kept by the version before (64 KB pages, no quick signatures) is
    // made again with today's pages, and serves later reports as usual.
    void copyKeptByAnEarlierVersionMadeAgain()
    {
        ParadoxFixture fx;
        fx.hostTables(2);
        fx.write(hostTableTypes());
        const QueryParameters year = period(QDate(2011, 1, 1), QDate(2011, 12, 31));
        QString file;
        {
            ParadoxLoader first(fx.folder(), {});
            first.refresh(salesTables, year);
            file = first.databaseFile();
        }
        {
            const CopyCounter copy(file);
            QCOMPARE(copy(QStringLiteral("PRAGMA page_size")), 16384);
            QCOMPARE(copy(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('_KEPT')")), 4);
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("copy"), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE \"_KEPT\" DROP COLUMN quick")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA page_size=65536")));
            QVERIFY(q.exec(QStringLiteral("VACUUM")));
            QCOMPARE(copy(QStringLiteral("PRAGMA page_size")), 65536);
        }
        QStringList read;
        {
            ParadoxLoader second(fx.folder(), {});
            second.afterBlock = [&read](const QString &table) { read << table; };
            second.refresh(salesTables, year);
            QVERIFY(read.contains(QStringLiteral("VENDITEM")));
        }
        const CopyCounter copy(file);
        QCOMPARE(copy(QStringLiteral("PRAGMA page_size")), 16384);
        QCOMPARE(copy(QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), 2);
        read.clear();
        ParadoxLoader third(fx.folder(), {});
        third.afterBlock = [&read](const QString &table) { read << table; };
        third.refresh(salesTables, year, true);
        QVERIFY(third.confirm());
        QCOMPARE(read, QStringList());
    }

    // Two headers with the same key: the copy keeps both as read. The insert
    // fails on its own thread while the file is still being read, early in a
    // long table, and the load starts again without the key as rowid.
    void repeatedHeaderKeyKeptAsRead()
    {
        ParadoxFixture fx;
        fx.hostTables(2);
        fx.exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (1, '5.102', '2011-01-11', NULL)"));
        for (int d = 100; d < 5100; ++d)
            fx.exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (?, '5.102', '2011-05-10', NULL)"), {d});
        fx.write(hostTableTypes());
        ParadoxLoader loader(fx.folder(), {});
        loader.refresh(salesTables, period(QDate(2011, 1, 1), QDate(2011, 12, 31)));
        const CopyCounter count(loader.databaseFile());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDDEVO")), 5003);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDDEVO WHERE CONTROLE = 1")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM VENDITEM")), 2);
    }

    void reportFollowsTheFolder()
    {
        // File names in any case; a later run sees rows added meanwhile; the
        // folder is left exactly as it was, with nothing added.
        ParadoxFixture fx;
        fx.hostTables(3);
        fx.write(hostTableTypes());
        QVERIFY(QFile::rename(fx.file(QStringLiteral("VENDITEM.DB")), fx.file(QStringLiteral("venditem.db"))));
        QVERIFY(QFile::rename(fx.file(QStringLiteral("ACADPROD.DB")), fx.file(QStringLiteral("Acadprod.Db"))));
        QTemporaryDir config;
        const QString aliases = config.filePath(QStringLiteral("aliases.ini"));
        QFile a(aliases);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=%1\n").arg(fx.folder()).toUtf8());
        a.close();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES", aliases.toLocal8Bit());
        const QStringList before = QDir(fx.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        HostDatabase db;
        QCOMPARE(db.connection().driverName(), QStringLiteral("QSQLITE")); // the copy, read as SQLite is
        ReportRun report(db);
        const WorkingTable &table = report.table();
        NullProgressSink sink;
        const FixedSelection year(QDate(2011, 1, 1), QDate(2011, 12, 31), Movement::Sales, QStringLiteral("01/01/2011"),
                                  QStringLiteral("31/12/2011"));
        QCOMPARE(report.execute(year, sink), ReportRun::Outcome::Completed);
        // Document 1 only: 2 and 3 carry cancellation notes (a short and a long memo).
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 10.0);
        QCOMPARE(table.text(0, WorkingTable::DESCRICAO), QStringLiteral("Açúcar Cristal Mourão 1kg"));

        fx.exec(QStringLiteral("INSERT INTO VENDDEVO VALUES (9, '5.102', '2011-01-20', NULL)"));
        fx.exec(QStringLiteral("INSERT INTO VENDITEM VALUES (9, '1', 1, 5, 18, 5, 0.9, NULL)"));
        fx.write(hostTableTypes());
        QCOMPARE(report.execute(year, sink), ReportRun::Outcome::Completed);
        QCOMPARE(table.number(0, WorkingTable::TOTAL), 15.0);
        QCOMPARE(QDir(fx.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 before.size());
    }

    // Another program rewrites one amount in place: same size, and the
    // modification time put back. The next report shows the new amount.
    void recordChangedInPlaceIsSeen()
    {
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        const ParadoxAlias alias(fx.folder());
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        const FixedSelection year(QDate(2011, 1, 1), QDate(2011, 12, 31), Movement::Sales, QStringLiteral("01/01/2011"),
                                  QStringLiteral("31/12/2011"));
        QCOMPARE(report.execute(year, sink), ReportRun::Outcome::Completed);
        QCOMPARE(report.table().number(0, WorkingTable::TOTAL), 10.0);

        QVERIFY(changeAmountInPlace(fx.file(QStringLiteral("VENDITEM.DB"))));

        QCOMPARE(report.execute(year, sink), ReportRun::Outcome::Completed);
        QCOMPARE(report.table().number(0, WorkingTable::TOTAL), 99.0);
    }

    // Two runs of the batch command: the second reuses the kept copy, and
    // sees a record changed in between without the size or the time changing.
    void keptCopyBetweenRuns()
    {
#ifdef Q_OS_WIN
        QSKIP("the kept copies live in the profile's own cache folder, which no variable moves, and are kept "
              "owner-only by POSIX modes");
#endif
        ParadoxFixture fx;
        fx.hostTables(4); // sales in January and April
        fx.write(hostTableTypes());
        const ParadoxAlias alias(fx.folder());
        QTemporaryDir cacheHome, target;
        const QString out = target.filePath(QStringLiteral("relatorio.csv"));
        auto report = [&](const QStringList &more, const QString &from = QStringLiteral("01/01/2011"),
                          const QString &to = QStringLiteral("31/12/2011")) {
            const BatchOutcome o = runBatch(QStringList{QStringLiteral("--movement"), QStringLiteral("vendas"),
                                                        QStringLiteral("--from"), from, QStringLiteral("--to"), to,
                                                        QStringLiteral("--quiet"), QStringLiteral("--output"), out}
                                                + more,
                                            [&](QProcess &p) {
                                                QProcessEnvironment env = p.processEnvironment();
                                                env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome.path());
                                                env.remove(QStringLiteral("PAVESSA_NO_CACHE"));
                                                p.setProcessEnvironment(env);
                                            });
            QFile file(out);
            return o.exitCode == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : o.err.toUtf8();
        };
        const QString cache = QDir(cacheHome.path()).filePath(QStringLiteral("pavessa-report/paradox"));
        const auto keptFolders = [&] { return QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };

        const QByteArray first = report({QStringLiteral("--no-cache")});
        QVERIFY2(first.contains(";10,00;"), first.constData());
        QCOMPARE(QDir(cacheHome.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        QCOMPARE(report({}), first);
        QCOMPARE(keptFolders(), 1);
        const QString kept = QDir(cache).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot).first().filePath();
        const QString copy = QDir(kept).filePath(QStringLiteral("tables.sqlite"));
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(QFileInfo(cache).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(kept).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(copy).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(kept).permissions() & 0x7000,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(report({}), first); // from the kept copy
        // Another period from the same kept copy: as a private copy of that period gives it.
        QVERIFY2(first.contains(";40,00;"), first.constData());
        const QByteArray april =
            report({QStringLiteral("--no-cache")}, QStringLiteral("01/04/2011"), QStringLiteral("30/04/2011"));
        QVERIFY2(april.contains(";40,00;") && !april.contains(";10,00;"), april.constData());
        QCOMPARE(report({}, QStringLiteral("01/04/2011"), QStringLiteral("30/04/2011")), april);

        QVERIFY(changeAmountInPlace(fx.file(QStringLiteral("VENDITEM.DB"))));
        const QByteArray changed = report({});
        QVERIFY2(changed.contains(";99,00;"), changed.constData());

        // Deleting the folder only makes the next run copy again.
        QVERIFY(QDir(cache).removeRecursively());
        QCOMPARE(report({}), changed);
        QCOMPARE(keptFolders(), 1);
    }

    void stopWhileLoading()
    {
        // A stop asked while the tables load ends the run there, as during the statement.
        struct StopAtOnce final : ProgressSink {
            void setMaximum(int) override {}
            void setPosition(int) override {}
            void advance() override {}
            void processEvents() override { ++events; }
            bool stopRequested() const override { return events > 0; }
            int events = 0;
        } sink;
        ParadoxFixture fx;
        fx.hostTables(50);
        fx.write(hostTableTypes());
        QTemporaryDir config;
        QFile a(config.filePath(QStringLiteral("aliases.ini")));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=%1\n").arg(fx.folder()).toUtf8());
        a.close();
        const ScopedEnvironment aliasFile("PAVESSA_ALIASES", a.fileName().toLocal8Bit());
        HostDatabase db;
        ReportRun report(db);
        const WorkingTable &table = report.table();
        const FixedSelection year(QDate(2011, 1, 1), QDate(2011, 12, 31), Movement::Sales, QStringLiteral("01/01/2011"),
                                  QStringLiteral("31/12/2011"));
        QCOMPARE(report.execute(year, sink), ReportRun::Outcome::Stopped);
        QCOMPARE(sink.events, 1);
        // The next run loads and completes.
        NullProgressSink quiet;
        QCOMPARE(report.execute(year, quiet), ReportRun::Outcome::Completed);
        QCOMPARE(table.rowCount(), 4); // one a month with uncancelled documents
    }

    void missingTableNamesIt()
    {
        ParadoxFixture fx;
        fx.hostTables(2);
        fx.write(hostTableTypes());
        QVERIFY(QFile::remove(fx.file(QStringLiteral("VENDITEM.DB"))));
        ParadoxLoader loader(fx.folder(), {});
        const QString message =
            failure([&] { loader.refresh(salesTables, period(QDate(2011, 1, 1), QDate(2011, 12, 31))); });
        QVERIFY2(message.contains(QStringLiteral("VENDITEM.DB")), qPrintable(message));
    }

private:
    QTemporaryDir m_cacheHome;
    std::optional<ScopedEnvironment> m_cache;
};

QTEST_GUILESS_MAIN(TestParadoxTable)
#include "tst_paradox_table.moc"
