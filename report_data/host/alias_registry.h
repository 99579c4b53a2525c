#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The alias the program reads unless told otherwise.
inline const QString DefaultAlias = QStringLiteral("TAVORIN");

// One alias of the host database layer: a section of the alias file.
struct AliasDefinition {
    QString name;
    QString driver;                  // "sqlite", "postgresql", "odbc" or "paradox"
    QMap<QString, QString> settings; // every key of the section, as written
    QString file;                    // the alias file it came from

    QString setting(const QString &key) const { return settings.value(key); }
    // A path setting, relative paths taken from the alias file's folder.
    QString pathSetting(const QString &key) const;
};

// Resolves alias names through the alias file (INI, one section per alias):
// the file named by PAVESSA_ALIASES, else pavessa/aliases.ini in the user's
// and then the system's configuration folders.
class AliasRegistry
{
public:
    static QStringList searchPaths();
    // Throws ReportError naming the alias and the places looked in.
    static AliasDefinition find(const QString &alias);
};
