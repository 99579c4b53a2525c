#include "config_folders.h"

#include <QDir>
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
