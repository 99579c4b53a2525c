#include "host_files.h"

#include "alias_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>

namespace {

// SQLite keeps these beside the database file while it is in use.
constexpr const char *JournalSuffixes[] = {"-wal", "-shm", "-journal"};

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId &) const = default;
};

std::optional<FileId> fileId(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The path with its folder resolved, as the save path resolves the target's;
// the last part is kept as written.
QString withCanonicalFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

void addWithJournals(QStringList &files, const QString &path)
{
    for (const QString &candidate : {path, QFileInfo(path).canonicalFilePath()}) {
        if (candidate.isEmpty())
            continue;
        const QString file = withCanonicalFolder(candidate);
        for (const QString &name : {file, file + QLatin1String(JournalSuffixes[0]),
                                    file + QLatin1String(JournalSuffixes[1]), file + QLatin1String(JournalSuffixes[2])})
            if (!files.contains(name))
                files << name;
    }
}

} // namespace

void HostFiles::addDatabaseFile(const QString &path)
{
    if (!path.isEmpty())
        addWithJournals(m_files, path);
}

HostFiles HostFiles::forAlias(const AliasDefinition &alias)
{
    HostFiles host;
    const QString directory = alias.pathSetting(QStringLiteral("directory"));
    if (!directory.isEmpty()) {
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        host.m_folders << (canonical.isEmpty() ? QDir::cleanPath(QFileInfo(directory).absoluteFilePath()) : canonical);
    }
    if (alias.driver == QLatin1String("sqlite")) {
        const QString database = alias.pathSetting(QStringLiteral("database"));
        if (!database.isEmpty())
            addWithJournals(host.m_files, database);
    }
    return host;
}

QString HostFiles::clash(const QString &path) const
{
    const std::optional<FileId> target = fileId(path);
    for (const QString &file : m_files) {
        if (file == path)
            return file;
        if (target && fileId(file) == target)
            return file;
    }
    const std::optional<FileId> targetFolder = fileId(QFileInfo(path).absolutePath());
    for (const QString &folder : m_folders) {
        const std::optional<FileId> id = fileId(folder);
        if (!id)
            continue;
        if (*id == targetFolder)
            return folder;
        if (!target)
            continue;
        // A hard link elsewhere to one of the folder's files.
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (fileId(dir.filePath(name)) == target)
                return dir.filePath(name);
    }
    return {};
}
