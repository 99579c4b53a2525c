#include "config_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QStringList configFolders()
{
    // $XDG_CONFIG_HOME (~/.config), then $XDG_CONFIG_DIRS (/etc/xdg).
    return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
}

bool ownFolder(const QString &path, QString &why)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        why = QStringLiteral("\"%1\" não pôde ser criada (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Opened without following a link, so what is checked is what is changed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = QStringLiteral("\"%1\" não é uma pasta (um link simbólico ou um arquivo)").arg(path);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != ::geteuid()) {
        why = QStringLiteral("a pasta \"%1\" pertence a outro usuário").arg(path);
        ok = false;
    } else if (ok && (st.st_mode & 07077) != 0 && ::fchmod(fd, 0700) != 0) {
        why = QStringLiteral("a pasta \"%1\" não pôde ser reservada ao usuário").arg(path);
        ok = false;
    } else if (!ok) {
        why = QStringLiteral("\"%1\" não é uma pasta").arg(path);
    }
    ::close(fd);
    return ok;
}

QString ownCacheFolder(const QString &name, QString &why)
{
    // A relative XDG_CACHE_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    // The user's cache folder itself may be a link of the user's choosing.
    if (!QDir().mkpath(base)) {
        why = QStringLiteral("a pasta \"%1\" não pôde ser criada").arg(base);
        return {};
    }
    QString path = QDir::cleanPath(base);
    for (const QString &part : {QCoreApplication::organizationName(), QCoreApplication::applicationName(), name}) {
        if (part.isEmpty())
            continue;
        path += QLatin1Char('/') + part;
        if (!ownFolder(path, why))
            return {};
    }
    return path;
}
