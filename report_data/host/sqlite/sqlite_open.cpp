// How a SQLite host database is opened so that reading it never writes beside it.
//
// SQLITE_OPEN_READONLY alone is not enough. A database in WAL mode needs its
// "-wal" and "-shm" files; when they are missing and the folder is writable,
// a read-only connection creates both (owned by whoever ran the report) and
// leaves them, and the host application may then fail with "attempt to write
// a readonly database". The choices SQLite offers, and what each costs:
//
// - `immutable=1` creates nothing and takes no lock, but SQLite then trusts
//   the file never to change: a checkpoint by another program during the run
//   would give torn pages, and it ignores a log that holds committed rows.
// - `nolock=1` or the "unix-none" VFS: no locks, so the same torn reads, and
//   they still create the sidecars.
// - `locking_mode=EXCLUSIVE` keeps the index in memory but locks the host
//   application out for the whole run, and still creates the "-wal".
//
// So the open picks per database state, and guards each choice:
// - A rollback-journal database, or a WAL database whose log exists (its
//   writer is running or left committed rows): `mode=ro` plus
//   `readonly_shm=1`. SQLite then reads the log through its own index, held
//   in memory when it may not write the "-shm" (the read-only WAL support of
//   SQLite 3.22), and keeps the usual locks, so a writer running at the same
//   time is seen consistently. A private VFS opens journals and logs without
//   O_CREAT, so a log that vanishes between the check and the open is an
//   error here instead of a new file.
// - A WAL database with no log (nobody has it open): `immutable=1`, which
//   creates nothing, with the file's identity, size and times recorded at the
//   open. A writer that starts meanwhile puts its commits in a new log, which
//   leaves the file, and so what was read, as it was; only a checkpoint
//   changes the file. sqliteSnapshotStale() tells when that happened (or a
//   log appeared), and the run then reads again on a fresh connection, which
//   by then takes the first path.
#include "sqlite_open.h"

#include "file_identity.h"
#include "report_error.h"
#include "sqlite_cursor.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace {

constexpr const char *vfsName = "pavessa-readonly";

// Debian's SQLite has no lookaside memory, so every allocation of every
// statement goes through the allocator, and with the default usage counters
// each one takes a process-wide lock: the ranges of a split statement queued
// on it. Nothing here reads the counters. The setting must precede SQLite's
// start-up, hence a static initialiser (a later call is refused, harmlessly).
const int memoryCounters = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Journals and logs are opened as they are, never created or written.
int openWithoutCreating(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *base = static_cast<sqlite3_vfs *>(vfs->pAppData);
    constexpr int sidecar = SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL;
    if (flags & sidecar) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
        flags |= SQLITE_OPEN_READONLY;
    }
    return base->xOpen(base, name, file, flags, outFlags);
}

// Nothing beside the host database is ever removed either.
int refuseDelete(sqlite3_vfs *, const char *, int) { return SQLITE_IOERR_DELETE; }

void registerVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs; // lives as long as SQLite may use it
        vfs = *base;
        vfs.zName = vfsName;
        vfs.pAppData = base;
        vfs.xOpen = &openWithoutCreating;
        vfs.xDelete = &refuseDelete;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 0);
    });
}

// Paths here are UTF-8, as SQLite reports them on every platform.
FileStamp stampOf(const QByteArray &path) { return fileStamp(QString::fromUtf8(path)); }

QByteArray stampText(const FileStamp &s)
{
    return QByteArray::number(s.volume) + '-' + QByteArray::number(s.index) + '-' + QByteArray::number(s.size) + '-'
        + QByteArray::number(s.modified) + '-' + QByteArray::number(s.changed);
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The file's stamp, taken once its last change is older than the file
// system's clock tick, so that any later write shows as a new time.
FileStamp settledStamp(const QByteArray &path)
{
    constexpr qint64 tick = 50000000; // 50 ms, above any coarse kernel clock
    FileStamp s = stampOf(path);
    for (int i = 0; i < 4 && nowNs() - std::max(s.modified, s.changed) < tick; ++i) {
        QThread::msleep(60);
        s = stampOf(path);
    }
    return s;
}

// The host database files this process reads, and how many of its SQLite
// connections have each open. On POSIX, closing any descriptor of a file
// drops every lock this process holds on it, SQLite's connections' included:
// another program would then take the database for unused, and truncate the
// index under this process's mapping (a crash) or checkpoint and remove the
// log under its readers. So a descriptor of a database, its log or its index
// is kept while a connection to that database is open, and closed with the
// last one.
struct HeldFile {
    FileStamp stamp;
    std::unique_ptr<QFile> file;
};
struct HeldFiles {
    std::mutex mutex;
    std::map<QByteArray, int> connections;      // database path -> connections open
    std::map<QByteArray, HeldFile> descriptors; // database, "-wal" or "-shm" path -> its descriptor
};
HeldFiles &heldFiles()
{
    static HeldFiles files;
    return files;
}

// The database a file beside it belongs to.
QByteArray databaseOf(const QByteArray &path)
{
    for (const char *sidecar : {"-wal", "-shm"}) {
        if (path.endsWith(sidecar))
            return path.chopped(4);
    }
    return path;
}

// A connection to `database` opened: its files' descriptors stay until the
// last such connection closes, which calls releaseDatabase.
void holdDatabase(const QByteArray &database)
{
    HeldFiles &held = heldFiles();
    const std::lock_guard lock(held.mutex);
    ++held.connections[database];
}

void releaseDatabase(void *data)
{
    const std::unique_ptr<QByteArray> database(static_cast<QByteArray *>(data));
    HeldFiles &held = heldFiles();
    const std::lock_guard lock(held.mutex);
    const auto it = held.connections.find(*database);
    if (it == held.connections.end() || --it->second > 0)
        return;
    held.connections.erase(it);
    for (const QByteArray &file : {*database, *database + "-wal", *database + "-shm"})
        held.descriptors.erase(file);
}

// Ties the hold on the connection's files to the connection's own life:
// SQLite destroys a function's data when the connection closes, after its
// own files are closed.
void holdWhileOpen(sqlite3 *db, const QByteArray &database)
{
    holdDatabase(database);
    auto data = std::make_unique<QByteArray>(database);
    const auto noCall = [](sqlite3_context *, int, sqlite3_value **) {};
    if (sqlite3_create_function_v2(db, "pavessa_files_held", 0, SQLITE_UTF8, data.get(), noCall, nullptr, nullptr,
                                   &releaseDatabase)
        == SQLITE_OK) {
        static_cast<void>(data.release()); // SQLite owns it now, and releases the hold with it
    } else {
        releaseDatabase(data.release()); // SQLite has called nothing: the hold goes now
    }
}

// Bytes of a database file or a file beside it, read through the descriptor
// held for it while a connection to the database is open, else through one
// opened for this read alone. Nothing is read past `count`.
QByteArray heldBytes(const QByteArray &path, qint64 offset, qint64 count)
{
    HeldFiles &held = heldFiles();
    const std::lock_guard lock(held.mutex);
    const FileStamp now = stampOf(path);
    const bool keep = held.connections.count(databaseOf(path)) > 0;
    if (!now.exists) {
        held.descriptors.erase(path); // the file it was is gone from its path
        return {};
    }
    HeldFile unheld;
    HeldFile &entry = keep ? held.descriptors[path] : unheld;
    if (!entry.file || !entry.stamp.sameFile(now)) {
        entry.file = std::make_unique<QFile>(QString::fromUtf8(path));
        entry.stamp = now;
        if (!entry.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            entry.file.reset();
            return {};
        }
    }
    QByteArray bytes = entry.file->seek(offset) ? entry.file->read(count) : QByteArray();
#ifdef Q_OS_WIN
    entry.file.reset(); // Windows locks are per handle; a handle kept would stop the log's removal
#endif
    return bytes;
}

bool isWalDatabase(const QString &path)
{
    const QByteArray header = heldBytes(QFileInfo(path).absoluteFilePath().toUtf8(), 0, 20);
    // Bytes 18 and 19: the read and write versions, 2 for WAL.
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
}

bool hasLog(const QByteArray &path) { return stampOf(path + "-wal").size > 0; }

// Which "-wal" and "-shm" files are there: a connection maps the index it
// found, and keeps it when another program removes it (the last one to close
// checkpoints and removes both); a new pair is other files.
QByteArray logIdentity(const QByteArray &path)
{
    QByteArray identity;
    for (const char *sidecar : {"-wal", "-shm"}) {
        const FileStamp s = stampOf(path + sidecar);
        identity += s.exists ? QByteArray::number(s.volume) + '.' + QByteArray::number(s.index) + '_' : "none_";
    }
    return identity;
}

QString uriFor(const QString &path, const QByteArray &query)
{
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + '?' + query);
}

QString engineText(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Reads the schema once, so a file that cannot be read fails here with a
// message naming it instead of at the first statement.
void checkReadable(sqlite3 *db, const QString &path, const QString &label)
{
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return;
    const int code = sqlite3_extended_errcode(db);
    const QString engine = engineText(db);
    QString what;
    if (code == SQLITE_READONLY_ROLLBACK || (code & 0xff) == SQLITE_READONLY) {
        what = QStringLiteral("o banco de dados \"%1\" tem uma gravação interrompida: o diário \"%1-journal\" "
                              "ficou de uma transação que um programa não terminou (queda de energia, programa "
                              "encerrado à força). O Pavessa só lê o banco e não desfaz a gravação; abra-o uma vez "
                              "no programa principal, que a desfaz, e tente de novo.")
                   .arg(path);
    } else if ((code & 0xff) == SQLITE_NOTADB) {
        what = QStringLiteral("o arquivo \"%1\" não é um banco de dados SQLite (ou está cifrado ou danificado).")
                   .arg(path);
    } else if ((code & 0xff) == SQLITE_CORRUPT) {
        what = QStringLiteral("o banco de dados \"%1\" está danificado.").arg(path);
    } else if ((code & 0xff) == SQLITE_CANTOPEN) {
        what = QStringLiteral("não foi possível ler o banco de dados \"%1\" junto com o seu registro "
                              "de gravação (\"%1-wal\" e \"%1-shm\"): o Pavessa não cria nem altera esses arquivos.")
                   .arg(path);
    } else if ((code & 0xff) == SQLITE_BUSY) {
        what = QStringLiteral("o banco de dados \"%1\" está bloqueado por outro programa.").arg(path);
    } else {
        what = QStringLiteral("não foi possível ler o banco de dados \"%1\".").arg(path);
    }
    throw ReportError(QStringLiteral("%1: %2\n%3").arg(label, what, engine));
}

} // namespace

ReportError changedWhileRead(const QString &context, const QString &detail)
{
    QString message = context + QStringLiteral(": o banco foi alterado durante a leitura; tente novamente");
    message += detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(detail);
    return ReportError(message);
}

QSqlDatabase openSqliteReadOnly(const QString &path, const QString &connectionName, const QString &label)
{
    // SQLite takes an empty file for an empty database, and the first
    // statement would then miss a table: say what the file is instead.
    if (QFileInfo(path).size() == 0)
        throw ReportError(QStringLiteral("%1: o arquivo \"%2\" está vazio (0 bytes) e não é um banco de dados. "
                                         "Confira o caminho ou restaure uma cópia do banco.")
                              .arg(label, path));
    registerVfs();
    const QByteArray local = QFileInfo(path).absoluteFilePath().toUtf8();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));

    // A log can appear or vanish while this runs (its writer starts or
    // closes): look again a few times before giving up.
    bool logMoved = false;
    for (int attempt = 1;; ++attempt) {
        const QByteArray logs = logIdentity(local);
        const bool immutable = isWalDatabase(path) && !hasLog(local);
        QByteArray query = "mode=ro&vfs=" + QByteArray(vfsName);
        if (immutable)
            query += "&immutable=1&pavessa_stamp=" + stampText(settledStamp(local));
        else
            query += "&readonly_shm=1&pavessa_logs=" + logs;
        db.setDatabaseName(uriFor(path, query));
        if (!db.open())
            throw ReportError(
                QStringLiteral("%1: não foi possível abrir \"%2\": %3").arg(label, path, db.lastError().text()));
        holdWhileOpen(sqliteHandle(db), local);
        try {
            checkReadable(sqliteHandle(db), path, label);
            if (immutable && sqliteSnapshotStale(sqliteHandle(db)))
                throw changedWhileRead(label, QStringLiteral("\"%1\" mudou enquanto era aberto").arg(path));
            return db;
        } catch (const ReportError &) {
            db.close();
            if (!isWalDatabase(path))
                throw;
            logMoved = logMoved || logIdentity(local) != logs;
            if (attempt >= 3) {
                // Another program's log came or went at every try.
                if (logMoved)
                    throw changedWhileRead(
                        label, QStringLiteral("o registro de gravação de \"%1\" mudou enquanto era aberto").arg(path));
                throw;
            }
        }
    }
}

QByteArray sqliteLogFiles(const QString &path) { return logIdentity(QFileInfo(path).absoluteFilePath().toUtf8()); }

QByteArray sqliteFileState(const QString &path)
{
    const QByteArray local = QFileInfo(path).absoluteFilePath().toUtf8();
    // Bytes that every commit or checkpoint moves whatever the clock: the
    // file change counter of a rollback-journal database, the salts of the
    // log, and the index header (its change counter and last frame) and
    // checkpoint record, written through memory and so perhaps leaving the
    // "-shm" file's time as it was.
    auto bytes = [](const QByteArray &file, qint64 offset, qint64 count) {
        return heldBytes(file, offset, count).toHex() + '.';
    };
    // Without a log only the file's times show a checkpoint by a program
    // that came and went; with one, its index moves.
    const bool logged = hasLog(local);
    QByteArray state = stampText(logged ? stampOf(local) : settledStamp(local)) + ' ' + bytes(local, 24, 4);
    for (const char *sidecar : {"-wal", "-shm"}) {
        const QByteArray file = local + sidecar;
        const FileStamp s = stampOf(file);
        state += ' ' + (s.exists ? stampText(s) : QByteArray("none"));
    }
    // The index's two header copies and its checkpoint record.
    state += ' ' + bytes(local + "-wal", 16, 8) + ' ' + bytes(local + "-shm", 0, 136);
    return state;
}

bool sqliteSnapshotStale(sqlite3 *db)
{
    if (!db)
        return false;
    const char *file = sqlite3_db_filename(db, "main");
    if (!file)
        return false;
    if (!sqlite3_uri_boolean(file, "immutable", 0)) {
        const char *logs = sqlite3_uri_parameter(file, "pavessa_logs");
        return logs && logIdentity(QByteArray(file)) != QByteArray(logs);
    }
    const char *stamp = sqlite3_uri_parameter(file, "pavessa_stamp");
    const QByteArray path(file);
    return !stamp || stampText(stampOf(path)) != QByteArray(stamp) || hasLog(path);
}
