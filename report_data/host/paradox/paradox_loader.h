#pragma once

#include "result_cursor.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <future>
#include <memory>
#include <vector>

class QLockFile;
struct sqlite3;

// Copies what the report reads from a folder of Paradox tables into a
// private SQLite file, so the statements run unchanged on a real SQL engine.
// The folder is only ever read. The copy is kept in the user's cache folder
// between runs (tables reused only when their bytes are unchanged, the copy
// only when its own digest is), or, when PAVESSA_NO_CACHE is set, the kept
// copy is busy or the cache folder cannot be used, is private and deleted
// with the loader.
class ParadoxLoader
{
public:
    // Throws ReportError when the folder, the code page or a table's header is wrong.
    ParadoxLoader(const QString &folder, const QString &charset);
    ~ParadoxLoader();
    ParadoxLoader(const ParadoxLoader &) = delete;
    ParadoxLoader &operator=(const ParadoxLoader &) = delete;

    QString databaseFile() const;
    // Loads again whatever `sql` reads whose files changed since they were
    // loaded: into a private copy only the rows the statement's period can
    // select, into a kept copy whole tables, which serve any period.
    // With `deferBytes`, a table whose files keep their size, time and
    // identity is taken at once and its bytes are compared on another thread
    // while the caller reads: confirm() then says whether they were the same.
    void refresh(const QString &sql, const QueryParameters &parameters, bool deferBytes = false);
    // Waits for the bytes compared after refresh(…, true). False when some
    // table changed: the next refresh loads it again.
    bool confirm();
    // What an administrator should know of a table that is no fault: its
    // date column's type, fields of a type the reader does not know.
    QStringList notes(const QString &table) const;

    // Called after each block a table's read takes: lets tests play another
    // program writing the table at that moment.
    std::function<void(const QString &table)> afterBlock;
    // Asked after each block read: true stops the load (ReportError).
    std::function<bool()> interrupt;

private:
    struct Loaded;
    // A table taken before its bytes were compared: what they must give.
    struct Unconfirmed {
        QString table, path, suffix, signature;
    };
    void load(const QString &table, const QString &fromDay, const QString &toDay, bool filtered, bool required);
    bool takeUnconfirmed(const QString &table, const QString &path, const QString &quick, const QString &suffix);
    void loadOnce(const QString &table, const QString &path, const QString &fromDay, const QString &toDay,
                  bool filtered, const QString &signature, bool keyAsRowid = true);
    void exec(const char *sql);
    bool openKeptCopy(const QString &folder, const QString &charset, QString &why);
    void openPrivateCopy();
    void openCopy();
    std::shared_ptr<Loaded> keptTable(const QString &table, const QString &signature, bool quick = false);
    void recordKept(const QString &table, const Loaded *loaded);

    QString m_folder;
    QString m_charset;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QLockFile> m_owner; // held while the copy lives; goes first
    QString m_keptFolder;               // empty for a private copy
    bool m_keptDirty = false;           // a load began and did not end: the kept copy is not trusted
    bool m_keptBroken = false;          // a load failed
    QString m_keptDigest;               // the kept copy's digest as this run found it; empty when made anew
    QString m_keptQuick;                // its size, time and inode then
    sqlite3 *m_db = nullptr;
    QHash<QString, std::shared_ptr<Loaded>> m_loaded;
    bool m_deferBytes = false;
    std::vector<Unconfirmed> m_unconfirmed;
    std::future<QStringList> m_comparison; // the tables of m_unconfirmed that changed; waited for first
};
