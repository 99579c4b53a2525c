#include "alias_registry.h"

#include "config_folders.h"
#include "report_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

QString AliasDefinition::pathSetting(const QString &key) const
{
    const QString value = setting(key);
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    return QDir(QFileInfo(file).absolutePath()).absoluteFilePath(value);
}

QStringList AliasRegistry::searchPaths()
{
    const QString fromEnvironment = qEnvironmentVariable("PAVESSA_ALIASES");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment};

    QStringList paths;
    for (const QString &dir : configFolders())
        paths << QDir(dir).filePath(QStringLiteral("pavessa/aliases.ini"));
    paths.removeDuplicates();
    return paths;
}

AliasDefinition AliasRegistry::find(const QString &alias)
{
    const QStringList paths = searchPaths();
    for (const QString &path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        QSettings ini(path, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw ReportError(QStringLiteral("O arquivo de aliases \"%1\" não pode ser lido.").arg(path));
        // Alias names are matched without regard to case, as database aliases usually are.
        for (const QString &group : ini.childGroups()) {
            if (group.compare(alias, Qt::CaseInsensitive) != 0)
                continue;
            AliasDefinition def;
            def.name = alias;
            def.file = QFileInfo(path).absoluteFilePath();
            ini.beginGroup(group);
            for (const QString &key : ini.childKeys()) {
                // QSettings splits unquoted values at commas; a path may hold one.
                const QVariant value = ini.value(key);
                def.settings.insert(key.toLower(), value.typeId() == QMetaType::QStringList
                                            ? value.toStringList().join(QLatin1Char(','))
                                            : value.toString());
            }
            ini.endGroup();
            def.driver = def.setting(QStringLiteral("driver")).trimmed().toLower();
            return def;
        }
    }
    throw ReportError(QStringLiteral("Alias \"%1\" não encontrado. Locais procurados:\n%2")
                              .arg(alias, paths.join(QLatin1Char('\n'))));
}
