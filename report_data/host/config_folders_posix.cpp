#include "config_folders.h"

#include <QStandardPaths>

QStringList configFolders()
{
    // $XDG_CONFIG_HOME (~/.config), then $XDG_CONFIG_DIRS (/etc/xdg).
    return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
}
