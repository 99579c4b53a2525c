#include "safe_save.h"

#include "host_files.h"
#include "report_error.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct SafeSave::Native {
    int dirFd = -1;
    int fd = -1;
    bool anonymous = false; // O_TMPFILE: no name until linked
    struct stat target {};
};

namespace {

constexpr int MaxLinks = 40; // as the kernel's ELOOP limit

QString shown(const QByteArray &path) { return QDir::toNativeSeparators(QFile::decodeName(path)); }

bool procFdAvailable() { return ::access("/proc/self/fd", X_OK) == 0; }

QByteArray procPath(int fd) { return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd); }

} // namespace

// The temporary file as a device; keeps the first write failure's cause.
class SafeSave::Device final : public QIODevice
{
public:
    explicit Device(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int errorNumber() const { return m_error; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_error)
            return -1;
        qint64 written = 0;
        while (written < size) {
            const ssize_t n = ::write(m_fd, data + written, size_t(size - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                setErrorString(fileErrorCause(m_error));
                return -1;
            }
            written += n;
        }
        return written;
    }

private:
    int m_fd;
    int m_error = 0;
};

SafeSave::SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles)
    : SafeSave(path, failurePrefix, hostFiles, CheckOnly{})
{
    removeLeftovers();
    createTemporary();
    m_device = std::make_unique<Device>(m_native->fd);
}

SafeSave::SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles, CheckOnly)
    : m_prefix(failurePrefix), m_shownPath(QDir::toNativeSeparators(path)), m_native(std::make_unique<Native>())
{
    if (path.isEmpty())
        fail(QStringLiteral("nenhum arquivo indicado."));
    resolve(path);
    openFolder();
    try {
        checkTarget(hostFiles);
    } catch (...) {
        ::close(m_native->dirFd); // no destructor runs for a constructor that throws
        throw;
    }
}

SafeSave::~SafeSave()
{
    if (!m_committed && !m_native->anonymous && !m_temporaryName.isEmpty() && m_native->dirFd >= 0)
        ::unlinkat(m_native->dirFd, m_temporaryName.constData(), 0);
    if (m_native->fd >= 0)
        ::close(m_native->fd);
    if (m_native->dirFd >= 0)
        ::close(m_native->dirFd);
}

// Walks the path part by part, as the kernel would, following links where
// protected_symlinks lets a link be followed, whatever that switch is set to
// here; the result is a canonical folder and a last part that is no link.
void SafeSave::resolve(const QString &path)
{
    QByteArray absolute = QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QList<QByteArray> pending = absolute.split('/');
    std::reverse(pending.begin(), pending.end());
    QByteArray resolved; // canonical, "" for the root
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        const bool last = pending.isEmpty();
        if (part.isEmpty() || part == ".") {
            if (last)
                fail(QStringLiteral("falta o nome do arquivo."));
            continue;
        }
        if (part == "..") {
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf('/')));
            if (last)
                fail(QStringLiteral("é uma pasta."));
            continue;
        }
        if (part.size() > NAME_MAX)
            fail(fileErrorCause(ENAMETOOLONG));
        const QByteArray candidate = resolved + '/' + part;
        struct stat st {};
        if (::lstat(candidate.constData(), &st) != 0) {
            const int error = errno;
            if (error == ENOENT && last) {
                m_folder = resolved.isEmpty() ? QByteArray("/") : resolved;
                m_name = part;
                m_targetExists = false;
                return;
            }
            if (error == ENOENT)
                fail(QStringLiteral("a pasta \"%1\" não existe.").arg(shown(candidate)));
            fail(fileErrorCause(error));
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                fail(fileErrorCause(ELOOP));
            struct stat folder {};
            const QByteArray folderPath = resolved.isEmpty() ? QByteArray("/") : resolved;
            if (::stat(folderPath.constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH)
                && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid)
                fail(QStringLiteral("\"%1\" é um link simbólico de outro usuário numa pasta compartilhada; "
                                    "por segurança ele não é seguido.")
                         .arg(shown(candidate)));
            QByteArray target(PATH_MAX + 1, '\0');
            const ssize_t n = ::readlink(candidate.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                fail(fileErrorCause(errno));
            target.truncate(n);
            QList<QByteArray> parts = target.split('/');
            for (auto it = parts.crbegin(); it != parts.crend(); ++it)
                pending.append(*it);
            if (target.startsWith('/'))
                resolved.clear();
            continue;
        }
        if (last) {
            m_folder = resolved.isEmpty() ? QByteArray("/") : resolved;
            m_name = part;
            m_targetExists = true;
            m_native->target = st;
            return;
        }
        if (!S_ISDIR(st.st_mode))
            fail(QStringLiteral("\"%1\" não é uma pasta.").arg(shown(candidate)));
        resolved = candidate;
    }
    fail(QStringLiteral("falta o nome do arquivo."));
}

void SafeSave::openFolder()
{
    m_native->dirFd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_native->dirFd < 0 && errno == EACCES)
        m_native->dirFd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_native->dirFd < 0)
        fail(QStringLiteral("a pasta \"%1\" não pode ser aberta: %2").arg(shown(m_folder), fileErrorCause(errno)));
    if (::faccessat(m_native->dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            fail(QStringLiteral("sem permissão para gravar na pasta \"%1\".").arg(shown(m_folder)));
        fail(QStringLiteral("a pasta \"%1\" não permite gravação: %2").arg(shown(m_folder), fileErrorCause(error)));
    }
}

void SafeSave::checkTarget(const HostFiles &hostFiles)
{
    const QByteArray full = (m_folder == "/" ? QByteArray() : m_folder) + '/' + m_name;
    refuseReadFiles(QFile::decodeName(full), hostFiles);
    if (!m_targetExists)
        return;
    if (S_ISDIR(m_native->target.st_mode))
        fail(QStringLiteral("é uma pasta."));
    if (!S_ISREG(m_native->target.st_mode))
        fail(QStringLiteral("não é um arquivo comum (é um dispositivo, FIFO ou soquete) e não será substituído."));
    // Root may write anywhere; a file without any write permission is still
    // one its owner meant to keep.
    const bool writable = ::faccessat(m_native->dirFd, m_name.constData(), W_OK, AT_EACCESS) == 0
        && (::geteuid() != 0 || (m_native->target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)));
    if (!writable)
        fail(QStringLiteral("o arquivo existente é somente leitura e não será substituído."));
}

// Leftovers of saves killed before they could clean up: ours by name and
// owner, and no longer locked by a running save.
void SafeSave::removeLeftovers()
{
    const int listFd = ::openat(m_native->dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name))
            continue;
        const int fd = ::openat(m_native->dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(m_native->dirFd, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void SafeSave::createTemporary()
{
    // 0666 as any new file: the kernel takes the umask off.
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    // An unnamed file first: a save killed outright leaves nothing at all.
    if (procFdAvailable()) {
        m_native->fd = ::openat(m_native->dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        m_native->anonymous = m_native->fd >= 0;
    }
    while (m_native->fd < 0) {
        m_temporaryName = temporaryName();
        m_native->fd = ::openat(m_native->dirFd, m_temporaryName.constData(),
                                O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_native->fd < 0 && errno != EEXIST) {
            const int error = errno;
            m_temporaryName.clear();
            fail(fileErrorCause(error));
        }
    }
    // Held until the file is renamed: tells a running save from a leftover.
    ::flock(m_native->fd, LOCK_EX);
    if (!m_native->anonymous) {
        struct stat st {};
        if (::fstat(m_native->fd, &st) != 0 || st.st_nlink == 0) { // taken for a leftover meanwhile
            ::close(m_native->fd);
            m_native->fd = -1;
            createTemporary();
            return;
        }
    }
    if (m_targetExists) {
        // The replacement keeps the old file's owner (where the user may set
        // it) and permissions.
        if (::fchown(m_native->fd, m_native->target.st_uid, m_native->target.st_gid) != 0)
            (void)::fchown(m_native->fd, uid_t(-1), m_native->target.st_gid);
        (void)::fchmod(m_native->fd, m_native->target.st_mode & 07777);
    }
}

QByteArray narrowFileName(const QString &path) { return QFile::encodeName(path); }

QString SafeSave::reopenablePath() const
{
    if (procFdAvailable())
        return QFile::decodeName(procPath(m_native->fd));
    return QFile::decodeName(m_folder + '/' + m_temporaryName);
}

int SafeSave::descriptor() const { return m_native->fd; }

QIODevice &SafeSave::device() { return *m_device; }

bool SafeSave::failed() const { return m_device->errorNumber() != 0; }

void SafeSave::linkTemporary()
{
    for (;;) {
        m_temporaryName = temporaryName();
        if (::linkat(AT_FDCWD, procPath(m_native->fd).constData(), m_native->dirFd, m_temporaryName.constData(),
                     AT_SYMLINK_FOLLOW)
            == 0)
            break;
        const int error = errno;
        if (error != EEXIST) {
            m_temporaryName.clear();
            fail(fileErrorCause(error));
        }
    }
    m_native->anonymous = false;
}

void SafeSave::commit()
{
    if (failed())
        fail(fileErrorCause(m_device->errorNumber()));
    if (::fdatasync(m_native->fd) != 0)
        fail(fileErrorCause(errno));

    // The folder may have changed while the report was written.
    struct stat now {};
    if (::fstatat(m_native->dirFd, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool same =
            m_targetExists && now.st_dev == m_native->target.st_dev && now.st_ino == m_native->target.st_ino;
        if (!same && !S_ISREG(now.st_mode))
            fail(QStringLiteral("o destino mudou durante a gravação e não será substituído."));
    } else if (m_targetExists) {
        m_targetExists = false; // removed meanwhile: the save creates it
    }

    if (m_native->anonymous)
        linkTemporary();
    if (::renameat(m_native->dirFd, m_temporaryName.constData(), m_native->dirFd, m_name.constData()) != 0)
        fail(fileErrorCause(errno));
    m_committed = true;
    (void)::fsync(m_native->dirFd); // the new name survives a power cut; O_PATH folders cannot
}

bool readFileAt(int fd, qint64 offset, void *buffer, qint64 size)
{
    auto *out = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += n;
        size -= n;
    }
    return true;
}
