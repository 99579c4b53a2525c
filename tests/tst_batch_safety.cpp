// pavessa-report against targets that must not be written, or not that way:
// the host database and its journals, links in shared folders, devices,
// read-only files, full disks, long names, and stop signals mid-run.
#include "batch_process.h"
#include "fixture_db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

void fill(FixtureDatabase &f)
{
    f.addProduct(QStringLiteral("012"), QStringLiteral("Açúcar Cristal 1kg"), QStringLiteral("17019900"), 0.65, 3);
    f.addSale(QStringLiteral("2011-03-15"), QStringLiteral("5.102"), QStringLiteral("012"), 1250.5, 3520.4);
    f.addSale(QStringLiteral("2011-03-16"), QStringLiteral("6.102"), QStringLiteral("012"), 2, 7.5);
    f.release();
}

QStringList arguments(const QString &output)
{
    return {QStringLiteral("--movement"), QStringLiteral("vendas"),   QStringLiteral("--from"),
            QStringLiteral("01/03/2011"), QStringLiteral("--to"),     QStringLiteral("31/03/2011"),
            QStringLiteral("--quiet"),    QStringLiteral("--output"), output};
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

// Every entry of a folder tree with what it is: a file's digest, a link's
// target, a node's kind. Equal snapshots: nothing was written, made or left.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    const QDir base(root);
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        for (const QFileInfo &info :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString name = base.relativeFilePath(info.filePath());
            struct stat st {};
            ::lstat(QFile::encodeName(info.filePath()).constData(), &st);
            QString what;
            if (S_ISLNK(st.st_mode))
                what = QStringLiteral("-> ") + info.symLinkTarget();
            else if (S_ISDIR(st.st_mode))
                what = QStringLiteral("folder"), pending << info.filePath();
            else if (S_ISREG(st.st_mode))
                what = QString::fromLatin1(
                    QCryptographicHash::hash(contents(info.filePath()), QCryptographicHash::Sha1).toHex());
            else
                what = QStringLiteral("node %1").arg(st.st_mode & S_IFMT);
            entries << name + QLatin1Char(' ') + what + QStringLiteral(" mode %1").arg(st.st_mode & 07777, 0, 8);
        }
    }
    return entries;
}

bool isRoot() { return ::geteuid() == 0; }

// Prepares a test's folder step by step: "mkdir D", "file F", "efd F" (an
// EFD-Contribuições file), "move A B", "link L T" (symbolic), "hardlink L T".
void prepareFolder(const QDir &dir, const QStringList &setup)
{
    for (const QString &step : setup) {
        const QStringList w = step.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("mkdir"))
            QVERIFY(dir.mkpath(w[1]));
        else if (w[0] == QLatin1String("file"))
            write(dir.filePath(w[1]), "dados da tabela");
        else if (w[0] == QLatin1String("efd"))
            QVERIFY(QFile::copy(QStringLiteral(PAVESSA_TEST_DIR "/data/efd/vendas_2025_03.txt"), dir.filePath(w[1])));
        else if (w[0] == QLatin1String("move"))
            QVERIFY(QFile::rename(dir.filePath(w[1]), dir.filePath(w[2])));
        else if (w[0] == QLatin1String("link"))
            QVERIFY(::symlink(QFile::encodeName(w[2]).constData(), QFile::encodeName(dir.filePath(w[1])).constData())
                    == 0);
        else
            QVERIFY(::link(QFile::encodeName(dir.filePath(w[2])).constData(),
                           QFile::encodeName(dir.filePath(w[1])).constData())
                    == 0);
    }
}

// A tmpfs of its own, filled to the last block, for as long as it lives.
class FullDisk
{
public:
    explicit FullDisk(const QString &path, unsigned long flags = 0) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", flags, "size=256k") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    void fillUp()
    {
        const int fd = ::open((m_path + "/enchimento").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {}
        for (char c = 'x'; ::write(fd, &c, 1) == 1;) {}
        ::close(fd);
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Whether the process catches `signal` yet (its handler is in place).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether the process has a file open in `folder` other than `except`.
bool hasFileOpenIn(qint64 pid, const QString &folder, const QString &except)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder + QLatin1Char('/')) && !target.startsWith(except))
            return true;
    }
    return false;
}

bool waitFor(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(2);
    }
    return true;
}

QByteArray magicOf(const QString &format)
{
    if (format == QLatin1String("csv"))
        return "\xEF\xBB\xBFMES;";
    if (format == QLatin1String("pdf"))
        return "%PDF";
    return "PK";
}

} // namespace

class TestBatchSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The report never replaces the host database or a file of its own,
    // however the output is spelled or linked.
    void hostDatabaseNeverWritten_data()
    {
        QTest::addColumn<QString>("alias");     // the alias section's settings
        QTest::addColumn<QStringList>("setup"); // "mkdir D", "file F", "move A B", "link L T", "hardlink L T"
        QTest::addColumn<QString>("output");    // relative to the fixture's folder
        const QString sqliteAs = QStringLiteral("driver=sqlite\ndatabase=%1\n");
        const QString hostDb = sqliteAs.arg(QStringLiteral("host.db"));
        QTest::newRow("CSV as the database")
            << sqliteAs.arg(QStringLiteral("host.csv")) << QStringList{"move host.db host.csv"} << "host.csv";
        QTest::newRow("PDF as the database")
            << sqliteAs.arg(QStringLiteral("host.pdf")) << QStringList{"move host.db host.pdf"} << "host.pdf";
        QTest::newRow("xlsx as the database")
            << sqliteAs.arg(QStringLiteral("host.xlsx")) << QStringList{"move host.db host.xlsx"} << "host.xlsx";
        QTest::newRow("spelled with ..") << sqliteAs.arg(QStringLiteral("host.csv"))
                                         << QStringList{"move host.db host.csv", "mkdir sub"} << "sub/../host.csv";
        QTest::newRow("through ./ and a linked folder")
            << sqliteAs.arg(QStringLiteral("host.csv")) << QStringList{"move host.db host.csv", "link atalho ."}
            << "./atalho/host.csv";
        QTest::newRow("link to the database") << hostDb << QStringList{"link r.csv host.db"} << "r.csv";
        QTest::newRow("link to a journal not there yet")
            << hostDb << QStringList{"link r.pdf host.db-journal"} << "r.pdf";
        QTest::newRow("hard link to the database") << hostDb << QStringList{"hardlink r.xlsx host.db"} << "r.xlsx";
        QTest::newRow("hard link to the write-ahead log")
            << hostDb << QStringList{"file host.db-wal", "hardlink r.csv host.db-wal"} << "r.csv";
        QTest::newRow("journal beside the file the alias's link names")
            << sqliteAs.arg(QStringLiteral("atalho.db"))
            << QStringList{"move host.db real.db", "link atalho.db real.db", "link r.csv real.db-journal"} << "r.csv";
        const QString folder = QStringLiteral("driver=paradox\ndirectory=tabelas\n");
        const QStringList tables{"mkdir tabelas", "file tabelas/VENDDEVO.DB", "file tabelas/PDOXUSRS.NET"};
        QTest::newRow("file in a folder database") << folder << tables << "tabelas/r.csv";
        QTest::newRow("table file of a folder database") << folder << tables << "tabelas/VENDDEVO.DB.pdf";
        QTest::newRow("folder database through a link")
            << folder << (tables + QStringList{"link atalho tabelas"}) << "atalho/r.xlsx";
        QTest::newRow("hard link to a folder database's file")
            << folder << (tables + QStringList{"hardlink r.csv tabelas/VENDDEVO.DB"}) << "r.csv";
    }
    void hostDatabaseNeverWritten()
    {
        QFETCH(QString, alias);
        QFETCH(QStringList, setup);
        QFETCH(QString, output);
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        f.writeAliases(QStringLiteral("[TAVORIN]\n") + alias);
        prepareFolder(dir, setup);
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(arguments(dir.filePath(output)));
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("banco de dados de origem")), qPrintable(o.err));
        QVERIFY2(o.err.contains(QFileInfo(output).fileName()), qPrintable(o.err));
        QCOMPARE(snapshot(f.dir()), before);
    }

    // Nor a file the run reads: an EFD file or the alias file, named as the
    // output or reached through a link of either kind.
    void inputsNeverWritten_data()
    {
        QTest::addColumn<QStringList>("setup"); // as hostDatabaseNeverWritten's
        QTest::addColumn<QString>("aliases");   // the alias file, relative to the fixture's folder
        QTest::addColumn<QString>("efd");       // --efd, relative; empty: none
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("named"); // the input the refusal names
        const QString ini = QStringLiteral("aliases.ini");
        QTest::newRow("the EFD file itself") << QStringList{"efd efd.pdf"} << ini << "efd.pdf"
                                             << "efd.pdf"
                                             << "efd.pdf";
        QTest::newRow("link to the EFD file") << QStringList{"efd efd.txt", "link r.xlsx efd.txt"} << ini << "efd.txt"
                                              << "r.xlsx"
                                              << "efd.txt";
        QTest::newRow("hard link to the EFD file")
            << QStringList{"efd efd.txt", "hardlink r.pdf efd.txt"} << ini << "efd.txt"
            << "r.pdf"
            << "efd.txt";
        QTest::newRow("the EFD file given through a link")
            << QStringList{"efd efd.xlsx", "link atalho.txt efd.xlsx"} << ini << "atalho.txt"
            << "efd.xlsx"
            << "atalho.txt";
        QTest::newRow("the alias file itself") << QStringList{} << "aliases.csv" << QString() << "aliases.csv"
                                               << "aliases.csv";
        QTest::newRow("link to the alias file") << QStringList{"link r.csv aliases.ini"} << ini << QString() << "r.csv"
                                                << "aliases.ini";
        QTest::newRow("hard link to the alias file")
            << QStringList{"hardlink r.pdf aliases.ini"} << ini << QString() << "r.pdf"
            << "aliases.ini";
        QTest::newRow("the alias file through a linked folder")
            << QStringList{"link atalho ."} << "aliases.xlsx" << QString() << "atalho/aliases.xlsx"
            << "aliases.xlsx";
    }
    void inputsNeverWritten()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, aliases);
        QFETCH(QString, efd);
        QFETCH(QString, output);
        QFETCH(QString, named);
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("aliases.ini"))));
        write(dir.filePath(aliases), "[TAVORIN]\ndriver=sqlite\ndatabase=host.db\n");
        prepareFolder(dir, setup);
        QStringList args = arguments(dir.filePath(output));
        if (!efd.isEmpty())
            args << QStringLiteral("--review") << QStringLiteral("--efd") << dir.filePath(efd);
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(args, [&](QProcess &p) {
            QProcessEnvironment env = p.processEnvironment();
            env.insert(QStringLiteral("PAVESSA_ALIASES"), dir.filePath(aliases));
            p.setProcessEnvironment(env);
        });
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(
                     QStringLiteral("o destino é um arquivo que o relatório lê (\"%1\")").arg(dir.filePath(named))),
                 qPrintable(o.err));
        QCOMPARE(snapshot(f.dir()), before);
    }

    // A link is followed where the kernel's protected_symlinks would follow
    // it: in a sticky folder open to all, only the runner's own link or the
    // folder owner's.
    void linksInSharedFolders_data()
    {
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<QString>("linkOwner");
        QTest::addColumn<bool>("followed");
        QTest::newRow("sticky, the runner's link") << true << "runner" << true;
        QTest::newRow("sticky, the folder owner's link") << true << "folder owner" << true;
        QTest::newRow("sticky, another user's link") << true << "other" << false;
        QTest::newRow("not sticky, another user's link") << false << "other" << true;
    }
    void linksInSharedFolders()
    {
        QFETCH(bool, sticky);
        QFETCH(QString, linkOwner);
        QFETCH(bool, followed);
        if (!isRoot())
            QSKIP("links of other users can only be made by root");
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        const QString shared = dir.filePath(QStringLiteral("compartilhada"));
        QVERIFY(dir.mkdir(QStringLiteral("compartilhada")));
        const uid_t folderOwner = 4242, other = 4343;
        QVERIFY(::chown(QFile::encodeName(shared).constData(), folderOwner, folderOwner) == 0);
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), sticky ? 01777 : 0777) == 0);
        const QString victim = dir.filePath(QStringLiteral("so-do-root.csv"));
        write(victim, "arquivo de outra pessoa");
        const QByteArray link = QFile::encodeName(QDir(shared).filePath(QStringLiteral("r.csv")));
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), link.constData()) == 0);
        const uid_t owner = linkOwner == QLatin1String("runner") ? ::geteuid()
            : linkOwner == QLatin1String("folder owner")         ? folderOwner
                                                                 : other;
        QVERIFY(::lchown(link.constData(), owner, owner) == 0);

        const BatchOutcome o = runBatch(arguments(QFile::decodeName(link)));
        QVERIFY(QFileInfo(QFile::decodeName(link)).isSymLink());
        if (followed) {
            QCOMPARE(o.exitCode, 0);
            QVERIFY(contents(victim).startsWith(magicOf(QStringLiteral("csv"))));
        } else {
            QCOMPARE(o.exitCode, 1);
            QVERIFY2(o.err.contains(QStringLiteral("link simbólico de outro usuário")), qPrintable(o.err));
            QCOMPARE(contents(victim), QByteArray("arquivo de outra pessoa"));
        }
    }

    // A FIFO or device is never replaced by a regular file.
    void specialFilesKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "link";
        QTest::newRow("device node") << "device";
    }
    void specialFilesKept()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("device") && !isRoot())
            QSKIP("device nodes can only be made by root");
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("no.csv")));
        if (kind == QLatin1String("device"))
            QVERIFY(::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3))
                    == 0); // a null device, in the test's folder
        else
            QVERIFY(::mkfifo(node.constData(), 0666) == 0);
        QString output = QFile::decodeName(node);
        if (kind == QLatin1String("link")) {
            output = dir.filePath(QStringLiteral("r.csv"));
            QVERIFY(::symlink("no.csv", QFile::encodeName(output).constData()) == 0);
        }
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(arguments(output));
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("não é um arquivo comum")), qPrintable(o.err));
        QCOMPARE(snapshot(f.dir()), before);
    }

    // --efd naming what is not a regular file: refused at once, never waited
    // on nor read without end. Left hanging, a SIGTERM after a few seconds
    // would have to end it.
    void efdNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("endless device") << "zero";
    }
    void efdNotARegularFile()
    {
        QFETCH(QString, kind);
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        QString efd = QStringLiteral("/dev/zero");
        if (kind == QLatin1String("fifo")) {
            efd = dir.filePath(QStringLiteral("efd.txt"));
            QVERIFY(::mkfifo(QFile::encodeName(efd).constData(), 0600) == 0);
        }
        const BatchOutcome o = runBatch(arguments(dir.filePath(QStringLiteral("r.pdf")))
                                            << QStringLiteral("--review") << QStringLiteral("--efd") << efd,
                                        {}, [](QProcess &p) {
                                            // Not reaped before runBatch waits: the signal finds at
                                            // worst a process that has ended.
                                            QThread::msleep(3000);
                                            ::kill(pid_t(p.processId()), SIGTERM);
                                        });
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(efd
                                + QStringLiteral(": não foi possível abrir o arquivo da EFD-Contribuições: não é "
                                                 "um arquivo comum")),
                 qPrintable(o.err));
    }

    void readOnlyTargetKept_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("CSV") << "csv";
        QTest::newRow("PDF") << "pdf";
        QTest::newRow("xlsx") << "xlsx";
    }
    void readOnlyTargetKept()
    {
        QFETCH(QString, format);
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("r.") + format);
        write(out, "relatório anterior");
        QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(arguments(out));
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(QStringLiteral("somente leitura")) && o.err.contains(out), qPrintable(o.err));
        QCOMPARE(snapshot(f.dir()), before);
    }

    // A new file gets the permissions the umask leaves; a replaced one keeps its own.
    void permissions_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("expectedMode");
        for (const char *format : {"csv", "pdf", "xlsx"}) {
            QTest::addRow("%s, new, umask 077", format) << format << false << 0600;
            QTest::addRow("%s, replacing a 0640 file", format) << format << true << 0640;
        }
    }
    void permissions()
    {
        QFETCH(QString, format);
        QFETCH(bool, existing);
        QFETCH(int, expectedMode);
        FixtureDatabase f;
        fill(f);
        const QString out = QDir(f.dir()).filePath(QStringLiteral("r.") + format);
        if (existing) {
            write(out, "relatório anterior");
            QVERIFY(::chmod(QFile::encodeName(out).constData(), 0640) == 0);
        }
        const BatchOutcome o =
            runBatch(arguments(out), [](QProcess &p) { p.setChildProcessModifier([] { ::umask(077); }); });
        QCOMPARE(o.exitCode, 0);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(out).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), expectedMode);
        QVERIFY(contents(out).startsWith(magicOf(format)));
    }

    // Names at the file system's limit of 255 bytes save, also over an existing file.
    void longestNames_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("existing");
        for (const char *format : {"csv", "pdf", "xlsx"}) {
            QTest::addRow("%s, new", format) << format << false;
            QTest::addRow("%s, over an existing file", format) << format << true;
        }
    }
    void longestNames()
    {
        QFETCH(QString, format);
        QFETCH(bool, existing);
        FixtureDatabase f;
        fill(f);
        // "ç" is two bytes: the limit is in bytes, not characters.
        QString name = QString(100, QChar(u'ç'));
        name += QString(255 - 200 - 1 - format.size(), QLatin1Char('r')) + QLatin1Char('.') + format;
        QCOMPARE(QFile::encodeName(name).size(), 255);
        const QString out = QDir(f.dir()).filePath(name);
        if (existing)
            write(out, "relatório anterior");
        const BatchOutcome o = runBatch(arguments(out));
        QVERIFY2(o.exitCode == 0, qPrintable(o.err));
        QVERIFY(contents(out).startsWith(magicOf(format)));
        QCOMPARE(QDir(f.dir()).entryList(QDir::Files | QDir::Hidden).size(), 3); // host.db, aliases.ini, the report
    }

    // A full disk: the message names the file and the cause, the old file stays.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("fullTemporaryFolder");
        QTest::newRow("CSV") << "csv" << false;
        QTest::newRow("PDF") << "pdf" << false;
        QTest::newRow("xlsx") << "xlsx" << false;
        QTest::newRow("xlsx, full temporary folder") << "xlsx" << true;
    }
    void fullDisk()
    {
        QFETCH(QString, format);
        QFETCH(bool, fullTemporaryFolder);
        if (!isRoot())
            QSKIP("a small file system of its own needs root to mount");
        FixtureDatabase f;
        fill(f);
        const QString mountPoint = QDir(f.dir()).filePath(QStringLiteral("cheio"));
        FullDisk disk(mountPoint);
        if (!disk.mounted())
            QSKIP("tmpfs cannot be mounted here");
        const QString out = QDir(fullTemporaryFolder ? f.dir() : mountPoint).filePath(QStringLiteral("r.") + format);
        write(out, "relatório anterior");
        disk.fillUp();
        // Qt makes its runtime folder in the temporary folder when none is set.
        const QString runtime = QDir(f.dir()).filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(arguments(out), [&](QProcess &p) {
            if (!fullTemporaryFolder)
                return;
            QProcessEnvironment env = p.processEnvironment();
            env.insert(QStringLiteral("TMPDIR"), mountPoint);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            p.setProcessEnvironment(env);
        });
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(out), qPrintable(o.err));
        if (fullTemporaryFolder)
            QVERIFY2(o.err.contains(QStringLiteral("TMPDIR")) && o.err.contains(mountPoint), qPrintable(o.err));
        else
            QVERIFY2(o.err.contains(QStringLiteral("disco cheio")), qPrintable(o.err));
        const QStringList after = snapshot(f.dir());
        QVERIFY2(after == before, qPrintable(after.join(QLatin1Char('\n'))));
    }

    // Other failures: the message names the file and says why in Portuguese.
    void failureCauses_data()
    {
        QTest::addColumn<QString>("output"); // relative to the fixture's folder
        QTest::addColumn<QString>("cause");
        QTest::newRow("name of 256 bytes")
            << QString(252, QLatin1Char('n')) + QStringLiteral(".csv") << "nome longo demais";
        QTest::newRow("missing folder") << "nenhuma/r.pdf"
                                        << "não existe";
        QTest::newRow("a file as folder") << "host.db/r.xlsx"
                                          << "não é uma pasta";
        QTest::newRow("a folder as file") << "pasta.csv"
                                          << "é uma pasta";
        QTest::newRow("read-only file system") << "somente-leitura/r.csv"
                                               << "o disco é somente leitura";
    }
    void failureCauses()
    {
        QFETCH(QString, output);
        QFETCH(QString, cause);
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        QVERIFY(dir.mkdir(QStringLiteral("pasta.csv")));
        std::optional<FullDisk> readOnly;
        if (output.startsWith(QLatin1String("somente-leitura"))) {
            if (!isRoot())
                QSKIP("a read-only file system of its own needs root to mount");
            readOnly.emplace(dir.filePath(QStringLiteral("somente-leitura")), MS_RDONLY);
            if (!readOnly->mounted())
                QSKIP("tmpfs cannot be mounted here");
        }
        const QStringList before = snapshot(f.dir());

        const BatchOutcome o = runBatch(arguments(dir.filePath(output)));
        QCOMPARE(o.exitCode, 1);
        QVERIFY2(o.err.contains(dir.filePath(output)) && o.err.contains(cause), qPrintable(o.err));
        QCOMPARE(snapshot(f.dir()), before);
    }

    // SIGTERM and SIGINT end the run or the save cleanly: exit 128 + signal,
    // the old file as it was, nothing left behind.
    void stopSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("whileSaving");
        QTest::addColumn<int>("expectedExit");
        QTest::newRow("SIGTERM while running") << int(SIGTERM) << false << 143;
        QTest::newRow("SIGINT while running") << int(SIGINT) << false << 130;
        QTest::newRow("SIGTERM while saving") << int(SIGTERM) << true << 143;
        QTest::newRow("SIGINT while saving") << int(SIGINT) << true << 130;
        // No clean stop at all: the unnamed temporary file goes with the process.
        QTest::newRow("SIGKILL while saving") << int(SIGKILL) << true << -1;
    }
    void stopSignals()
    {
        QFETCH(int, signal);
        QFETCH(bool, whileSaving);
        QFETCH(int, expectedExit);
        FixtureDatabase f;
        // Enough report lines for a PDF that takes a while.
        f.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO ACADPROD SELECT printf('%05d', i), 'Produto ' || i, '1701.99.00', 1.65, 7.6 FROM n"));
        f.exec(QStringLiteral("INSERT INTO VENDDEVO SELECT rowid, '5.102', '2011-03-15', NULL FROM ACADPROD"));
        f.exec(QStringLiteral("INSERT INTO VENDITEM SELECT rowid, CODIGO, 1, 10, 18, 10, 1.8, NULL FROM ACADPROD"));
        f.release();
        const QString folder = QDir(f.dir()).filePath(QStringLiteral("saida"));
        QVERIFY(QDir().mkpath(folder));
        const QString out = QDir(folder).filePath(QStringLiteral("r.pdf"));
        write(out, "relatório anterior");
        if (signal == SIGKILL) {
            const int probe = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY, 0600);
            if (probe < 0)
                QSKIP("this file system has no unnamed temporary files");
            ::close(probe);
        }
        const QStringList before = snapshot(f.dir());

        bool signalled = false;
        const BatchOutcome o = runBatch(arguments(out), {}, [&](QProcess &p) {
            const qint64 pid = p.processId();
            if (signal != SIGKILL && !waitFor([&] { return catches(pid, signal); }))
                return;
            if (whileSaving && !waitFor([&] { return hasFileOpenIn(pid, folder, out); }))
                return;
            signalled = ::kill(pid_t(pid), signal) == 0;
        });
        QVERIFY2(signalled, "the command never showed the expected stage");
        QCOMPARE(o.exitCode, expectedExit);
        QCOMPARE(snapshot(f.dir()), before);
    }

    // A save killed outright leaves a temporary file only in the moment
    // between naming it and renaming it; such a leftover is removed by the
    // next save into the folder, nobody else's file.
    void leftoversRemoved()
    {
        FixtureDatabase f;
        fill(f);
        const QDir dir(f.dir());
        write(dir.filePath(QStringLiteral(".~pavessa.Ab3dEf9h")), "restos");
        write(dir.filePath(QStringLiteral(".~pavessa.EmUso123")), "outra gravação em curso");
        write(dir.filePath(QStringLiteral(".~pavessa.curto")), "de outro programa");
        write(dir.filePath(QStringLiteral(".~lock.r.csv#")), "de outro programa");
        const int busy =
            ::open(QFile::encodeName(dir.filePath(QStringLiteral(".~pavessa.EmUso123"))).constData(), O_RDONLY);
        QVERIFY(busy >= 0);
        QVERIFY(::flock(busy, LOCK_EX) == 0);

        const BatchOutcome o = runBatch(arguments(dir.filePath(QStringLiteral("r.csv"))));
        ::close(busy);
        QCOMPARE(o.exitCode, 0);
        QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
        names.sort();
        QCOMPARE(
            names,
            (QStringList{".~lock.r.csv#", ".~pavessa.EmUso123", ".~pavessa.curto", "aliases.ini", "host.db", "r.csv"}));
    }
};

QTEST_GUILESS_MAIN(TestBatchSafety)
#include "tst_batch_safety.moc"
