#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// Writes every table of a SQLite database as a Paradox table (NAME.DB, and
// NAME.MB for memos) in `folder`, with pxlib, rows in rowid order. Columns
// take the Paradox type their declared type suggests unless `overrides`
// names one. Texts are stored in `codePage` (an iconv name such as "CP850"),
// and the header records `codePageNumber`. Throws std::runtime_error.
struct ParadoxColumnType {
    QString table;
    QString column;
    int type;     // pxlib's pxf* field type
    int size = 0; // bytes; 0 for the type's own size
};

void writeParadoxFolder(const QString &sqliteFile, const QString &folder, const QString &codePage, int codePageNumber,
                        const QList<ParadoxColumnType> &overrides);

// The column types of the business's own tables: amounts as Money, the
// cancellation note as Memo; the rest follow their declared types.
QList<ParadoxColumnType> hostTableTypes();

// One field of a table written byte by byte, for the declarations pxlib
// cannot write (blobs of size 0, sizes at their limits, unknown types).
struct RawParadoxField {
    QString name;
    int type;     // the header's field type code
    int declared; // the header's size byte
    int bytes;    // what the field takes in each record
};

// Writes NAME.DB as a Paradox 5 table (file version 11, 2 KB blocks, code page
// 1252, no key) holding `records` as given, each exactly the fields' bytes
// long, in one block. Throws std::runtime_error.
void writeRawParadoxTable(const QString &path, const QList<RawParadoxField> &fields, const QList<QByteArray> &records);

// Record bytes as the format stores them: high byte first, the sign bit set
// for values that are not negative.
QByteArray paradoxLong(qint32 value);
QByteArray paradoxDate(const QDate &date);
QByteArray paradoxTimestamp(const QDateTime &time);
