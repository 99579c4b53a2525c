#include "host_file_open.h"

#include "report_error.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::unique_ptr<QFile> openHostFile(const QString &path)
{
    const auto failure = [&path](const QString &why) {
        return ReportError(QStringLiteral("Arquivo \"%1\": %2.").arg(QDir::toNativeSeparators(path), why));
    };
    // O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw failure(
            QStringLiteral("não foi possível abrir o arquivo (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw failure(QStringLiteral("não é um arquivo comum"));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw failure(QStringLiteral("não foi possível abrir o arquivo (%1)").arg(file->errorString()));
    }
    return file;
}
