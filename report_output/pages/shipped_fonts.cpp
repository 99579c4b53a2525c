#include "shipped_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

int registerShippedFonts()
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    int added = 0;
    for (const QString &name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        if (QFontDatabase::addApplicationFont(folder.filePath(name)) >= 0)
            ++added;
    return added;
}
