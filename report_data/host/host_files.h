#pragma once

#include <QString>
#include <QStringList>

struct AliasDefinition;

// The files that hold the host database behind an alias. The program only
// reads them, and nothing it saves may land on one of them.
class HostFiles
{
public:
    HostFiles() = default; // a database server: no files on this machine

    // The database files the alias's driver reads (HostDriver::readFiles)
    // and the journal files beside them; an alias with a `directory` setting
    // (a folder of table files): everything in that folder. Other aliases
    // reach a server and have none.
    static HostFiles forAlias(const AliasDefinition &alias);

    // A SQLite database file (and so its journals) found another way.
    void addDatabaseFile(const QString &path);

    bool isEmpty() const { return m_files.isEmpty() && m_folders.isEmpty(); }
    const QStringList &files() const { return m_files; }
    const QStringList &folders() const { return m_folders; }

    // The host file, or folder, that a save to `path` would replace or write
    // into; empty when there is none. `path` must be resolved already: a
    // canonical folder and a last part that is not a symbolic link. Existing
    // files are compared by device and inode, so hard links are caught too.
    QString clash(const QString &path) const;

private:
    QStringList m_files; // absolute; they need not exist (a journal comes and goes)
    QStringList m_folders;
};
