#include "safe_save.h"

#include "file_identity.h"
#include "host_files.h"
#include "report_error.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Windows keeps an open file from being renamed or removed unless every
// holder allows it, and virus scanners and indexers open new files for a
// moment: the final replace is tried again for a short while when the file
// is in use. A new file gets the folder's inherited permissions; a replaced
// one keeps its own (ReplaceFileW).

struct SafeSave::Native {
    HANDLE file = INVALID_HANDLE_VALUE;
    int fd = -1;          // a C descriptor over `file`, for reading it back
    DWORD attributes = 0; // of the target, when it exists
    FileStamp target;
};

namespace {

constexpr int ReplaceAttempts = 40; // 40 × 50 ms: scanners let go well within that

// Paths of MAX_PATH (260) characters or more open only as "\\?\" paths,
// which Windows takes literally: the save's paths are canonical already.
std::wstring wide(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    constexpr qsizetype LongPath = MAX_PATH - 12; // room for a folder's 8.3 entry, as CreateDirectoryW wants
    if (native.size() >= LongPath && !native.startsWith(QLatin1String("\\\\?\\")) && QDir::isAbsolutePath(path)) {
        if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else
            native = QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}

bool isPlainAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

QString folderShown(const QByteArray &utf8) { return QDir::toNativeSeparators(QString::fromUtf8(utf8)); }

// Names Windows keeps for devices, whatever the extension.
bool isDeviceName(const QString &name)
{
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

bool inUse(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED
        || error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_USER_MAPPED_FILE;
}

} // namespace

// The cause of a failed Windows call, in Portuguese.
static QString windowsErrorCause(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return QStringLiteral("disco cheio.");
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return QStringLiteral("sem permissão.");
    case ERROR_FILENAME_EXCED_RANGE: return QStringLiteral("nome longo demais.");
    case ERROR_INVALID_NAME: return QStringLiteral("nome de arquivo inválido.");
    case ERROR_WRITE_PROTECT: return QStringLiteral("o disco é somente leitura.");
    case ERROR_CRC:
    case ERROR_IO_DEVICE: return QStringLiteral("erro de leitura ou gravação no disco.");
    case ERROR_FILE_TOO_LARGE: return QStringLiteral("arquivo grande demais para este disco.");
    case ERROR_PATH_NOT_FOUND: return QStringLiteral("a pasta não existe.");
    case ERROR_DIRECTORY: return QStringLiteral("parte do caminho não é uma pasta.");
    case ERROR_TOO_MANY_OPEN_FILES: return QStringLiteral("arquivos abertos demais.");
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return QStringLiteral("memória insuficiente.");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_USER_MAPPED_FILE: return QStringLiteral("o arquivo está em uso por outro programa.");
    case ERROR_NOT_SAME_DEVICE: return QStringLiteral("o arquivo temporário ficou em outro disco.");
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_UNEXP_NET_ERR: return QStringLiteral("a pasta de rede não está mais disponível.");
    default: return QStringLiteral("erro do sistema %1.").arg(error);
    }
}

// The temporary file as a device; keeps the first write failure's cause.
class SafeSave::Device final : public QIODevice
{
public:
    explicit Device(HANDLE file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    DWORD errorNumber() const { return m_error; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_error)
            return -1;
        qint64 written = 0;
        while (written < size) {
            DWORD n = 0;
            const DWORD chunk = DWORD(std::min<qint64>(size - written, 1 << 30));
            if (!::WriteFile(m_file, data + written, chunk, &n, nullptr) || n == 0) {
                m_error = n == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : ::GetLastError();
                setErrorString(windowsErrorCause(m_error));
                return -1;
            }
            written += n;
        }
        return written;
    }

private:
    HANDLE m_file;
    DWORD m_error = 0;
};

SafeSave::SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles)
    : SafeSave(path, failurePrefix, hostFiles, CheckOnly{})
{
    removeLeftovers();
    createTemporary();
    m_device = std::make_unique<Device>(m_native->file);
}

SafeSave::SafeSave(const QString &path, const QString &failurePrefix, const HostFiles &hostFiles, CheckOnly)
    : m_prefix(failurePrefix), m_shownPath(QDir::toNativeSeparators(path)), m_native(std::make_unique<Native>())
{
    if (path.isEmpty())
        fail(QStringLiteral("nenhum arquivo indicado."));
    resolve(path);
    openFolder();
    checkTarget(hostFiles);
}

SafeSave::~SafeSave()
{
    // The descriptor owns a duplicate of the handle: both must go before the
    // temporary file can be deleted.
    if (m_native->fd >= 0)
        ::_close(m_native->fd);
    if (m_native->file != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_native->file);
    if (!m_committed && !m_temporaryName.isEmpty())
        ::DeleteFileW(wide(QString::fromUtf8(m_folder + '/' + m_temporaryName)).c_str());
}

// Drive letters, UNC paths (\\server\share\...) and short 8.3 names all end
// as one long, absolute form; a link or junction at the end is followed.
void SafeSave::resolve(const QString &path)
{
    const QString given = QDir::fromNativeSeparators(path);
    if (given.endsWith(QLatin1Char('/')))
        fail(QStringLiteral("falta o nome do arquivo."));
    QFileInfo info(QDir::isAbsolutePath(given) ? given : QDir::current().absoluteFilePath(given));
    if (info.isSymLink() || info.isJunction()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            info = QFileInfo(target);
    }
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String("."))
        fail(QStringLiteral("falta o nome do arquivo."));
    if (name == QLatin1String(".."))
        fail(QStringLiteral("é uma pasta."));
    if (isDeviceName(name))
        fail(QStringLiteral("não é um arquivo comum (é um dispositivo) e não será substituído."));
    const QString folderGiven = info.absolutePath();
    const QString folder = longPathName(QFileInfo(folderGiven).canonicalFilePath());
    if (folder.isEmpty())
        fail(QStringLiteral("a pasta \"%1\" não existe.").arg(QDir::toNativeSeparators(folderGiven)));
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("\"%1\" não é uma pasta.").arg(QDir::toNativeSeparators(folder)));
    m_folder = folder.toUtf8();
    const QString full = longPathName(QDir(folder).filePath(name));
    m_name = QFileInfo(full).fileName().toUtf8();
    const DWORD attributes = ::GetFileAttributesW(wide(full).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            fail(windowsErrorCause(error));
        m_targetExists = false;
        return;
    }
    m_targetExists = true;
    m_native->attributes = attributes;
    m_native->target = fileStamp(full);
}

void SafeSave::openFolder()
{
    // Whether the folder takes new files shows when the temporary file is
    // created; a read-only attribute on a folder means nothing on Windows.
}

void SafeSave::checkTarget(const HostFiles &hostFiles)
{
    const QString full = QString::fromUtf8(m_folder + '/' + m_name);
    refuseReadFiles(full, hostFiles);
    if (!m_targetExists)
        return;
    if (m_native->attributes & FILE_ATTRIBUTE_DIRECTORY)
        fail(QStringLiteral("é uma pasta."));
    if (m_native->attributes & FILE_ATTRIBUTE_DEVICE)
        fail(QStringLiteral("não é um arquivo comum (é um dispositivo) e não será substituído."));
    if (m_native->attributes & FILE_ATTRIBUTE_READONLY)
        fail(QStringLiteral("o arquivo existente é somente leitura e não será substituído."));
}

// Leftovers of saves killed before they could clean up. A running save
// holds its file without letting anyone delete it, so only leftovers go.
void SafeSave::removeLeftovers()
{
    const QDir folder(QString::fromUtf8(m_folder));
    for (const QString &name :
         folder.entryList({QStringLiteral(".~pavessa.*")}, QDir::Files | QDir::Hidden | QDir::System))
        if (isTemporaryName(name.toUtf8()))
            ::DeleteFileW(wide(folder.filePath(name)).c_str());
}

void SafeSave::createTemporary()
{
    for (;;) {
        m_temporaryName = temporaryName();
        const std::wstring name = wide(QString::fromUtf8(m_folder + '/' + m_temporaryName));
        // Reading and writing are shared: the spreadsheet library opens the
        // file by name. Deleting is not, which tells a running save from a
        // leftover.
        m_native->file = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_native->file != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            m_temporaryName.clear();
            if (error == ERROR_ACCESS_DENIED)
                fail(QStringLiteral("sem permissão para gravar na pasta \"%1\".").arg(folderShown(m_folder)));
            fail(windowsErrorCause(error));
        }
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (::DuplicateHandle(::GetCurrentProcess(), m_native->file, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS))
        m_native->fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDWR | _O_BINARY);
}

// Narrow names go through the ANSI code page, or through UTF-8 in some
// libraries, and stop at MAX_PATH: only a plain ASCII name that fits means
// the same to all of them. The short 8.3 name is one, where the volume
// keeps short names.
QByteArray narrowFileName(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (isPlainAscii(native) && native.size() < MAX_PATH)
        return native.toLatin1();
    std::wstring shortName(MAX_PATH, L'\0');
    const DWORD n = ::GetShortPathNameW(wide(path).c_str(), shortName.data(), DWORD(shortName.size()));
    if (n == 0 || n >= shortName.size())
        return {};
    QString result = QString::fromStdWString(shortName.substr(0, n));
    if (result.startsWith(QLatin1String("\\\\?\\UNC\\")))
        result = QLatin1String("\\\\") + result.mid(8);
    else if (result.startsWith(QLatin1String("\\\\?\\")))
        result = result.mid(4);
    return isPlainAscii(result) && result.size() < MAX_PATH ? result.toLatin1() : QByteArray();
}

QString SafeSave::reopenablePath() const { return QString::fromUtf8(m_folder + '/' + m_temporaryName); }

int SafeSave::descriptor() const { return m_native->fd; }

QIODevice &SafeSave::device() { return *m_device; }

bool SafeSave::failed() const { return m_device->errorNumber() != 0; }

void SafeSave::linkTemporary()
{
    // The temporary file has had its name from the start.
}

void SafeSave::commit()
{
    if (failed())
        fail(windowsErrorCause(m_device->errorNumber()));
    if (!::FlushFileBuffers(m_native->file))
        fail(windowsErrorCause(::GetLastError()));
    if (m_native->fd >= 0)
        ::_close(m_native->fd);
    m_native->fd = -1;
    ::CloseHandle(m_native->file);
    m_native->file = INVALID_HANDLE_VALUE;

    const QString target = QString::fromUtf8(m_folder + '/' + m_name);
    const std::wstring to = wide(target);
    const std::wstring from = wide(QString::fromUtf8(m_folder + '/' + m_temporaryName));
    // The folder may have changed while the report was written.
    const DWORD now = ::GetFileAttributesW(to.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) {
        const bool same = m_targetExists && m_native->target.sameFile(fileStamp(target));
        if (!same && (now & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
            fail(QStringLiteral("o destino mudou durante a gravação e não será substituído."));
    }
    const bool replace = now != INVALID_FILE_ATTRIBUTES;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < ReplaceAttempts; ++attempt) {
        // ReplaceFileW keeps the replaced file's permissions and attributes;
        // MoveFileExW with write-through has the new name on the disk when it
        // returns.
        const bool done = replace
            ? ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
            : ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        if (done) {
            m_committed = true;
            return;
        }
        error = ::GetLastError();
        if (!inUse(error))
            break;
        QThread::msleep(50);
    }
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        && ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        m_committed = true; // created by someone else meanwhile
        return;
    }
    fail(windowsErrorCause(error));
}

bool readFileAt(int fd, qint64 offset, void *buffer, qint64 size)
{
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE)
        return false;
    auto *out = static_cast<char *>(buffer);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(quint64(offset) & 0xffffffffu);
        at.OffsetHigh = DWORD(quint64(offset) >> 32);
        DWORD n = 0;
        if (!::ReadFile(file, out, DWORD(std::min<qint64>(size, 1 << 30)), &n, &at) || n == 0)
            return false;
        out += n;
        offset += n;
        size -= n;
    }
    return true;
}
