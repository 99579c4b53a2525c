#pragma once

#include <QString>

#include <memory>

class QFile;

// Opens one file of a host folder (a table, its .MB, a lock file) for reading
// only: without blocking, whatever is named like it (a FIFO, a device), and
// only when it is a regular file. Nothing is created, locked or written. The
// file is open unbuffered, read only. Throws ReportError naming the file.
std::unique_ptr<QFile> openHostFile(const QString &path);
