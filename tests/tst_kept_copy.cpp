// The copy of the Paradox tables kept between runs in the user's cache
// folder, and the temporary folder: a damaged copy is made again, the cache
// folder is the program's own or is not used, and nothing outside it is
// deleted, changed or written.
#include "paradox_fixture.h"

#include "batch_process.h"

#include "host_database.h"
#include "paradox_loader.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_run.h"
#include "scoped_environment.h"
#include "selection.h"
#include "temporary_folder.h"
#include "working_table.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <optional>

namespace {

// Every entry below `folder`, links not followed, with its size and mode:
// what a run must leave as it found.
QStringList listing(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        out << QStringLiteral("%1 %2 %3")
                   .arg(f.filePath())
                   .arg(f.isDir() ? 0 : f.size())
                   .arg(int(f.permissions()), 0, 16);
    }
    out << QStringLiteral(". %1").arg(int(QFileInfo(folder).permissions()), 0, 16);
    out.sort();
    return out;
}

// The sales total and ICMS value of 2011 from a report run on the Paradox
// folder, as the user would see them; the failure's message when the run fails.
QVariant salesTotal(const QString &folder)
{
    QTemporaryDir config;
    QFile a(config.filePath(QStringLiteral("aliases.ini")));
    if (!a.open(QIODevice::WriteOnly))
        return QStringLiteral("alias");
    a.write(QStringLiteral("[TAVORIN]\ndriver=paradox\ndirectory=%1\n").arg(folder).toUtf8());
    a.close();
    const ScopedEnvironment aliases("PAVESSA_ALIASES", a.fileName().toLocal8Bit());
    try {
        HostDatabase db;
        ReportRun report(db);
        NullProgressSink sink;
        const FixedSelection year(QDate(2011, 1, 1), QDate(2011, 12, 31), Movement::Sales, QStringLiteral("01/01/2011"),
                                  QStringLiteral("31/12/2011"));
        if (report.execute(year, sink) != ReportRun::Outcome::Completed || report.table().rowCount() != 1)
            return {};
        return QStringLiteral("%1 %2")
            .arg(report.table().number(0, WorkingTable::TOTAL))
            .arg(report.table().number(0, WorkingTable::VALOR_ICMS));
    } catch (const ReportError &e) {
        return e.message();
    }
}

// The one kept copy's file below `cache`; empty when there is none.
QString keptFile(const QString &cache)
{
    QDirIterator it(cache, {QStringLiteral("tables.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

[[nodiscard]] bool overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

// Replaces the first occurrence of `from` in the file by `to`, same size.
[[nodiscard]] bool replaceBytes(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qsizetype at = f.readAll().indexOf(from);
    f.close();
    return at >= 0 && overwrite(path, at, to);
}

enum class Damage { Update, AmountBytes, PageGarbage, CutShort, DigestGone };

bool damage(const QString &file, Damage how)
{
    switch (how) {
    case Damage::Update: {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
            db.setDatabaseName(file);
            ok = db.open() && QSqlQuery(db).exec(QStringLiteral("UPDATE VENDITEM SET VL_TOTAL = 77"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("damage"));
        return ok;
    }
    case Damage::AmountBytes: // the ICMS value 1.8 made 9.9 in its page: the engine's own check sees nothing
        return replaceBytes(file, QByteArray::fromHex("3FFCCCCCCCCCCCCD"), QByteArray::fromHex("4023CCCCCCCCCCCD"));
    case Damage::PageGarbage: { // the cells of the page holding the items: "malformed"
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const qsizetype at = f.readAll().indexOf(QByteArray::fromHex("3FFCCCCCCCCCCCCD"));
        f.close();
        return at > 0 && overwrite(file, at / 16384 * 16384 + 8, QByteArray(1024, '\xA5'));
    }
    case Damage::CutShort: return QFile::resize(file, QFileInfo(file).size() / 2);
    case Damage::DigestGone: return QFile::remove(QFileInfo(file).dir().filePath(QStringLiteral("tables.digest")));
    }
    return false;
}

bool linkTo(const QString &target, const QString &link) { return QFile::link(target, link); }

// A file of `size` bytes that takes no room: more than the kept copies' limit.
[[nodiscard]] bool sparseFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

const QVariant right = QStringLiteral("10 1.8");

} // namespace

class TestKeptCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_noCache.emplace("PAVESSA_NO_CACHE", std::nullopt);
    }

    void init()
    {
        m_cacheHome.emplace();
        m_cache.emplace("XDG_CACHE_HOME", m_cacheHome->path().toLocal8Bit());
    }

    // Damage to the kept copy between two reports: the second report is
    // right all the same, the copy made again from the folder.
    void damagedCopyMadeAgain_data()
    {
        QTest::addColumn<Damage>("how");
        QTest::newRow("an amount changed by UPDATE") << Damage::Update;
        QTest::newRow("an amount's bytes changed in a page") << Damage::AmountBytes;
        QTest::newRow("a page overwritten") << Damage::PageGarbage;
        QTest::newRow("the file cut short") << Damage::CutShort;
        QTest::newRow("its digest deleted") << Damage::DigestGone;
    }
    void damagedCopyMadeAgain()
    {
#ifdef Q_OS_WIN
        QSKIP("the kept copies live in the profile's own cache folder, which no variable moves");
#endif
        QFETCH(Damage, how);
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        QCOMPARE(salesTotal(fx.folder()), right);
        const QString file = keptFile(m_cacheHome->path());
        QVERIFY(!file.isEmpty());
        QVERIFY(damage(file, how));
        QCOMPARE(salesTotal(fx.folder()), right);
        QCOMPARE(salesTotal(fx.folder()), right); // and the copy made again serves the next one
    }

    // A cache folder that is a link, or named by a relative XDG_CACHE_HOME,
    // is not used: the report is made from a private copy, and nothing the
    // link leads to is deleted, changed or written.
    void cacheFolderNeverFollowed_data()
    {
        QTest::addColumn<QString>("linked"); // below the cache home, the part that links away
        QTest::addColumn<bool>("toHostFolder");
        QTest::newRow("program's folder linked to the tables' folder") << QString() << true;
        QTest::newRow("copies' folder linked to the tables' folder") << QStringLiteral("paradox") << true;
        QTest::newRow("copies' folder linked to another folder") << QStringLiteral("paradox") << false;
        QTest::newRow("program's folder linked to another folder") << QString() << false;
    }
    void cacheFolderNeverFollowed()
    {
#ifdef Q_OS_WIN
        QSKIP("symbolic links need a privilege Windows users lack, and the cache folder is the profile's");
#endif
        QFETCH(QString, linked);
        QFETCH(bool, toHostFolder);
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        // Another folder of the user's, with more than the copies' limit in it.
        QTemporaryDir other;
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("fotos")));
        QVERIFY(sparseFile(other.filePath(QStringLiteral("fotos/album.bin")), qint64(3) << 30));
        const QString target = toHostFolder ? fx.folder() : other.path();
        const QString program = QDir(m_cacheHome->path()).filePath(QCoreApplication::applicationName());
        if (linked.isEmpty()) {
            QVERIFY(linkTo(target, program));
        } else {
            QVERIFY(QDir().mkpath(program));
            QVERIFY(linkTo(target, QDir(program).filePath(linked)));
        }
        const QStringList hostBefore = listing(fx.folder()), otherBefore = listing(other.path());
        for (int run = 0; run < 2; ++run)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^aviso: .*não é uma pasta")));
        QCOMPARE(salesTotal(fx.folder()), right);
        QCOMPARE(salesTotal(fx.folder()), right);
        QCOMPARE(listing(fx.folder()), hostBefore);
        QCOMPARE(listing(other.path()), otherBefore);
    }

    // A relative XDG_CACHE_HOME is ignored: the copy goes to ~/.cache,
    // nothing to the folder the run happens to start in.
    void relativeCacheHomeIgnored()
    {
#ifdef Q_OS_WIN
        QSKIP("XDG_CACHE_HOME is a Unix variable");
#endif
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        QTemporaryDir home, start;
        const ScopedEnvironment homeVariable("HOME", home.path().toLocal8Bit());
        const ScopedEnvironment relative("XDG_CACHE_HOME", QByteArray("cache-relativo"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(start.path()));
        const QVariant total = salesTotal(fx.folder());
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(total, right);
        QCOMPARE(QDir(start.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!keptFile(QDir(home.path()).filePath(QStringLiteral(".cache"))).isEmpty());
    }

    // The size clean-up deletes only the copies' own folders and files: a
    // folder of another name, or a file a copy never has, stays.
    void cleanUpTakesOnlyItsOwn_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("foreign");
        QTest::newRow("a folder not named as a copy") << QStringLiteral("anotacoes") << QStringLiteral("notas.txt");
        QTest::newRow("a copy's folder with a file of someone else's")
            << QStringLiteral("0123456789abcdef0123456789abcdef") << QStringLiteral("notas.txt");
    }
    void cleanUpTakesOnlyItsOwn()
    {
#ifdef Q_OS_WIN
        QSKIP("the kept copies live in the profile's own cache folder, which no variable moves");
#endif
        QFETCH(QString, folder);
        QFETCH(QString, foreign);
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        QCOMPARE(salesTotal(fx.folder()), right);
        const QString copies = QFileInfo(keptFile(m_cacheHome->path())).dir().absolutePath() + QStringLiteral("/..");
        const QDir old(QDir(copies).filePath(folder));
        QVERIFY(QDir().mkpath(old.path()));
        QVERIFY(sparseFile(old.filePath(QStringLiteral("tables.sqlite")), qint64(3) << 30));
        QFile note(old.filePath(foreign));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write("meu") == 3);
        note.close();
        QCOMPARE(salesTotal(fx.folder()), right);
        QVERIFY(QFileInfo::exists(old.filePath(foreign)));
    }

    // A table file far larger than its header says (a sparse tail) is
    // refused, naming it, rather than hashed to its end; a small slack is read.
    void tableLargerThanItsHeader_data()
    {
        QTest::addColumn<qint64>("tail");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a tail of 1 GiB") << (qint64(1) << 30) << true;
        QTest::newRow("a block's worth of slack") << qint64(2048) << false;
    }
    void tableLargerThanItsHeader()
    {
        QFETCH(qint64, tail);
        QFETCH(bool, refused);
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        const QString items = fx.file(QStringLiteral("VENDITEM.DB"));
        QVERIFY(QFile::resize(items, QFileInfo(items).size() + tail));
        const QVariant total = salesTotal(fx.folder());
        if (refused) {
            QVERIFY2(total.toString().contains(QStringLiteral("VENDITEM.DB"))
                         && total.toString().contains(QStringLiteral("cabeçalho")),
                     qPrintable(total.toString()));
        } else {
            QCOMPARE(total, right);
        }
    }

    // The tax table missing is named as the file it is.
    void missingTaxTableNamed()
    {
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        QVERIFY(QFile::remove(fx.file(QStringLiteral("APRDTRIB.DB"))));
        const QString message = salesTotal(fx.folder()).toString();
        QVERIFY2(message.contains(QStringLiteral("APRDTRIB.DB")) && !message.contains(QStringLiteral("no such")),
                 qPrintable(message));
    }

    // A TMPDIR inside the tables' folder: the private copy goes to the
    // system's temporary folder instead, never into the tables' folder.
    void privateCopyNeverInTheTablesFolder()
    {
        const ScopedEnvironment noCache("PAVESSA_NO_CACHE", QByteArray("1"));
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        const ScopedEnvironment tmp(temporaryFolderVariable, fx.folder().toLocal8Bit());
        const QStringList before = listing(fx.folder());
        ParadoxLoader loader(fx.folder(), {});
        QVERIFY2(!loader.databaseFile().startsWith(fx.folder()), qPrintable(loader.databaseFile()));
        QCOMPARE(listing(fx.folder()), before);
    }

    // A cache folder with no room: the report is made from a private copy,
    // and the user is told of --no-cache.
    void fullCacheFolder_data()
    {
        QTest::addColumn<qint64>("room"); // beyond the tables' own size
        QTest::newRow("no room for the tables") << qint64(0);
        QTest::newRow("room for the tables, not for the copy") << qint64(24 << 10);
    }
    void fullCacheFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("a small file system is mounted the POSIX way");
#endif
        QFETCH(qint64, room);
        ParadoxFixture fx;
        fx.hostTables(1);
        fx.write(hostTableTypes());
        qint64 tables = 0;
        for (const QFileInfo &f : QDir(fx.folder()).entryInfoList({QStringLiteral("*.DB")}, QDir::Files))
            tables += f.size();
        const qint64 size = room == 0 ? 4096 : ((tables + room) / 4096 + 1) * 4096;
        const QString mount = m_cacheHome->path();
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=%1").arg(size), QStringLiteral("tmpfs"), mount})
            != 0)
            QSKIP("mounting a small file system needs root");
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
        } unmount{mount};
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("--no-cache")));
        QCOMPARE(salesTotal(fx.folder()), right);
    }

    // A TMPDIR where no file can be made, though its modes may say so,
    // gives way to the system's folder.
    void temporaryFolderFallsBack_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::newRow("/proc") << QStringLiteral("/proc");
    }
    void temporaryFolderFallsBack()
    {
#ifdef Q_OS_WIN
        QSKIP("/proc is Linux's");
#endif
        QFETCH(QString, asked);
        const ScopedEnvironment tmp("TMPDIR", asked.toLocal8Bit());
        QCOMPARE(usableTemporaryFolder(), QStringLiteral("/tmp"));
    }

    // Without XDG_RUNTIME_DIR, the runtime folder Qt makes in the temporary
    // folder goes with the program; one that was there before stays.
    void runtimeFolderNotLeft_data()
    {
        QTest::addColumn<bool>("before");
        QTest::newRow("none before") << false;
        QTest::newRow("one there before") << true;
    }
    void runtimeFolderNotLeft()
    {
#ifdef Q_OS_WIN
        QSKIP("XDG_RUNTIME_DIR is a Unix variable");
#endif
        QFETCH(bool, before);
        QTemporaryDir temporary;
        const QString own = QStringLiteral("runtime-%1").arg(qEnvironmentVariable("USER", QStringLiteral("root")));
        if (before)
            QVERIFY(QDir(temporary.path()).mkdir(own));
        const BatchOutcome o = runBatch({QStringLiteral("--help")}, [&](QProcess &p) {
            QProcessEnvironment env = p.processEnvironment();
            env.insert(QStringLiteral("TMPDIR"), temporary.path());
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            p.setProcessEnvironment(env);
        });
        QCOMPARE(o.exitCode, 0);
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 before ? QStringList{own} : QStringList());
    }

private:
    std::optional<QTemporaryDir> m_cacheHome;
    std::optional<ScopedEnvironment> m_cache;
    std::optional<ScopedEnvironment> m_noCache;
};

QTEST_GUILESS_MAIN(TestKeptCopy)
#include "tst_kept_copy.moc"
