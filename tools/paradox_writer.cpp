/*
 * Copies the tables of a SQLite database into Paradox form, and separately builds single-block
 * Paradox tables byte by byte. The folder path opens the database read-only, gathers the table
 * names, maps each table's columns to Paradox types and passes the open connection to a table
 * writer. Overrides win over the declared SQLite types, and hostTableTypes derives such overrides
 * from the host schema. The byte-level path takes records that are already encoded, and the long,
 * date and timestamp helpers produce field values for them.
 */
#include "paradox_writer_parts.h"

#include "host_schema.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include "paradox_field_types.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr long dayZero = 1721425; // day numbers count from 01/01/0001 as day 1

ParadoxColumn columnFor(const QString &table, const QString &name, const QString &declared,
                        const QList<ParadoxColumnType> &overrides)
{
    // The first override that matches both names, ignoring case, decides; the declared type is
    // then not looked at.
    for (const ParadoxColumnType &o : overrides)
        if (o.table.compare(table, Qt::CaseInsensitive) == 0 && o.column.compare(name, Qt::CaseInsensitive) == 0) {
            int size = o.size;
            if (size == 0)
                size = o.type == pxfShort                                                      ? 2
                    : o.type == pxfLogical                                                     ? 1
                    : o.type == pxfBCD                                                         ? 17
                    : (o.type == pxfCurrency || o.type == pxfNumber || o.type == pxfTimestamp) ? 8
                    : (o.type == pxfMemoBLOb || o.type == pxfFmtMemoBLOb || o.type == pxfBLOb) ? 20
                                                                                               : 4;
            // A BCD column takes 17 record bytes whatever size the override names.
            return {name.toStdString(), o.type, o.type == pxfBCD ? 17 : size};
        }
    const QString type = declared.toUpper();
    // Order matters from here on: NUMERIC(10) must be caught as a number before the length in
    // brackets is read as a text width.
    if (type.contains(QLatin1String("INT")))
        return {name.toStdString(), pxfLong, 4};
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB"))
        || type.contains(QLatin1String("NUM")))
        return {name.toStdString(), pxfNumber, 8};
    // An exact match, so DATETIME does not become a date but falls through to text.
    if (type == QLatin1String("DATE"))
        return {name.toStdString(), pxfDate, 4};
    const auto length = QRegularExpression(QStringLiteral("\\((\\d+)\\)")).match(type);
    // VARCHAR(40) gives 40 and VARCHAR(1000) is cut to 255; TEXT, having no length, gets the full
    // 255.
    const int size = length.hasMatch() ? std::clamp(length.captured(1).toInt(), 1, 255) : 255;
    return {name.toStdString(), pxfAlpha, size};
}

} // namespace

void writeParadoxFolder(const QString &sqliteFile, const QString &folder, const QString &codePage, int codePageNumber,
                        const QList<ParadoxColumnType> &overrides)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(sqliteFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which must be closed. The message belongs to
        // that handle, so it is copied first.
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    // Closes the database on every way out, including a throw from a table writer. The statements
    // below are finalized before a writer runs, since sqlite3_close refuses while one is open.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owner(db, sqlite3_close);
    QStringList tables;
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                       &list, nullptr);
    while (list && sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const QString &table : tables) {
        QList<ParadoxColumn> columns;
        sqlite3_stmt *info = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8().constData(), -1, &info,
                           nullptr);
        while (info && sqlite3_step(info) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
            const QString declared = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 2)));
            columns.append(columnFor(table, name, declared, overrides));
        }
        sqlite3_finalize(info);
        if (columns.isEmpty())
            continue;
#ifdef PAVESSA_HAVE_PXLIB
        // Where pxlib is built in, it is the default; only the exact value "own" selects the other
        // writer.
        if (qEnvironmentVariable("PAVESSA_PARADOX_WRITER") != QLatin1String("own")) {
            writeTableWithPxlib(db, table, columns, folder, codePage, codePageNumber);
            continue;
        }
#endif
        writeTableOwn(db, table, columns, folder, codePage, codePageNumber);
    }
}

// Lists only the columns whose type must be forced. Currency leaves its size at 0, which columnFor
// turns into 8, while memos ask for 30 bytes instead of the default 20.
QList<ParadoxColumnType> hostTableTypes()
{
    QList<ParadoxColumnType> types;
    for (const HostSchema::Table &table : HostSchema::tables()) {
        for (const HostSchema::Column &column : table.columns) {
            if (column.kind == HostSchema::Kind::Money)
                types.append({QLatin1String(table.name), QLatin1String(column.name), pxfCurrency});
            else if (column.kind == HostSchema::Kind::Memo)
                types.append({QLatin1String(table.name), QLatin1String(column.name), pxfMemoBLOb, 30});
        }
    }
    return types;
}

namespace {

QByteArray bigEndianBytes(quint64 v, int size)
{
    QByteArray out(size, '\0');
    for (int i = size - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

} // namespace

void writeRawParadoxTable(const QString &path, const QList<RawParadoxField> &fields, const QList<QByteArray> &records)
{
    constexpr int blockSize = 2048, headerSize = 2048, fieldInfo = 0x78, tableNameSize = 79;
    int recordSize = 0;
    for (const RawParadoxField &f : fields)
        recordSize += f.bytes;
    // Six bytes of each block go to its own header: 100-byte records fit 2042 / 100 = 20 times.
    // qMax avoids dividing by zero when there are no fields.
    const int perBlock = (blockSize - 6) / qMax(1, recordSize);
    if (records.size() > perBlock)
        throw std::runtime_error("too many records for one block");
    QByteArray header(headerSize, '\0');
    putU16(header, 0x00, recordSize);
    putU16(header, 0x02, headerSize);
    header[0x04] = 2; // a table without a key
    header[0x05] = blockSize / 1024;
    putU32(header, 0x06, quint32(records.size()));
    // An empty table has no data block, so the file is the header alone.
    const int blocks = records.isEmpty() ? 0 : 1;
    putU16(header, 0x0A, blocks);
    putU16(header, 0x0C, blocks);
    putU16(header, 0x0E, blocks);
    putU16(header, 0x10, blocks);
    putU16(header, 0x21, int(fields.size()));
    header[0x39] = 11;
    putU16(header, 0x6A, 1252);
    int at = fieldInfo;
    for (const RawParadoxField &f : fields) {
        header[at++] = char(f.type);
        header[at++] = char(f.declared);
    }
    // Skips an area left zero. With three fields, the type pairs end at 126, the table name starts
    // at 142 and the field names at 221.
    at += 4 + 4 * int(fields.size());
    const QByteArray tableName = QFileInfo(path).completeBaseName().toLatin1();
    header.replace(at, int(tableName.size()), tableName);
    at += tableNameSize;
    for (const RawParadoxField &f : fields) {
        const QByteArray name = f.name.toLatin1();
        header.replace(at, int(name.size()), name);
        // The extra byte keeps a zero from the initial fill as the name's terminator.
        at += int(name.size()) + 1;
    }
    if (at > headerSize)
        throw std::runtime_error("header too long");
    QByteArray block;
    if (blocks) {
        block = QByteArray(blockSize, '\0');
        // Stores the offset of the last record from the first, not a count: three records of 10
        // bytes give 20.
        putU16(block, 4, (int(records.size()) - 1) * recordSize);
        for (int r = 0; r < records.size(); ++r) {
            if (records[r].size() != recordSize)
                throw std::runtime_error("record of the wrong size");
            block.replace(6 + r * recordSize, recordSize, records[r]);
        }
    }
    // The file is opened only after the size checks have passed, so rejected input leaves an
    // existing file untouched.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(header + block) != headerSize + block.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Flipping the sign bit makes byte order follow numeric order: -1 becomes 7F FF FF FF and 1
// becomes 80 00 00 01.
QByteArray paradoxLong(qint32 value) { return bigEndianBytes(quint32(value) ^ 0x80000000u, 4); }

// For example, 01/01/2000 is Julian day 2451545, so day 730120, stored as 80 0B 24 08.
QByteArray paradoxDate(const QDate &date) { return paradoxLong(qint32(date.toJulianDay() - dayZero)); }

QByteArray paradoxTimestamp(const QDateTime &time)
{
    // Milliseconds on the same day count, held as a double: one second into 01/01/0001 is
    // 86401000. The date and time are taken as the value holds them, with no time zone conversion.
    const double ms = double(time.date().toJulianDay() - dayZero) * 86400000.0 + time.time().msecsSinceStartOfDay();
    quint64 raw;
    // Copies the double's bit pattern; a cast would convert the number instead.
    std::memcpy(&raw, &ms, sizeof raw);
    return bigEndianBytes(raw | 0x8000000000000000ull, 8);
}
