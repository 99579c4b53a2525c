// The alias file: any bytes give an alias, or a failure with a message,
// never a crash; a password key never passes.
#include "alias_registry.h"
#include "host_database.h"
#include "report_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static int count = 0;
    // A new name each time: QSettings keeps files it has read.
    const QString path = dir.filePath(QStringLiteral("aliases-%1.ini").arg(++count));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    qputenv("PAVESSA_ALIASES", QFile::encodeName(path));
    try {
        const AliasDefinition alias = AliasRegistry::find(QStringLiteral("TAVORIN"));
        alias.pathSetting(QStringLiteral("database"));
        HostDriver::forAlias(alias);
        for (const char *key : {"password", "passwd", "pwd", "senha"}) {
            if (alias.settings.contains(QLatin1String(key)) && alias.driver != QLatin1String("postgresql")
                && alias.driver != QLatin1String("odbc"))
                std::abort(); // forAlias must have refused it
        }
    } catch (const ReportError &e) {
        if (e.message().isEmpty())
            std::abort();
    }
    QFile::remove(path);
    return 0;
}
