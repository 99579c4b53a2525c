#include "alias_registry.h"

#include "config_folders.h"
#include "report_error.h"

#include <QDir>
#include <QFile>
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

namespace {

// An alias file is a few lines per alias; anything far larger is not one,
// and reading it would keep the user waiting for nothing.
constexpr qint64 maximumFileSize = 1024 * 1024;

// Sections named `alias` (without regard to case), by line number. QSettings
// would merge two of them silently, the last key written winning.
QList<int> sectionLines(const QString &path, const QString &alias)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(
            QStringLiteral("O arquivo de aliases \"%1\" não pode ser lido: %2.").arg(path, file.errorString()));
    QList<int> lines;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))
            && line.mid(1, line.size() - 2).trimmed().compare(alias, Qt::CaseInsensitive) == 0)
            lines << number;
    }
    return lines;
}

// Throws ReportError when `path` exists but cannot be an alias file; false
// when nothing is there.
bool usableAliasFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (info.isDir())
        throw ReportError(QStringLiteral("O arquivo de aliases \"%1\" é uma pasta; indique o arquivo (por exemplo "
                                         "\"%2\").")
                              .arg(path, QDir(path).filePath(QStringLiteral("aliases.ini"))));
    if (!info.isFile())
        throw ReportError(QStringLiteral("O arquivo de aliases \"%1\" não é um arquivo comum.").arg(path));
    if (info.size() > maximumFileSize)
        throw ReportError(QStringLiteral("O arquivo de aliases \"%1\" tem %2 bytes: grande demais para um arquivo "
                                         "de aliases (no máximo %3 bytes). Confira se é o arquivo certo.")
                              .arg(path)
                              .arg(info.size())
                              .arg(maximumFileSize));
    return true;
}

} // namespace

AliasDefinition AliasRegistry::find(const QString &alias)
{
    const QStringList paths = searchPaths();
    for (const QString &path : paths) {
        if (!usableAliasFile(path))
            continue;
        const QList<int> sections = sectionLines(path, alias);
        if (sections.size() > 1)
            throw ReportError(QStringLiteral("O arquivo de aliases \"%1\" define o alias \"%2\" mais de uma vez "
                                             "(linhas %3 e %4); apague ou renomeie uma das seções.")
                                  .arg(path, alias)
                                  .arg(sections[0])
                                  .arg(sections[1]));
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
                def.settings.insert(key.toLower(),
                                    value.typeId() == QMetaType::QStringList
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
