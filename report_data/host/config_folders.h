#pragma once

#include <QString>
#include <QStringList>

// The folders searched for the program's configuration (the alias file is
// "pavessa/aliases.ini" inside one of them), the user's first, then the
// ones for all users.
QStringList configFolders();

// The program's own folder `name` in the user's cache folder
// ($XDG_CACHE_HOME/<program>/<name>; ~/.cache when that variable is unset or
// not an absolute path), made when missing. Each folder from <program> on is
// a real folder of the user's, never a link, and the owner's alone.
// Empty, with the reason in `why`, when that cannot be had.
QString ownCacheFolder(const QString &name, QString &why);

// Makes the folder `path` (its parent already checked), or takes it when it
// is there: only a real folder of the user's, never a link, and then made
// the owner's alone. False, with the reason in `why`, otherwise.
bool ownFolder(const QString &path, QString &why);
