#include "file_identity.h"

#include <QDir>

#include <windows.h>

namespace {

// FILETIME counts 100 ns from 1601; ours count ns from 1970.
qint64 nanoseconds(LARGE_INTEGER time)
{
    constexpr qint64 from1601To1970 = 116444736000000000LL;
    return (time.QuadPart - from1601To1970) * 100;
}

} // namespace

FileStamp fileStamp(const QString &path)
{
    FileStamp s;
    // No access asked and every sharing allowed: a file another program has
    // open, even for writing, can still be asked about. Folders need the
    // backup flag to be opened at all.
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return s;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandle(file, &info)) {
        s.exists = true;
        s.regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
            && ::GetFileType(file) == FILE_TYPE_DISK;
        s.volume = info.dwVolumeSerialNumber;
        s.index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        s.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
            s.modified = nanoseconds(basic.LastWriteTime);
            s.changed = nanoseconds(basic.ChangeTime);
        }
    }
    ::CloseHandle(file);
    return s;
}

bool samePathText(const QString &a, const QString &b)
{
    return QDir::fromNativeSeparators(a).compare(QDir::fromNativeSeparators(b), Qt::CaseInsensitive) == 0;
}

QString longPathName(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const DWORD size = ::GetLongPathNameW(native.c_str(), nullptr, 0);
    if (size == 0) {
        // The last part may not exist yet (a journal, a new file): its folder may.
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        if (slash <= 0)
            return path;
        const QString folder = path.left(slash);
        const QString longFolder = longPathName(folder);
        return longFolder == folder ? path : longFolder + path.mid(slash);
    }
    std::wstring out(size, L'\0');
    const DWORD written = ::GetLongPathNameW(native.c_str(), out.data(), size);
    if (written == 0 || written >= size)
        return path;
    out.resize(written);
    return QDir::fromNativeSeparators(QString::fromStdWString(out));
}
