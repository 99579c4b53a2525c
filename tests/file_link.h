#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// A symbolic link, as the file system follows it. On Windows QFile::link
// makes a shortcut, which only Explorer follows, and a real link needs an
// account allowed to make one: false when it could not be made.
inline bool makeFileLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    return ::CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        && QFileInfo(link).isSymbolicLink();
#else
    return QFile::link(target, link);
#endif
}
