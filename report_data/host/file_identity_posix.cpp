#include "file_identity.h"

#include <QFile>

#include <sys/stat.h>

FileStamp fileStamp(const QString &path)
{
    struct stat st {};
    FileStamp s;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.volume = quint64(st.st_dev);
    s.index = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool samePathText(const QString &a, const QString &b) { return a == b; }

QString longPathName(const QString &path) { return path; }
