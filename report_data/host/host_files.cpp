#include "host_files.h"

#include "alias_registry.h"
#include "file_identity.h"
#include "host_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// SQLite keeps these beside the database file while it is in use.
constexpr const char *JournalSuffixes[] = {"-wal", "-shm", "-journal"};

// The path with its folder resolved, as the save path resolves the target's;
// the last part is kept as written.
QString withCanonicalFolder(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = longPathName(QFileInfo(info.absolutePath()).canonicalFilePath());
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
            if (std::none_of(files.cbegin(), files.cend(), [&](const QString &f) { return samePathText(f, name); }))
                files << name;
    }
}

} // namespace

void HostFiles::addDatabaseFile(const QString &path)
{
    if (!path.isEmpty())
        addWithJournals(m_files, path);
}

void HostFiles::addReadFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    m_readFiles.append({path, canonical.isEmpty() ? withCanonicalFolder(path) : longPathName(canonical)});
}

HostFiles HostFiles::forAlias(const AliasDefinition &alias)
{
    HostFiles host;
    host.addReadFile(alias.file);
    const QString directory = alias.pathSetting(QStringLiteral("directory"));
    if (!directory.isEmpty()) {
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        host.m_folders << (canonical.isEmpty() ? QDir::cleanPath(QFileInfo(directory).absoluteFilePath()) : canonical);
    }
    // An unknown driver reads nothing: opening its alias fails.
    if (const auto driver = HostDriver::named(alias.driver)) {
        for (const QString &file : driver->readFiles(alias))
            addWithJournals(host.m_files, file);
    }
    return host;
}

QString HostFiles::clash(const QString &path) const
{
    const QString named = longPathName(path);
    const FileStamp target = fileStamp(named);
    for (const QString &file : m_files) {
        if (samePathText(file, named) || target.sameFile(fileStamp(file)))
            return file;
    }
    const FileStamp targetFolder = fileStamp(QFileInfo(named).absolutePath());
    for (const QString &folder : m_folders) {
        const FileStamp id = fileStamp(folder);
        if (!id.exists)
            continue;
        if (id.sameFile(targetFolder))
            return folder;
        if (!target.exists)
            continue;
        // A hard link elsewhere to one of the folder's files.
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (target.sameFile(fileStamp(dir.filePath(name))))
                return dir.filePath(name);
    }
    return {};
}

QString HostFiles::readFileClash(const QString &path) const
{
    const QString named = longPathName(path);
    const FileStamp target = fileStamp(named);
    for (const ReadFile &file : m_readFiles)
        if (samePathText(file.resolved, named) || target.sameFile(fileStamp(file.given)))
            return file.given;
    return {};
}
