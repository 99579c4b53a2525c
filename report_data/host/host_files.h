#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct AliasDefinition;

// The files a run reads: those that hold the host database behind an alias,
// the alias file itself and any other input (the EFD files). The program
// only reads them, and nothing it saves may land on one of them.
class HostFiles
{
public:
    HostFiles() = default; // a database server: no files on this machine

    // The database files the alias's driver reads (HostDriver::readFiles)
    // and the journal files beside them; an alias with a `directory` setting
    // (a folder of table files): everything in that folder. Other aliases
    // reach a server and have none. The alias file is one of the read files.
    static HostFiles forAlias(const AliasDefinition &alias);

    // A SQLite database file (and so its journals) found another way.
    void addDatabaseFile(const QString &path);

    // A file the run reads besides the database (an EFD file, the alias
    // file), as the user gave it.
    void addReadFile(const QString &path);

    bool isEmpty() const { return m_files.isEmpty() && m_folders.isEmpty() && m_readFiles.isEmpty(); }
    const QStringList &files() const { return m_files; }
    const QStringList &folders() const { return m_folders; }

    // The host file, or folder, that a save to `path` would replace or write
    // into; empty when there is none. `path` must be resolved already: a
    // canonical folder and a last part that is not a symbolic link. Existing
    // files are compared by device and inode, so hard links are caught too.
    QString clash(const QString &path) const;
    // The read file, as it was given, that a save to `path` (resolved as
    // for clash()) would replace: the same path once links are resolved, or
    // the same file (a link or a hard link to it); empty when there is none.
    QString readFileClash(const QString &path) const;

private:
    QStringList m_files; // absolute; they need not exist (a journal comes and goes)
    QStringList m_folders;
    struct ReadFile {
        QString given;
        QString resolved;
    };
    QList<ReadFile> m_readFiles;
};
