#include "paradox_loader.h"

#include "config_folders.h"
#include "content_hash.h"
#include "file_identity.h"
#include "host_file_open.h"
#include "host_schema.h"
#include "paradox_table.h"
#include "report_error.h"
#include "temporary_folder.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// What the statements and the tax lookup read of each table (the host
// schema's tables). A header table keeps only the rows dated inside the
// statement's period; an item table only the rows that join a header kept.
// Header tables need no index: the engine scans them, already cut to the
// period, and looks their items up.
using CopiedTable = HostSchema::Table;

// The fields whose values a table's copy decodes. Columns the statements only
// ask IS NULL of are not: the copy keeps whether each is blank, decided from
// the record alone (a memo's own length, never its .MB).
QStringList decodedColumns(const CopiedTable &s)
{
    QStringList out;
    for (const HostSchema::Column &c : s.columns)
        if (!c.nullTestOnly)
            out << QLatin1String(c.name);
    return out;
}

// A header table whose key is one whole number unique to each row stores it
// as its rowid: the engine then reads the items in file order and finds each
// one's header directly, and the items need no index at all. Otherwise item
// tables are stored in their join key's order (a primary key of the keys and
// the record number, without rowid), so a header's items lie together.
// Products, looked up by code for every item, are stored in code order too.
bool clustered(const CopiedTable &s) { return s.header != nullptr || (s.readEveryRun && !s.joinKey().empty()); }

bool isWholeNumberType(ParadoxTable::Type type)
{
    return type == ParadoxTable::Short || type == ParadoxTable::Long || type == ParadoxTable::Autoincrement;
}

// Products and taxes first, read for every run; each header before its items,
// whose copy keeps only the items of headers kept.
const std::vector<const CopiedTable *> &copiedTables()
{
    static const std::vector<const CopiedTable *> list = [] {
        std::vector<const CopiedTable *> out;
        for (const bool always : {true, false}) {
            for (const CopiedTable &s : HostSchema::tables())
                if (s.readEveryRun == always)
                    out.push_back(&s);
        }
        return out;
    }();
    return list;
}

const CopiedTable &copiedTable(const QString &name)
{
    for (const CopiedTable *s : copiedTables())
        if (name == QLatin1String(s->name))
            return *s;
    throw ReportError(QStringLiteral("Tabela %1 desconhecida.").arg(name));
}

// How a file's bytes go into its stamp. A file of 32 MB or more is hashed
// in two halves, whichever thread does it, so the stamp is the same text.
enum class Content {
    None,
    SideBySide, // the halves at once: the hash is most of what a later run on an unchanged folder costs
    OneThread,  // beside a read that has the other core
};

// Size, modification time, inode and content of a file: what changes when
// another program writes it. "-" for a missing file. Of a table, only the
// bytes its header accounts for are hashed: a tail past them is never read
// (and a table far larger than its header says is refused when read).
QString stamp(const QString &path, Content content, bool table = false)
{
    const FileStamp st = path.isEmpty() ? FileStamp{} : fileStamp(path);
    if (!st.exists)
        return QStringLiteral("-");
    QString text = QStringLiteral("%1:%2:%3").arg(st.size).arg(st.modified).arg(st.index);
    // The bytes themselves: a record rewritten in the same second, or by a
    // writer that puts the time back, keeps the size and the time.
    if (content != Content::None && st.regular) {
        try {
            const auto file = openHostFile(path);
            const qint64 declared = table ? ParadoxTable::declaredSize(*file) : -1;
            const qint64 length = declared >= 0 ? std::min(st.size, declared) : st.size;
            if (!file->seek(0))
                return text + QStringLiteral(":?");
            constexpr qint64 splitFrom = qint64(32) << 20;
            const qint64 half = length >= splitFrom ? (length / 2) & ~((qint64(1) << 20) - 1) : -1;
            auto hashRest = [path, half, length] {
                auto rest = openHostFile(path);
                return rest->seek(half) ? contentHash(*rest, length - half) : QByteArray();
            };
            std::future<QByteArray> second;
            if (half > 0 && content == Content::SideBySide)
                second = std::async(std::launch::async, hashRest);
            text += QLatin1Char(':') + QString::fromLatin1(contentHash(*file, half > 0 ? half : length).toHex());
            if (half > 0)
                text += QLatin1Char(':') + QString::fromLatin1((second.valid() ? second.get() : hashRest()).toHex());
        } catch (const ReportError &) {
            text += QStringLiteral(":?");
        }
    }
    return text;
}

QString blobFileOf(const QString &path)
{
    const QFileInfo info(path);
    return ParadoxTable::findFile(info.absolutePath(), info.completeBaseName() + QStringLiteral(".MB"));
}

QString stamps(const QString &path, Content content = Content::SideBySide)
{
    // The .MB's bytes too: a copy kept between runs must not trust its time.
    return stamp(path, content, true) + QLatin1Char('/') + stamp(blobFileOf(path), content);
}

// The lock files the business's program keeps beside a table: the table's
// own (NAME.LCK) and the folder's (PARADOX.LCK). Their layout is not
// published, so they are not interpreted: only whether any of them changed
// while the table was read, which means that program took or let go of a
// lock meanwhile. Read only, never created. PDOXUSRS.NET is left out: it
// changes whenever anyone on the network opens any table.
QString lockStamps(const QString &path)
{
    const QFileInfo info(path);
    QString text;
    for (const QString &name : {info.completeBaseName() + QStringLiteral(".LCK"), QStringLiteral("PARADOX.LCK")}) {
        QString file;
        try {
            file = ParadoxTable::findFile(info.absolutePath(), name);
        } catch (const ReportError &) {
            text += QStringLiteral("two/"); // two names differing in case: compared as they are
            continue;
        }
        text += stamp(file, Content::OneThread) + QLatin1Char('/');
    }
    return text;
}

QString sqlType(ParadoxTable::Type type)
{
    switch (type) {
    case ParadoxTable::Alpha:
    case ParadoxTable::Memo:
    case ParadoxTable::FormattedMemo: return QStringLiteral("TEXT");
    case ParadoxTable::Date: return QStringLiteral("DATE");
    case ParadoxTable::Time: return QStringLiteral("TIME");
    case ParadoxTable::Timestamp: return QStringLiteral("TIMESTAMP");
    case ParadoxTable::Short:
    case ParadoxTable::Long:
    case ParadoxTable::Autoincrement:
    case ParadoxTable::Logical: return QStringLiteral("INTEGER");
    case ParadoxTable::Money:
    case ParadoxTable::Number:
    case ParadoxTable::Bcd: return QStringLiteral("REAL");
    default: return QStringLiteral("BLOB");
    }
}

bool isTextType(ParadoxTable::Type type)
{
    return type == ParadoxTable::Alpha || type == ParadoxTable::Memo || type == ParadoxTable::FormattedMemo;
}

// One join key as text, so equal keys on the engine give equal texts here.
// False for a null part, which joins nothing.
bool appendKey(std::string &key, const ParadoxValue &v)
{
    char buffer[40];
    switch (v.kind) {
    case ParadoxValue::Null: return false;
    case ParadoxValue::Integer:
        key += 'i';
        key += std::to_string(v.integer);
        break;
    case ParadoxValue::Real:
        if (std::floor(v.real) == v.real && std::fabs(v.real) < 9.0e15) {
            key += 'i';
            key += std::to_string(std::int64_t(v.real));
        } else {
            std::snprintf(buffer, sizeof buffer, "r%.17g", v.real);
            key += buffer;
        }
        break;
    case ParadoxValue::Text:
    case ParadoxValue::Bytes:
        key += 't';
        key += v.text;
        break;
    }
    key += '\x1F';
    return true;
}

constexpr auto copyPrefix = "pavessa-paradox-";

// A failure of the copy, in words that name its folder: a full disk or a
// folder that cannot be written is the user's to fix.
ReportError copyFailureText(sqlite3 *db, const QString &engineText)
{
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    // The temporary folder the user chose or can fix, not the copy's own.
    const QString copyFolder = QFileInfo(QString::fromUtf8(file ? file : "")).absolutePath();
    const QString folder = QDir::toNativeSeparators(QFileInfo(copyFolder).absolutePath());
    const bool kept = !QFileInfo(copyFolder).fileName().startsWith(QLatin1String(copyPrefix));
    switch (db ? sqlite3_errcode(db) & 0xFF : SQLITE_ERROR) {
    case SQLITE_FULL:
        if (kept)
            return ReportError(QStringLiteral("Não há espaço na pasta de cache \"%1\" para a cópia das tabelas "
                                              "Paradox. Libere espaço em disco ou use --no-cache "
                                              "(PAVESSA_NO_CACHE=1).")
                                   .arg(QDir::toNativeSeparators(copyFolder)));
        return ReportError(QStringLiteral("Não há espaço na pasta temporária \"%1\" para a cópia das tabelas Paradox. "
                                          "Libere espaço em disco ou indique outra pasta em %2.")
                               .arg(folder, QLatin1String(temporaryFolderVariable)));
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ReportError(QStringLiteral("Não foi possível gravar a cópia das tabelas Paradox na pasta %1 "
                                          "\"%2\" (%3).")
                               .arg(kept ? QStringLiteral("de cache") : QStringLiteral("temporária"),
                                    kept ? QDir::toNativeSeparators(copyFolder) : folder, engineText));
    default: return ReportError(QStringLiteral("Erro ao copiar as tabelas Paradox: %1").arg(engineText));
    }
}

// A failure of the copy's engine, with its code: what the copy's file did
// (full, unwritable, damaged) decides whether the cache folder is given up.
class CopyError : public ReportError
{
public:
    CopyError(const QString &message, int code) : ReportError(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

CopyError copyFailure(sqlite3 *db, const QString &engineText)
{
    return {copyFailureText(db, engineText).message(), db ? sqlite3_errcode(db) & 0xFF : SQLITE_CANTOPEN};
}

// Pages of 16 KB: against SQLite's 4 KB, fewer of them to fill and find
// while copying, and the statements' sorts keep more in memory before
// spilling (a whole period about 1.6 times as fast); against 64 KB, a short
// period's lookups read less (measured at 2,000,000 items: a month 10 % faster,
// the whole period the same, 50 MB less at the peak).
constexpr int copyPageSize = 16384;

// The page size of an existing SQLite file; 0 when it is none.
int keptPageSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(18);
    if (header.size() < 18 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return 0;
    const int size = (quint8(header[16]) << 8) | quint8(header[17]);
    return size == 1 ? 65536 : size;
}

constexpr auto ownerLock = "owner.lock";
constexpr auto inUseMark = "in-use";
constexpr auto copyFile = "tables.sqlite";
constexpr auto digestFile = "tables.digest";
constexpr qint64 keptLimit = qint64(2) << 30; // all kept copies together

// Whether `path` is the folder `folder` or lies in it, links resolved.
bool inside(const QString &path, const QString &folder)
{
    const QString own = QFileInfo(path).canonicalFilePath();
    const QString host = QFileInfo(folder).canonicalFilePath();
    return !own.isEmpty() && !host.isEmpty() && (own == host || own.startsWith(host + QLatin1Char('/')));
}

// The folder of the kept copies, the user's own (never a link, never in the
// host's folder); empty, with the reason in `why`, when it cannot be used.
QString keptRoot(const QString &hostFolder, QString &why)
{
    const QString root = ownCacheFolder(QStringLiteral("paradox"), why);
    if (root.isEmpty())
        return {};
    if (QFileInfo(root).canonicalFilePath().isEmpty() || inside(root, hostFolder)) {
        why = QStringLiteral("a pasta de cache \"%1\" fica dentro da pasta das tabelas").arg(root);
        return {};
    }
    return root;
}

// The user is told why the copy is not kept, and the run goes on.
void cacheWarning(const QString &why)
{
    qCritical("%s",
              qUtf8Printable(QStringLiteral("aviso: a cópia das tabelas Paradox não será guardada entre "
                                            "execuções (%1); o relatório usa uma cópia temporária. "
                                            "Use --no-cache para não tentar guardá-la.")
                                 .arg(why)));
}

bool ownerOnly(const QString &path) { return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner); }

// The files a copy's folder holds, all of them the program's own: what a
// clean-up may delete, and nothing else.
bool copyFileName(const QString &name)
{
    return name == QLatin1String(copyFile) || name.startsWith(QLatin1String(copyFile) + QLatin1Char('-'))
        || name == QLatin1String(digestFile) || name.startsWith(QLatin1String(ownerLock))
        || name == QLatin1String(inUseMark);
}

// Deletes a copy's folder: only a real folder (a link is never followed),
// only the files a copy has, and the folder only when that leaves it empty.
void removeCopyFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (copyFileName(name))
            QFile::remove(dir.filePath(name)); // a link itself, never what it names
    QDir().rmdir(path);
}

qint64 folderSize(const QString &path)
{
    qint64 size = 0;
    for (const QFileInfo &f : QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        size += f.size();
    return size;
}

// A kept copy's folder: named by its key (32 hexadecimal digits), a real folder.
bool keptFolderName(const QFileInfo &f)
{
    static const QRegularExpression key(QStringLiteral("^[0-9a-f]{32}$"));
    return !f.isSymLink() && f.isDir() && key.match(f.fileName()).hasMatch();
}

// Keeps the kept copies within their limit: the least recently used go
// first; one in use by a live run is left alone. Only the copies' own
// folders count and go.
void boundKeptCopies(const QString &root, const QString &current)
{
    QFileInfoList folders =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &f : folders) {
        if (!keptFolderName(f))
            continue;
        const qint64 size = folderSize(f.filePath());
        if (total + size <= keptLimit && !(f.filePath() == current && size > keptLimit)) {
            total += size;
            continue;
        }
        QLockFile owner(QDir(f.filePath()).filePath(QLatin1String(ownerLock)));
        owner.setStaleLockTime(0);
        if (f.filePath() == current || owner.tryLock(0)) {
            owner.unlock();
            removeCopyFolder(f.filePath());
        }
    }
}

// Copies left by runs that ended without cleaning up (killed, crashed): each
// live copy's owner holds its lock file, which dies with its process.
void removeDeadCopies(const QString &folder)
{
    const QDir dir(folder);
    const QStringList pattern{QLatin1String(copyPrefix) + QLatin1Char('*')};
    for (const QFileInfo &entry :
         dir.entryInfoList(pattern, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (entry.isSymLink())
            continue;
        const QString lockPath = QDir(entry.filePath()).filePath(QLatin1String(ownerLock));
        if (!QFileInfo::exists(lockPath)) {
            // Between its creation and its lock, or from an older version: only a stale one goes.
            if (entry.lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600)
                removeCopyFolder(entry.filePath());
            continue;
        }
        QLockFile owner(lockPath);
        owner.setStaleLockTime(0); // a live run's lock is never stale by age
        if (owner.tryLock(0)) {
            owner.unlock();
            removeCopyFolder(entry.filePath());
        }
    }
}

// What a kept copy's file holds, as its digest file records it: its size,
// time, inode and the hash of all its bytes. Any change to the file, by
// anyone (a flipped bit, an UPDATE), changes it.
QString copyDigest(const QString &file) { return stamp(file, Content::SideBySide); }

QString readDigest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(4096)).trimmed() : QString();
}

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *handle() const { return m_stmt; }

    // The value must stay as it is until step().
    void bind(int column, const ParadoxValue &v)
    {
        int rc = SQLITE_OK;
        switch (v.kind) {
        case ParadoxValue::Null: rc = sqlite3_bind_null(m_stmt, column); break;
        case ParadoxValue::Integer: rc = sqlite3_bind_int64(m_stmt, column, v.integer); break;
        case ParadoxValue::Real: rc = sqlite3_bind_double(m_stmt, column, v.real); break;
        case ParadoxValue::Text:
            rc = sqlite3_bind_text(m_stmt, column, v.text.data(), int(v.text.size()), SQLITE_STATIC);
            break;
        case ParadoxValue::Bytes:
            rc = sqlite3_bind_blob(m_stmt, column, v.text.data(), int(v.text.size()), SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK)
            fail();
    }
    void step()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            fail();
        sqlite3_reset(m_stmt);
    }

private:
    [[noreturn]] void fail() const { throw copyFailure(m_db, QString::fromUtf8(sqlite3_errmsg(m_db))); }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Rows decoded on the calling thread are inserted on another, so reading and
// converting the file overlaps SQLite's own work on the copy. The caller keeps
// the file, its checks and its callbacks (the window's events) to itself; the
// connection is used by the inserting thread alone until finish() returns or
// the queue is destroyed.
class InsertQueue
{
public:
    // Rows go in `ManyRows` at a time through `insertMany`, the rest one by
    // one through `insert`: one statement per row is most of a large table's
    // copy (measured: 2,000,000 items in about 60 % of the time).
    static constexpr size_t ManyRows = 32;

    InsertQueue(Statement &insert, Statement &insertMany, size_t width)
        : m_insert(insert), m_insertMany(insertMany), m_width(width)
    {
        for (Batch &b : m_batches)
            b.values.resize(width * BatchRows);
        for (size_t i = 1; i < m_batches.size(); ++i)
            m_free.push_back(&m_batches[i]);
        m_filling = &m_batches[0];
        m_thread = std::jthread([this] { insertAll(); });
    }
    // Without finish(), the rows not yet inserted are dropped.
    ~InsertQueue()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_ready.notify_all();
    }
    InsertQueue(const InsertQueue &) = delete;
    InsertQueue &operator=(const InsertQueue &) = delete;

    // The next row's values: fill them, then add().
    ParadoxValue *row() { return m_filling->values.data() + m_filling->rows * m_width; }
    void add()
    {
        if (++m_filling->rows == BatchRows)
            hand();
    }
    // Waits until every row is inserted; throws the inserting thread's failure.
    void finish()
    {
        if (m_filling->rows > 0)
            hand();
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr size_t BatchRows = 512;
    struct Batch {
        std::vector<ParadoxValue> values;
        size_t rows = 0;
    };

    void hand()
    {
        std::unique_lock lock(m_mutex);
        m_full.push_back(m_filling);
        m_ready.notify_all();
        m_emptied.wait(lock, [this] { return !m_free.empty() || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_filling = m_free.back();
        m_free.pop_back();
    }

    void insertAll()
    {
        try {
            for (;;) {
                Batch *batch = nullptr;
                {
                    std::unique_lock lock(m_mutex);
                    m_ready.wait(lock, [this] { return !m_full.empty() || m_done || m_cancelled; });
                    if (m_cancelled || m_full.empty())
                        return;
                    batch = m_full.front();
                    m_full.pop_front();
                }
                size_t r = 0;
                for (; r + ManyRows <= batch->rows; r += ManyRows) {
                    const ParadoxValue *values = batch->values.data() + r * m_width;
                    for (size_t c = 0; c < m_width * ManyRows; ++c)
                        m_insertMany.bind(int(c) + 1, values[c]);
                    m_insertMany.step();
                }
                for (; r < batch->rows; ++r) {
                    const ParadoxValue *values = batch->values.data() + r * m_width;
                    for (size_t c = 0; c < m_width; ++c)
                        m_insert.bind(int(c) + 1, values[c]);
                    m_insert.step();
                }
                batch->rows = 0;
                {
                    const std::lock_guard lock(m_mutex);
                    m_free.push_back(batch);
                }
                m_emptied.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                m_failure = std::current_exception();
            }
            m_emptied.notify_all();
        }
    }

    Statement &m_insert;
    Statement &m_insertMany;
    const size_t m_width;
    std::array<Batch, 4> m_batches;
    Batch *m_filling = nullptr;
    std::vector<Batch *> m_free;
    std::deque<Batch *> m_full;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_emptied;
    bool m_done = false, m_cancelled = false;
    std::exception_ptr m_failure;
    std::jthread m_thread; // last: joined before the rest goes
};

} // namespace

struct ParadoxLoader::Loaded {
    QString signature;
    QString quick; // the signature without the files' bytes
    // Join keys of the rows kept, for the items that join them; empty when
    // the key types differ from the items' and every item is kept.
    std::unordered_set<std::string> keys;
    std::vector<bool> keyIsText;
    bool keysKnown = false;
    bool allKept = true; // no row left out: items need no filter
    bool keyIsRowid = false;
};

ParadoxLoader::ParadoxLoader(const QString &folder, const QString &charset) : m_folder(folder), m_charset(charset)
{
    if (!QFileInfo(folder).isDir())
        throw ReportError(
            QStringLiteral("Pasta das tabelas Paradox \"%1\" não encontrada.").arg(QDir::toNativeSeparators(folder)));
    if (!charset.isEmpty())
        CodePage check(charset);
    QString why;
    if (!openKeptCopy(folder, charset, why)) {
        if (!why.isEmpty())
            cacheWarning(why);
        openPrivateCopy();
    }
    for (int attempt = 0;; ++attempt) {
        try {
            openCopy();
            return;
        } catch (const CopyError &e) {
            const int code = e.code();
            const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
            const bool unwritable = code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN
                || code == SQLITE_READONLY || code == SQLITE_PERM;
            if (m_keptFolder.isEmpty() || attempt > 0 || !(damaged || unwritable))
                throw;
            // The cache only saves time: a kept copy found damaged is made
            // again, and one that cannot be written leaves a private copy.
            QFile::remove(databaseFile());
            m_keptDirty = m_keptBroken = false;
            m_keptDigest.clear();
            if (unwritable) {
                cacheWarning(e.message());
                QFile::remove(QDir(m_keptFolder).filePath(QLatin1String(inUseMark)));
                m_owner.reset();
                m_keptFolder.clear();
                openPrivateCopy();
            }
            m_loaded.clear();
        }
    }
}

// The SQLite file of the copy, opened and ready, with the tables every run
// reads; on failure closed again (a CopyError when the copy's engine failed).
void ParadoxLoader::openCopy()
{
    if (!m_keptFolder.isEmpty() && QFileInfo::exists(databaseFile()) && keptPageSize(databaseFile()) != copyPageSize)
        QFile::remove(databaseFile()); // kept by an earlier version: made again with today's pages
    if (sqlite3_open_v2(QFile::encodeName(databaseFile()).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        const CopyError failure =
            copyFailure(m_db, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("sem memória"));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw failure;
    }
    // A scratch copy, rebuilt from the tables whenever needed: no journal, no waiting for the disk.
    // The connection is the loader's alone, one thread at a time: no locking per call.
    try {
        exec(QStringLiteral("PRAGMA page_size=%1; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                            "PRAGMA cache_size=-32768; PRAGMA temp_store=MEMORY")
                 .arg(copyPageSize)
                 .toUtf8()
                 .constData());
        if (!m_keptFolder.isEmpty()) {
            ownerOnly(databaseFile());
            // A copy kept by an earlier version, without the quick signatures, loads again.
            sqlite3_stmt *probe = nullptr;
            if (sqlite3_prepare_v2(m_db, "SELECT quick FROM \"_KEPT\"", -1, &probe, nullptr) != SQLITE_OK)
                exec("DROP TABLE IF EXISTS \"_KEPT\"");
            sqlite3_finalize(probe);
            exec("CREATE TABLE IF NOT EXISTS \"_KEPT\" (name TEXT PRIMARY KEY, signature TEXT, quick TEXT, "
                 "key_is_rowid INTEGER)");
        }

        // Every table's header is checked at start-up; products and taxes are read now.
        for (const CopiedTable *s : copiedTables()) {
            const QString path = ParadoxTable::findFile(m_folder, QLatin1String(s->name) + QStringLiteral(".DB"));
            if (s->readEveryRun)
                load(QLatin1String(s->name), {}, {}, false, s == &HostSchema::taxes());
            else if (!path.isEmpty())
                ParadoxTable check(path, m_charset, decodedColumns(*s));
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: close the copy here.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void ParadoxLoader::openPrivateCopy()
{
    // Nothing is ever made in the tables' folder, even when TMPDIR names it.
    QString temporary = usableTemporaryFolder();
    if (inside(temporary, m_folder)) {
        temporary = QDir::fromNativeSeparators(systemTemporaryFolder());
        if (inside(temporary, m_folder))
            throw ReportError(QStringLiteral("A pasta temporária \"%1\" fica dentro da pasta das tabelas Paradox; "
                                             "indique outra em %2.")
                                  .arg(QDir::toNativeSeparators(temporary), QLatin1String(temporaryFolderVariable)));
    }
    removeDeadCopies(temporary);
    m_dir =
        std::make_unique<QTemporaryDir>(QDir(temporary).filePath(QLatin1String(copyPrefix) + QStringLiteral("XXXXXX")));
    if (!m_dir->isValid())
        throw ReportError(QStringLiteral("Não foi possível criar a cópia temporária das tabelas na pasta \"%1\": %2")
                              .arg(QDir::toNativeSeparators(temporary), m_dir->errorString()));
    m_owner = std::make_unique<QLockFile>(m_dir->filePath(QLatin1String(ownerLock)));
    m_owner->setStaleLockTime(0);
    if (!m_owner->tryLock(0))
        throw ReportError(QStringLiteral("Não foi possível criar a cópia temporária das tabelas na pasta \"%1\".")
                              .arg(QDir::toNativeSeparators(m_dir->path())));
}

ParadoxLoader::~ParadoxLoader()
{
    sqlite3_close_v2(m_db);
    if (m_keptFolder.isEmpty())
        return;
    const QString digest = QDir(m_keptFolder).filePath(QLatin1String(digestFile));
    // A load cut short leaves the file in no known state (it has no journal).
    if (m_keptDirty || m_keptBroken || !m_db) {
        QFile::remove(databaseFile());
    } else {
        // The proof the next run checks the copy against; hashed again only when this run changed it.
        const bool unchanged = !m_keptDigest.isEmpty() && stamp(databaseFile(), Content::None) == m_keptQuick;
        QFile out(digest);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write((unchanged ? m_keptDigest : copyDigest(databaseFile())).toLatin1());
            out.close();
            ownerOnly(digest);
        }
    }
    QFile::remove(QDir(m_keptFolder).filePath(QLatin1String(inUseMark)));
    boundKeptCopies(QFileInfo(m_keptFolder).absolutePath(), m_keptFolder);
}

// The copy kept for this folder and code page in the user's cache folder,
// when it is wanted and no other run holds it: false leaves a private copy,
// with `why` telling what kept the cache folder from being used.
bool ParadoxLoader::openKeptCopy(const QString &folder, const QString &charset, QString &why)
{
    const QByteArray off = qgetenv("PAVESSA_NO_CACHE");
    if (!off.isEmpty() && off != "0")
        return false;
    const QString root = keptRoot(folder, why);
    if (root.isEmpty())
        return false;
    const QByteArray key =
        QCryptographicHash::hash((QFileInfo(folder).canonicalFilePath() + QLatin1Char('\n') + charset).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    const QString kept = QDir(root).filePath(QString::fromLatin1(key));
    if (!ownFolder(kept, why))
        return false;
    auto owner = std::make_unique<QLockFile>(QDir(kept).filePath(QLatin1String(ownerLock)));
    owner->setStaleLockTime(0);
    if (!owner->tryLock(0))
        return false; // another run uses it now
    // Room for the copy: at most the tables' own size. Without it the copy is private.
    const QStorageInfo volume(kept);
    qint64 needed = 0;
    for (const CopiedTable *s : copiedTables()) {
        const QString path = ParadoxTable::findFile(folder, QLatin1String(s->name) + QStringLiteral(".DB"));
        needed += path.isEmpty() ? 0 : QFileInfo(path).size();
    }
    const QString file = QDir(kept).filePath(QLatin1String(copyFile));
    needed -= QFileInfo(file).size();
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < needed) {
        why = QStringLiteral("não há espaço na pasta de cache \"%1\" (%2 MB livres)")
                  .arg(QDir::toNativeSeparators(kept))
                  .arg(volume.bytesAvailable() >> 20);
        return false;
    }
    m_owner = std::move(owner);
    m_keptFolder = kept;
    // Trusted only as the digest written with it says: a copy changed since
    // (a flipped bit, an UPDATE, a run that died while loading it) is made again.
    QFile mark(QDir(kept).filePath(QLatin1String(inUseMark)));
    const QString digest = QDir(kept).filePath(QLatin1String(digestFile));
    const QString recorded = readDigest(digest);
    if (mark.exists() || recorded.isEmpty() || copyDigest(file) != recorded) {
        QFile::remove(file);
    } else {
        m_keptDigest = recorded;
        m_keptQuick = stamp(file, Content::None);
    }
    QFile::remove(digest); // written again when the run ends with the copy whole
    if (mark.open(QIODevice::WriteOnly))
        mark.close();
    ownerOnly(mark.fileName());
    return true;
}

std::shared_ptr<ParadoxLoader::Loaded> ParadoxLoader::keptTable(const QString &table, const QString &signature,
                                                                bool quick)
{
    if (m_keptFolder.isEmpty())
        return {};
    Statement find(m_db,
                   quick ? QStringLiteral("SELECT key_is_rowid, signature, quick FROM \"_KEPT\" "
                                          "WHERE name = ? AND quick = ?")
                         : QStringLiteral("SELECT key_is_rowid, signature, quick FROM \"_KEPT\" "
                                          "WHERE name = ? AND signature = ?"));
    const std::string name = table.toStdString(), text = signature.toStdString();
    sqlite3_bind_text(find.handle(), 1, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(find.handle(), 2, text.data(), int(text.size()), SQLITE_STATIC);
    if (sqlite3_step(find.handle()) != SQLITE_ROW)
        return {};
    // Its rows' keys are not kept: the items that join it are not filtered by them.
    auto loaded = std::make_shared<Loaded>();
    loaded->keyIsRowid = sqlite3_column_int(find.handle(), 0) != 0;
    loaded->signature = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(find.handle(), 1)));
    loaded->quick = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(find.handle(), 2)));
    return loaded;
}

void ParadoxLoader::recordKept(const QString &table, const Loaded *loaded)
{
    if (m_keptFolder.isEmpty())
        return;
    exec(QStringLiteral("DELETE FROM \"_KEPT\" WHERE name = '%1'").arg(table).toUtf8().constData());
    if (!loaded)
        return;
    Statement add(m_db, QStringLiteral("INSERT INTO \"_KEPT\" VALUES (?, ?, ?, ?)"));
    const std::string name = table.toStdString(), text = loaded->signature.toStdString(),
                      quick = loaded->quick.toStdString();
    sqlite3_bind_text(add.handle(), 1, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(add.handle(), 2, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_text(add.handle(), 3, quick.data(), int(quick.size()), SQLITE_STATIC);
    sqlite3_bind_int(add.handle(), 4, loaded->keyIsRowid ? 1 : 0);
    if (sqlite3_step(add.handle()) != SQLITE_DONE)
        throw copyFailure(m_db, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

QString ParadoxLoader::databaseFile() const
{
    return m_keptFolder.isEmpty() ? m_dir->filePath(QLatin1String(copyFile))
                                  : QDir(m_keptFolder).filePath(QLatin1String(copyFile));
}

void ParadoxLoader::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw copyFailure(m_db, message);
    }
}

void ParadoxLoader::refresh(const QString &sql, const QueryParameters &parameters, bool deferBytes)
{
    confirm(); // what an earlier comparison found changed loads again now
    // The period as the engine compares it: ISO date texts.
    QString fromDay, toDay;
    bool filtered = false;
    QVariant first, last;
    for (const auto &p : parameters) {
        if (p.first == QLatin1String(":data1"))
            first = p.second;
        else if (p.first == QLatin1String(":data2"))
            last = p.second;
    }
    if (first.typeId() == QMetaType::QDate && last.typeId() == QMetaType::QDate && first.toDate().isValid()
        && last.toDate().isValid()) {
        fromDay = first.toDate().toString(Qt::ISODate);
        toDay = last.toDate().toString(Qt::ISODate);
        filtered = true;
    }
    m_deferBytes = deferBytes;
    try {
        for (const CopiedTable *table : copiedTables()) {
            const CopiedTable &s = *table;
            const QString name = QLatin1String(s.name);
            const bool named = sql.contains(
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(name), QRegularExpression::CaseInsensitiveOption));
            // A kept copy holds whole tables, so that any later period reuses
            // it; the statement selects the period itself. A private copy, read
            // for this run only, holds only what the period can select.
            if (named || s.readEveryRun)
                load(name, fromDay, toDay, filtered && s.dateColumn && m_keptFolder.isEmpty(),
                     named || table == &HostSchema::taxes());
        }
    } catch (...) {
        // Nothing is trusted that will not be compared.
        m_deferBytes = false;
        for (const Unconfirmed &u : m_unconfirmed)
            m_loaded.remove(u.table);
        m_unconfirmed.clear();
        throw;
    }
    m_deferBytes = false;
    if (m_unconfirmed.empty())
        return;
    // One thread beside the caller's read: a short period reads on one core.
    m_comparison = std::async(std::launch::async, [tables = m_unconfirmed] {
        QStringList changed;
        for (const Unconfirmed &u : tables)
            if (stamps(u.path, Content::OneThread) + u.suffix != u.signature)
                changed << u.table;
        return changed;
    });
}

bool ParadoxLoader::confirm()
{
    if (!m_comparison.valid())
        return true;
    QStringList changed;
    try {
        changed = m_comparison.get();
    } catch (...) {
        for (const Unconfirmed &u : m_unconfirmed) // not known to be the same: loaded again
            changed << u.table;
    }
    m_unconfirmed.clear();
    for (const QString &table : changed) {
        m_loaded.remove(table);
        recordKept(table, nullptr); // not to be taken unread again
    }
    return changed.isEmpty();
}

// A table whose files keep the size, time and identity its copy was made
// from is taken now; its bytes are compared later (refresh()).
bool ParadoxLoader::takeUnconfirmed(const QString &table, const QString &path, const QString &quick,
                                    const QString &suffix)
{
    const auto known = m_loaded.value(table);
    const auto candidate = known ? (known->quick == quick ? known : nullptr) : keptTable(table, quick, true);
    if (!candidate)
        return false;
    m_loaded.insert(table, candidate);
    m_unconfirmed.push_back({table, path, suffix, candidate->signature});
    return true;
}

QStringList ParadoxLoader::notes(const QString &table) const
{
    QStringList out;
    const CopiedTable *s = nullptr;
    for (const CopiedTable *c : copiedTables())
        if (table.compare(QLatin1String(c->name), Qt::CaseInsensitive) == 0)
            s = c;
    const QString path =
        s ? ParadoxTable::findFile(m_folder, QLatin1String(s->name) + QStringLiteral(".DB")) : QString();
    if (path.isEmpty())
        return out;
    const ParadoxTable source(path, m_charset, decodedColumns(*s));
    if (s->dateColumn) {
        const int field = source.fieldIndex(QLatin1String(s->dateColumn));
        if (field >= 0) {
            const ParadoxTable::Type type = source.fields()[field].type;
            out << (type == ParadoxTable::Timestamp
                        ? QStringLiteral("%1 é um campo Timestamp (data e hora): comparado pelo dia, "
                                         "o período inclui os dois dias das pontas inteiros")
                        : type == ParadoxTable::Date ? QStringLiteral("%1 é um campo Date")
                                                     : QStringLiteral("%1 não é um campo de data"))
                       .arg(QLatin1String(s->dateColumn));
        }
    }
    for (const QString &unknown : source.unknownFields())
        out << unknown + QStringLiteral(": não é lido pelo relatório");
    return out;
}

void ParadoxLoader::load(const QString &table, const QString &fromDay, const QString &toDay, bool filtered,
                         bool required)
{
    const CopiedTable &s = copiedTable(table);
    const QString path = ParadoxTable::findFile(m_folder, table + QStringLiteral(".DB"));
    if (path.isEmpty()) {
        if (required)
            throw ReportError(QStringLiteral("Tabela %1.DB não encontrada na pasta \"%2\".")
                                  .arg(table, QDir::toNativeSeparators(m_folder)));
        recordKept(table, nullptr);
        exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(table).toUtf8().constData());
        m_loaded.remove(table);
        return;
    }
    QString parentSignature, parentQuick;
    if (s.header) {
        const auto parent = m_loaded.value(QLatin1String(s.header));
        parentSignature = parent ? parent->signature : QStringLiteral("-");
        parentQuick = parent ? parent->quick : QStringLiteral("-");
    }
    const QString period = filtered ? fromDay + QLatin1Char('|') + toDay : QString();
    // A writer caught mid-save, or holding a lock, is given a moment to
    // finish before each new read: a quarter of a second, then a second.
    constexpr int attempts = 3;
    bool locksMoved = false;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 1 ? 250 : 1000));
        const QString suffix = QLatin1Char('|') + period + QLatin1Char('|') + parentSignature;
        const QString quick = stamps(path, Content::None) + QLatin1Char('|') + period + QLatin1Char('|') + parentQuick;
        if (attempt == 0 && m_deferBytes && takeUnconfirmed(table, path, quick, suffix))
            return;
        const QString locksBefore = lockStamps(path);
        const QString before = stamps(path);
        const QString signature = before + suffix;
        const auto known = m_loaded.value(table);
        if (known && known->signature == signature)
            return;
        // Kept from an earlier run: its bytes, period and header are the same.
        if (const auto kept = known ? nullptr : keptTable(table, signature)) {
            m_loaded.insert(table, kept);
            return;
        }
        recordKept(table, nullptr);
        m_keptDirty = true;
        try {
            loadOnce(table, path, fromDay, toDay, filtered, signature);
        } catch (const ReportError &) {
            m_keptBroken = true; // a rollback without a journal leaves the file unknown
            // A table caught half written reads as damaged: read it again.
            if (stamps(path) == before && lockStamps(path) == locksBefore)
                throw;
            m_loaded.remove(table);
            continue;
        }
        m_keptDirty = m_keptBroken;
        // The second look: the table's bytes and its lock files as before the read.
        const bool same = stamps(path) == before;
        const bool locksSame = lockStamps(path) == locksBefore;
        if (same && locksSame) {
            const auto loaded = m_loaded.value(table);
            loaded->quick = quick;
            recordKept(table, loaded.get());
            return;
        }
        locksMoved = locksMoved || !locksSame;
        m_loaded.remove(table);
    }
    if (locksMoved)
        throw ReportError(QStringLiteral("A tabela %1 (\"%2\") está sendo gravada por outro programa: ela ou seus "
                                         "arquivos de bloqueio (.LCK) mudaram durante cada uma das %3 leituras. "
                                         "Aguarde o fim da gravação e tente novamente.")
                              .arg(table, QDir::toNativeSeparators(path))
                              .arg(attempts));
    throw ReportError(QStringLiteral("A tabela %1 (\"%2\") está sendo gravada por outro programa: ela mudou a cada "
                                     "uma das %3 leituras. Aguarde o fim da gravação e tente novamente.")
                          .arg(table, QDir::toNativeSeparators(path))
                          .arg(attempts));
}

void ParadoxLoader::loadOnce(const QString &table, const QString &path, const QString &fromDay, const QString &toDay,
                             bool filtered, const QString &signature, bool keyAsRowid)
{
    const CopiedTable &s = copiedTable(table);
    const ParadoxTable source(path, m_charset, decodedColumns(s));

    // A date column keeps only the day, whether the field is a Date or a
    // Timestamp: the period's ends are days, and both are included whole.
    struct Column {
        QString name;
        int field;
        bool blankOnly;
        bool day;
    };
    std::vector<Column> columns;
    QStringList definitions, names;
    for (const HostSchema::Column &column : s.columns) {
        const char *c = column.name;
        const int field = source.fieldIndex(QLatin1String(c));
        if (field < 0)
            continue; // the statement names it: the engine tells it is missing
        const bool day = s.dateColumn && std::strcmp(c, s.dateColumn) == 0;
        const ParadoxTable::Field &f = source.fields()[field];
        columns.push_back({QLatin1String(c), field, column.nullTestOnly, day});
        definitions << QStringLiteral("\"%1\" %2")
                           .arg(QLatin1String(c),
                                day           ? QStringLiteral("DATE")
                                    : f.known ? sqlType(f.type)
                                              : QStringLiteral("INTEGER"));
        names << QStringLiteral("\"%1\"").arg(QLatin1String(c));
    }
    auto fieldsOf = [&source](const std::vector<const char *> &keys) {
        std::vector<int> out;
        out.reserve(keys.size());
        for (const char *k : keys)
            out.push_back(source.fieldIndex(QLatin1String(k)));
        return out;
    };
    const std::vector<const char *> keys = s.joinKey(); // joined with the header, or joined to by items
    const std::vector<int> keyFields = fieldsOf(keys);
    const bool keysPresent = std::find(keyFields.begin(), keyFields.end(), -1) == keyFields.end() && !keyFields.empty();

    auto loaded = std::make_shared<Loaded>();
    loaded->signature = signature;
    if (keysPresent) {
        loaded->keysKnown = true;
        for (int f : keyFields)
            loaded->keyIsText.push_back(isTextType(source.fields()[f].type));
    }
    // Items filtered by their header's keys only where both sides compare alike.
    std::shared_ptr<Loaded> parent;
    if (s.header && keysPresent) {
        parent = m_loaded.value(QLatin1String(s.header));
        if (parent && (parent->allKept || !parent->keysKnown || parent->keyIsText != loaded->keyIsText))
            parent.reset();
    }
    const int dateField = filtered && s.dateColumn ? source.fieldIndex(QLatin1String(s.dateColumn)) : -1;
    const std::string fromText = fromDay.toStdString(), toText = toDay.toStdString();
    const bool rowidKey = keyAsRowid && !s.header && keyFields.size() == 1 && keysPresent
        && isWholeNumberType(source.fields()[keyFields[0]].type);
    loaded->keyIsRowid = rowidKey;
    if (rowidKey) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].field == keyFields[0])
                definitions[int(i)] = QStringLiteral("\"%1\" INTEGER PRIMARY KEY").arg(columns[i].name);
    }
    const auto header = s.header ? m_loaded.value(QLatin1String(s.header)) : std::shared_ptr<Loaded>();
    // A kept copy holds every date, and a short period must not scan every
    // item: its items are stored in key order whatever the header's key is,
    // and its headers get an index on their date, as the host's own file has.
    const bool whole = !m_keptFolder.isEmpty();
    const bool byKey = clustered(s) && keysPresent && (whole || !(header && header->keyIsRowid));
    QString layout;
    if (byKey) {
        QStringList keyNames;
        for (const char *k : keys)
            keyNames << QStringLiteral("\"%1\"").arg(QLatin1String(k));
        definitions << QStringLiteral("\"_ROW\" INTEGER");
        definitions << QStringLiteral("PRIMARY KEY (%1, \"_ROW\")").arg(keyNames.join(QStringLiteral(", ")));
        names << QStringLiteral("\"_ROW\"");
        layout = QStringLiteral(" WITHOUT ROWID");
    }

    exec("BEGIN");
    try {
        exec(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(table).toUtf8().constData());
        exec(QStringLiteral("CREATE TABLE \"%1\" (%2)%3")
                 .arg(table, definitions.join(QStringLiteral(", ")), layout)
                 .toUtf8()
                 .constData());
        QStringList marks;
        for (int i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        const QString oneRow = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        const QString into = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES ").arg(table, names.join(QLatin1Char(',')));
        Statement insert(m_db, into + oneRow);
        QStringList manyRows;
        for (size_t i = 0; i < InsertQueue::ManyRows; ++i)
            manyRows << oneRow;
        Statement insertMany(m_db, into + manyRows.join(QLatin1Char(',')));
        ParadoxValue value;
        InsertQueue queue(insert, insertMany, columns.size() + (byKey ? 1 : 0));
        std::string key;
        // Hashed only when some row was left out: otherwise no item is filtered.
        std::vector<std::string> keptKeys;
        std::int64_t number = 0;
        source.forEachRecord(
            [&](const char *record) {
                if (dateField >= 0) {
                    source.value(record, dateField, value);
                    if (value.kind == ParadoxValue::Text)
                        value.text.resize(std::min<size_t>(value.text.size(), 10));
                    // Null and non-text dates never fall inside a period of date texts.
                    if (value.kind != ParadoxValue::Text || value.text < fromText || value.text > toText) {
                        loaded->allKept = false;
                        return;
                    }
                }
                ++number;
                if (rowidKey) {
                    // A null key would be given a made-up rowid; it joins nothing anyway.
                    source.value(record, keyFields[0], value);
                    if (value.kind == ParadoxValue::Null)
                        return;
                }
                if (keysPresent && (parent || dateField >= 0 || byKey)) {
                    key.clear();
                    bool complete = true;
                    for (int f : keyFields) {
                        source.value(record, f, value);
                        complete = appendKey(key, value) && complete;
                    }
                    // An item without its whole key joins nothing.
                    if ((byKey && !complete) || (parent && (!complete || !parent->keys.count(key)))) {
                        loaded->allKept = false;
                        return;
                    }
                    if (!s.header && complete)
                        keptKeys.push_back(key);
                }
                ParadoxValue *values = queue.row();
                for (size_t i = 0; i < columns.size(); ++i) {
                    const Column &c = columns[i];
                    if (c.blankOnly) {
                        values[i].kind = source.isBlank(record, c.field) ? ParadoxValue::Null : ParadoxValue::Integer;
                        values[i].integer = 1;
                        continue;
                    }
                    source.value(record, c.field, values[i]);
                    if (c.day && values[i].kind == ParadoxValue::Text)
                        values[i].text.resize(std::min<size_t>(values[i].text.size(), 10));
                }
                if (byKey) {
                    values[columns.size()].kind = ParadoxValue::Integer;
                    values[columns.size()].integer = number;
                }
                queue.add();
            },
            [this, &table] {
                if (afterBlock)
                    afterBlock(table);
                if (interrupt && interrupt())
                    throw ReportError(QStringLiteral("Leitura das tabelas interrompida."));
            });
        queue.finish();
        if (!loaded->allKept) {
            loaded->keys.reserve(keptKeys.size());
            for (std::string &k : keptKeys)
                loaded->keys.insert(std::move(k));
        }
        if (s.lookup && names.contains(QStringLiteral("\"%1\"").arg(QLatin1String(s.lookup))))
            exec(QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (%2)")
                     .arg(table, QLatin1String(s.lookup))
                     .toUtf8()
                     .constData());
        if (whole && s.dateColumn && names.contains(QStringLiteral("\"%1\"").arg(QLatin1String(s.dateColumn))))
            exec(QStringLiteral("CREATE INDEX \"%1_%2\" ON \"%1\" (\"%2\")")
                     .arg(table, QLatin1String(s.dateColumn))
                     .toUtf8()
                     .constData());
        exec("COMMIT");
    } catch (const ReportError &) {
        const bool duplicateKey = rowidKey && sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_PRIMARYKEY;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!duplicateKey)
            throw;
        // The same key on two rows: stored as read, without the rowid.
        loadOnce(table, path, fromDay, toDay, filtered, signature, false);
        return;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_loaded.insert(table, loaded);
}
