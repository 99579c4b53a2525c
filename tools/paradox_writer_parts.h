#pragma once

#include "paradox_writer.h"

#include <QByteArray>
#include <QString>

#include <string>

struct sqlite3;

// What the folder writer hands each table writer: one column of a table.
struct ParadoxColumn {
    std::string name;
    int type;
    int size; // record bytes (17 for BCD)
};

// The table writers: pxlib's (where it is built) and the project's own, which
// needs no library and writes the same tables (the Windows build's fixtures).
void writeTableWithPxlib(sqlite3 *db, const QString &table, const QList<ParadoxColumn> &columns, const QString &folder,
                         const QString &codePage, int codePageNumber);
void writeTableOwn(sqlite3 *db, const QString &table, const QList<ParadoxColumn> &columns, const QString &folder,
                   const QString &codePage, int codePageNumber);

// Little-endian numbers of the headers and block links.
inline void putU16(QByteArray &b, qsizetype at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

inline void putU32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
