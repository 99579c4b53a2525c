#pragma once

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
    int type;      // pxlib's pxf* field type
    int size = 0;  // bytes; 0 for the type's own size
};

void writeParadoxFolder(const QString &sqliteFile, const QString &folder, const QString &codePage,
                        int codePageNumber, const QList<ParadoxColumnType> &overrides);

// The column types of the business's own tables: amounts as Money, the
// cancellation note as Memo; the rest follow their declared types.
QList<ParadoxColumnType> hostTableTypes();
