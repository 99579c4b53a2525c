#include "host_file_open.h"

#include "report_error.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The business's program keeps its tables open, and writes them, while the
// report reads them: every kind of sharing is allowed, so neither side is
// refused, and OPEN_EXISTING creates nothing.
std::unique_ptr<QFile> openHostFile(const QString &path)
{
    const auto failure = [&path](const QString &why) {
        return ReportError(QStringLiteral("Arquivo \"%1\": %2.").arg(QDir::toNativeSeparators(path), why));
    };
    const QString native = QDir::toNativeSeparators(path);
    const auto *name = reinterpret_cast<const wchar_t *>(native.utf16());
    const HANDLE handle = ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder opens only when asked for as one: it is refused as access denied.
        const DWORD attributes = ::GetFileAttributesW(name);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw failure(QStringLiteral("não é um arquivo comum"));
        throw failure(QStringLiteral("não foi possível abrir o arquivo (erro do sistema %1)").arg(error));
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        throw failure(QStringLiteral("não é um arquivo comum"));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        throw failure(QStringLiteral("não foi possível abrir o arquivo"));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        throw failure(QStringLiteral("não foi possível abrir o arquivo (%1)").arg(file->errorString()));
    }
    return file;
}
