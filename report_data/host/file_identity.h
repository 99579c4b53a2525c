#pragma once

#include <QString>
#include <QtGlobal>

// What the operating system tells about an existing file: which file it is
// (two names of one file, a hard link or a short 8.3 name, give the same
// volume and index) and its size and times, to notice a change.
struct FileStamp {
    bool exists = false;
    bool regular = false; // a plain file: no folder, device or FIFO
    quint64 volume = 0;   // device, or the volume's serial number
    quint64 index = 0;    // inode, or the file index
    qint64 size = 0;
    qint64 modified = 0; // ns since 1970
    qint64 changed = 0;  // ns since 1970 (status change)

    bool sameFile(const FileStamp &other) const
    {
        return exists && other.exists && volume == other.volume && index == other.index;
    }
};

// The stamp of the file or folder at `path`; `exists` is false when there
// is none or it cannot be asked. Links are followed.
FileStamp fileStamp(const QString &path);

// Whether two absolute paths, as texts, name the same place: exactly on
// POSIX, ignoring case (and separators) on Windows.
bool samePathText(const QString &a, const QString &b);

// The path with short (8.3) names written out long where its parts exist;
// unchanged where the platform has no short names.
QString longPathName(const QString &path);
