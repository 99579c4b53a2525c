#pragma once

#include <QStringList>

// The folders searched for the program's configuration (the alias file is
// "pavessa/aliases.ini" inside one of them), the user's first, then the
// ones for all users.
QStringList configFolders();
