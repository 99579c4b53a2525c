// The save's guarantees on Windows: a temporary file in the target's folder
// that replaces the target in one step, nothing left behind, host database
// files recognised under any spelling, and a target held open by another
// program waited for a moment, then refused with the old file intact.
#include "host_files.h"
#include "report_error.h"
#include "safe_save.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <windows.h>

namespace {

// The Win32 calls below take UTF-16 paths, and this gives them backslashes where Qt uses forward
// slashes. Callers use c_str() on the returned temporary within the same expression, which is as
// long as it lives.
std::wstring wide(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file closes when `f` goes out of scope, so the test itself holds no handle on the target
    // when a save starts.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a lost target is not mistaken for an
    // empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Saves `bytes` to `path`; the failure's message, or nothing.
QString save(const QString &path, const QByteArray &bytes, const HostFiles &host = {})
{
    // SafeSave lives inside the try block, so on a failure it is destroyed before the handler
    // runs. By the time the message is returned its cleanup is over and the folder can be checked
    // for leftovers.
    try {
        SafeSave s(path, QStringLiteral("Não foi possível gravar o arquivo CSV"), host);
        s.device().write(bytes);
        s.commit();
        return {};
    } catch (const ReportError &e) {
        return e.message();
    }
}

// The file open in the way a scanner or a spreadsheet program keeps it:
// readable by others, but neither renamed nor deleted.
HANDLE holdOpen(const QString &path)
{
    // Leaving out FILE_SHARE_DELETE is what blocks a rename or delete by others. The file must
    // already exist, and the caller checks for INVALID_HANDLE_VALUE and closes the handle.
    return ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

QStringList leftovers(const QString &folder)
{
    // Without the Hidden and System filters, entryList would leave out a temporary file carrying
    // those attributes and the check would pass wrongly.
    return QDir(folder).entryList({QStringLiteral(".~pavessa.*")}, QDir::Files | QDir::Hidden | QDir::System);
}

QString shortName(const QString &path)
{
    wchar_t out[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(wide(path).c_str(), out, MAX_PATH);
    // The call returns 0 on failure, the length without the terminator on success, and the size
    // needed when the buffer is too small. Only a length below MAX_PATH means `out` holds the
    // whole name; otherwise the result is empty.
    return n > 0 && n < MAX_PATH ? QDir::fromNativeSeparators(QString::fromWCharArray(out, int(n))) : QString();
}

} // namespace

// Each test works in a QTemporaryDir of its own, so no file from one case or data row can affect
// another.
class TestSafeSaveWindows : public QObject
{
    Q_OBJECT

private slots:
    void newAndReplacedFiles()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("relatório.csv"));
        QCOMPARE(save(target, "first"), QString());
        QCOMPARE(readFile(target), QByteArray("first"));
        QCOMPARE(save(target, "second"), QString());
        QCOMPARE(readFile(target), QByteArray("second"));
        QCOMPARE(leftovers(dir.path()), QStringList());
    }

    void droppedSaveChangesNothing()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("r.csv"));
        writeFile(target, "old");
        {
            // No commit() follows: the end of this block destroys the save halfway, and the old
            // file must survive that.
            SafeSave s(target, QStringLiteral("x"), HostFiles());
            s.device().write("half a report");
        }
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(leftovers(dir.path()), QStringList());
    }

    void leftoverOfAKilledSaveIsRemoved()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral(".~pavessa.abcd1234")), "killed");
        // Both names match the pattern of leftovers(), so the final comparison shows that the save
        // removes the first and spares this one.
        writeFile(dir.filePath(QStringLiteral(".~pavessa.other")), "not ours");
        QCOMPARE(save(dir.filePath(QStringLiteral("r.csv")), "x"), QString());
        QCOMPARE(leftovers(dir.path()), QStringList{QStringLiteral(".~pavessa.other")});
    }

    void refusedTargets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only file") << QStringLiteral("somente-leitura.csv") << QStringLiteral("somente leitura");
        QTest::newRow("folder") << QStringLiteral("pasta") << QStringLiteral("é uma pasta");
        // Windows reserves device names in any case and even with an extension, so both NUL.csv
        // and com1 name devices rather than files in the folder.
        QTest::newRow("device name") << QStringLiteral("NUL.csv") << QStringLiteral("dispositivo");
        QTest::newRow("device, other case") << QStringLiteral("com1") << QStringLiteral("dispositivo");
        QTest::newRow("missing folder") << QStringLiteral("não-existe/r.csv") << QStringLiteral("não existe");
    }
    void refusedTargets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString readOnly = dir.filePath(QStringLiteral("somente-leitura.csv"));
        writeFile(readOnly, "keep");
        // The read-only file and the folder are set up for every row, so the checks after the save
        // also show that a refusal for another name left them alone.
        QVERIFY(::SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pasta")));
        const QString message = save(dir.filePath(name), "x");
        QVERIFY2(message.contains(cause), qPrintable(message));
        QCOMPARE(readFile(readOnly), QByteArray("keep"));
        QCOMPARE(leftovers(dir.path()), QStringList());
        ::SetFileAttributesW(wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // The database file and its journals under another case, with the
    // other separator, through a short 8.3 name and through a UNC path.
    void hostFilesUnderAnySpelling_data()
    {
        // The column holds a keyword, not a path, because the temporary folder is known only once
        // the test runs.
        QTest::addColumn<QString>("spelling");
        QTest::newRow("upper case") << QStringLiteral("CASE");
        QTest::newRow("journal, upper case") << QStringLiteral("JOURNAL");
        QTest::newRow("backslashes") << QStringLiteral("BACKSLASH");
        QTest::newRow("short name") << QStringLiteral("SHORT");
        QTest::newRow("UNC path") << QStringLiteral("UNC");
    }
    void hostFilesUnderAnySpelling()
    {
        QFETCH(QString, spelling);
        QTemporaryDir dir;
        // The name is too long and has spaces, so it does not fit 8.3 and its short form, where
        // the volume makes one, differs, such as BANCOD~1.DB.
        const QString database = dir.filePath(QStringLiteral("Banco de dados da loja.db"));
        writeFile(database, "SQLite format 3");
        HostFiles host;
        host.addDatabaseFile(database);
        QString target;
        // The journal's file is never created, so its target has to be recognised by name alone.
        // For the UNC form, at(0) is the drive letter and mid(3) drops "C:/": C:/Temp/x.db becomes
        // //localhost/C$/Temp/x.db.
        if (spelling == QLatin1String("CASE"))
            target = database.toUpper();
        else if (spelling == QLatin1String("JOURNAL"))
            target = database.toUpper() + QStringLiteral("-WAL");
        else if (spelling == QLatin1String("BACKSLASH"))
            target = QDir::toNativeSeparators(database);
        else if (spelling == QLatin1String("SHORT"))
            target = shortName(database);
        else
            target = QStringLiteral("//localhost/%1$/%2").arg(database.at(0), database.mid(3));
        if (target.isEmpty() || QFileInfo(target).fileName() == QFileInfo(database).fileName())
            QSKIP("this file system gives the file no short name");
        if (spelling == QLatin1String("UNC") && !QFileInfo::exists(target))
            QSKIP("no administrative share (\\\\localhost\\C$) here");
        const QString message = save(target, "x", host);
        QVERIFY2(message.contains(QLatin1String("banco de dados de origem")), qPrintable(message));
        QCOMPARE(readFile(database), QByteArray("SQLite format 3"));
    }

    // A scanner holding the old file for a moment: the save waits for it.
    void targetBrieflyInUseIsReplaced()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("r.csv"));
        writeFile(target, "old");
        // Opened before the thread starts, so the save is sure to find the target held.
        const HANDLE held = holdOpen(target);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        std::thread release([held] {
            ::Sleep(300);
            ::CloseHandle(held);
        });
        const QString message = save(target, "new");
        // Joined before any check, because a failing QVERIFY2 returns at once, and destroying a
        // thread still joinable ends the program.
        release.join();
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(readFile(target), QByteArray("new"));
        QCOMPARE(leftovers(dir.path()), QStringList());
    }

    // A program that keeps the file open: refused, the old file intact.
    void targetKeptInUseIsRefused()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("r.csv"));
        writeFile(target, "old");
        const HANDLE held = holdOpen(target);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        // The handle is closed only after save() returns, so the hold outlasts any waiting. It is
        // closed before the checks, so that a failing one does not leave it open.
        const QString message = save(target, "new");
        ::CloseHandle(held);
        // Windows can report a held target as a sharing violation or as access denied, so either
        // wording passes.
        QVERIFY2(message.contains(QLatin1String("em uso")) || message.contains(QLatin1String("sem permissão")),
                 qPrintable(message));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(leftovers(dir.path()), QStringList());
    }
};

// Runs the tests on a QCoreApplication, without a display. The moc file is included below because
// the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSafeSaveWindows)
#include "tst_safe_save_windows.moc"
