#include "config_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <shlobj.h>

namespace {

QString roamingAppData()
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return folder;
}

} // namespace

QStringList configFolders()
{
    // %APPDATA% (the user's roaming folder, which follows the user to every
    // desktop of the network), then what Qt lists for configuration: the
    // user's local folder and %ProgramData% for all users.
    QStringList folders;
    const QString roaming = roamingAppData();
    if (!roaming.isEmpty())
        folders << roaming;
    folders << QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders.removeDuplicates();
    return folders;
}

bool ownFolder(const QString &path, QString &why)
{
    // A link or a junction could lead anywhere: only a real folder is taken.
    const QFileInfo before(path);
    if (before.exists() && (before.isSymLink() || before.isJunction() || !before.isDir())) {
        why = QStringLiteral("\"%1\" não é uma pasta (um link ou um arquivo)").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!before.exists() && !QDir().mkdir(path)) {
        why = QStringLiteral("\"%1\" não pôde ser criada").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

QString ownCacheFolder(const QString &name, QString &why)
{
    // %LOCALAPPDATA%\<program>\cache: the profile's own, which no variable
    // moves; the folders from %LOCALAPPDATA% on are checked one by one.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (cache.isEmpty() || local.isEmpty() || !cache.startsWith(local)) {
        why = QStringLiteral("a pasta de cache do usuário não é conhecida");
        return {};
    }
    if (!QDir().mkpath(local)) {
        why = QStringLiteral("a pasta \"%1\" não pôde ser criada").arg(QDir::toNativeSeparators(local));
        return {};
    }
    QString path = QDir::cleanPath(local);
    QStringList parts = QDir::cleanPath(cache).mid(path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts << name;
    for (const QString &part : std::as_const(parts)) {
        path += QLatin1Char('/') + part;
        if (!ownFolder(path, why))
            return {};
    }
    return path;
}
