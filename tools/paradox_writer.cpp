#include "paradox_writer.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <iconv.h>
#include <sqlite3.h>

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long dayZero = 1721425; // day numbers count from 01/01/0001 as day 1

class Encoder
{
public:
    explicit Encoder(const QString &codePage)
    {
        m_cd = iconv_open((codePage + QStringLiteral("//TRANSLIT")).toLatin1().constData(), "UTF-8");
        if (m_cd == iconv_t(-1))
            throw std::runtime_error("unknown code page " + codePage.toStdString());
    }
    ~Encoder() { iconv_close(m_cd); }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    std::string operator()(const char *text, size_t size) const
    {
        std::string out(size * 2 + 4, '\0');
        char *in = const_cast<char *>(text);
        size_t inLeft = size;
        char *o = out.data();
        size_t outLeft = out.size();
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0 && iconv(m_cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (outLeft == 0)
                break;
            *o++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

void onError(pxdoc_t *, int level, const char *message, void *data)
{
    if (level == PX_Warning)
        return;
    auto *error = static_cast<std::string *>(data);
    if (error->empty())
        *error = message;
}

struct Column {
    std::string name;
    int type;
    int size;
};

Column columnFor(const QString &table, const QString &name, const QString &declared,
                 const QList<ParadoxColumnType> &overrides)
{
    for (const ParadoxColumnType &o : overrides)
        if (o.table.compare(table, Qt::CaseInsensitive) == 0 && o.column.compare(name, Qt::CaseInsensitive) == 0) {
            int size = o.size;
            if (size == 0)
                size = o.type == pxfShort ? 2 : o.type == pxfLogical ? 1 : o.type == pxfBCD ? 17
                     : (o.type == pxfCurrency || o.type == pxfNumber || o.type == pxfTimestamp) ? 8
                     : (o.type == pxfMemoBLOb || o.type == pxfFmtMemoBLOb || o.type == pxfBLOb) ? 20 : 4;
            return {name.toStdString(), o.type, size};
        }
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return {name.toStdString(), pxfLong, 4};
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")))
        return {name.toStdString(), pxfNumber, 8};
    if (type == QLatin1String("DATE"))
        return {name.toStdString(), pxfDate, 4};
    const auto length = QRegularExpression(QStringLiteral("\\((\\d+)\\)")).match(type);
    const int size = length.hasMatch() ? std::clamp(length.captured(1).toInt(), 1, 255) : 255;
    return {name.toStdString(), pxfAlpha, size};
}

void writeTable(sqlite3 *db, const QString &table, const QString &folder, const Encoder &encode,
                int codePageNumber, const QList<ParadoxColumnType> &overrides)
{
    std::vector<Column> columns;
    {
        sqlite3_stmt *info = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table).toUtf8().constData(), -1, &info, nullptr);
        while (info && sqlite3_step(info) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
            const QString declared = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 2)));
            columns.push_back(columnFor(table, name, declared, overrides));
        }
        sqlite3_finalize(info);
    }
    if (columns.empty())
        return;

    std::string error;
    pxdoc_t *doc = PX_new2(onError, nullptr, nullptr, nullptr);
    if (!doc)
        throw std::runtime_error("pxlib: out of memory");
    std::unique_ptr<pxdoc_t, void (*)(pxdoc_t *)> owner(doc, [](pxdoc_t *d) { PX_delete(d); });
    doc->errorhandler_user_data = &error;
    // pxlib owns the field list and frees it with its own allocator.
    auto *fields = static_cast<pxfield_t *>(doc->malloc(doc, sizeof(pxfield_t) * columns.size(), "fields"));
    bool hasMemo = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        fields[i].px_fname = PX_strdup(doc, columns[i].name.c_str());
        fields[i].px_ftype = char(columns[i].type);
        fields[i].px_flen = columns[i].type == pxfBCD ? 17 : columns[i].size;
        fields[i].px_fdc = columns[i].type == pxfBCD ? 2 : 0;
        hasMemo = hasMemo || columns[i].type == pxfMemoBLOb || columns[i].type == pxfFmtMemoBLOb || columns[i].type == pxfBLOb;
    }
    const QString base = QDir(folder).filePath(table.toUpper());
    if (PX_create_file(doc, fields, int(columns.size()), QFile::encodeName(base + QStringLiteral(".DB")).constData(),
                       pxfFileTypNonIndexDB) < 0)
        throw std::runtime_error("pxlib: " + error);
    PX_set_value(doc, "codepage", float(codePageNumber));
    // A table holds at most 65535 blocks: large tables need large blocks (up to 32 KB).
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toUtf8().constData(), -1, &count, nullptr);
    const qint64 rowCount = count && sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    int blockKb = doc->px_head->px_maxtablesize;
    while (blockKb < 32 && rowCount / qMax(1, (blockKb * 1024 - 6) / PX_get_recordsize(doc)) > 60000)
        blockKb *= 2;
    // pxlib refuses to change it through PX_set_value once the file exists,
    // but reads it from the header it keeps, before any record is written.
    doc->px_head->px_maxtablesize = qMin(blockKb, 32);
    PX_set_parameter(doc, "tablename", table.toUpper().toLatin1().constData());
    if (hasMemo && PX_set_blob_file(doc, QFile::encodeName(base + QStringLiteral(".MB")).constData()) < 0)
        throw std::runtime_error("pxlib: " + error);

    std::vector<char> record(size_t(PX_get_recordsize(doc)));
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8().constData(),
                           -1, &rows, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> rowsOwner(rows, sqlite3_finalize);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        std::fill(record.begin(), record.end(), 0);
        char *at = record.data();
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column &c = columns[i];
            const int n = int(i);
            const bool null = sqlite3_column_type(rows, n) == SQLITE_NULL;
            if (!null) {
                switch (c.type) {
                case pxfAlpha: {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows, n));
                    std::string bytes = encode(text, size_t(sqlite3_column_bytes(rows, n)));
                    bytes.resize(std::min<size_t>(bytes.size(), size_t(c.size)));
                    if (!bytes.empty())
                        PX_put_data_alpha(doc, at, c.size, bytes.data());
                    break;
                }
                case pxfLong:
                case pxfAutoInc:
                    PX_put_data_long(doc, at, 4, int(sqlite3_column_int64(rows, n)));
                    break;
                case pxfShort:
                    PX_put_data_short(doc, at, 2, short(sqlite3_column_int(rows, n)));
                    break;
                case pxfLogical:
                    PX_put_data_byte(doc, at, 1, sqlite3_column_int(rows, n) ? 1 : 0);
                    break;
                case pxfCurrency:
                case pxfNumber:
                    PX_put_data_double(doc, at, 8, sqlite3_column_double(rows, n));
                    break;
                case pxfDate: {
                    const QDate d = QDate::fromString(
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, n))).left(10), Qt::ISODate);
                    if (d.isValid())
                        PX_put_data_long(doc, at, 4, int(d.toJulianDay() - dayZero));
                    break;
                }
                case pxfTime:
                    PX_put_data_long(doc, at, 4, int(sqlite3_column_int64(rows, n)));
                    break;
                case pxfBCD: {
                    const QByteArray text = QByteArray::number(sqlite3_column_double(rows, n), 'f', 2);
                    PX_put_data_bcd(doc, at, 2, const_cast<char *>(text.constData()));
                    break;
                }
                case pxfMemoBLOb:
                case pxfFmtMemoBLOb:
                case pxfBLOb: {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows, n));
                    std::string bytes = c.type == pxfBLOb ? std::string(text, size_t(sqlite3_column_bytes(rows, n)))
                                                          : encode(text, size_t(sqlite3_column_bytes(rows, n)));
                    if (!bytes.empty() && PX_put_data_blob(doc, at, c.size, bytes.data(), int(bytes.size())) < 0)
                        throw std::runtime_error("pxlib: " + error);
                    break;
                }
                default:
                    throw std::runtime_error("field type not written: " + std::to_string(c.type));
                }
            }
            at += c.type == pxfBCD ? 17 : c.size;
        }
        if (PX_put_record(doc, record.data()) < 0)
            throw std::runtime_error("pxlib: " + error);
    }
    PX_close(doc);
    if (!error.empty())
        throw std::runtime_error("pxlib: " + error);
}

} // namespace

void writeParadoxFolder(const QString &sqliteFile, const QString &folder, const QString &codePage,
                        int codePageNumber, const QList<ParadoxColumnType> &overrides)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create " + folder.toStdString());
    const Encoder encode(codePage);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(sqliteFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> owner(db, sqlite3_close);
    QStringList tables;
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &list, nullptr);
    while (list && sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const QString &table : tables)
        writeTable(db, table, folder, encode, codePageNumber, overrides);
}

QList<ParadoxColumnType> hostTableTypes()
{
    QList<ParadoxColumnType> types;
    for (const char *table : {"VENDITEM", "COMPITEM"})
        for (const char *column : {"VL_TOTAL", "BASE_ICMS", "VL_ICMS"})
            types.append({QLatin1String(table), QLatin1String(column), pxfCurrency});
    types.append({QStringLiteral("VENDDEVO"), QStringLiteral("OBSERV1"), pxfMemoBLOb, 30});
    return types;
}

namespace {

void putU16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void putU32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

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
    const int perBlock = (blockSize - 6) / qMax(1, recordSize);
    if (records.size() > perBlock)
        throw std::runtime_error("too many records for one block");
    QByteArray header(headerSize, '\0');
    putU16(header, 0x00, recordSize);
    putU16(header, 0x02, headerSize);
    header[0x04] = 2; // a table without a key
    header[0x05] = blockSize / 1024;
    putU32(header, 0x06, quint32(records.size()));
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
    at += 4 + 4 * int(fields.size());
    const QByteArray tableName = QFileInfo(path).completeBaseName().toLatin1();
    header.replace(at, int(tableName.size()), tableName);
    at += tableNameSize;
    for (const RawParadoxField &f : fields) {
        const QByteArray name = f.name.toLatin1();
        header.replace(at, int(name.size()), name);
        at += int(name.size()) + 1;
    }
    if (at > headerSize)
        throw std::runtime_error("header too long");
    QByteArray block;
    if (blocks) {
        block = QByteArray(blockSize, '\0');
        putU16(block, 4, (int(records.size()) - 1) * recordSize);
        for (int r = 0; r < records.size(); ++r) {
            if (records[r].size() != recordSize)
                throw std::runtime_error("record of the wrong size");
            block.replace(6 + r * recordSize, recordSize, records[r]);
        }
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(header + block) != headerSize + block.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray paradoxLong(qint32 value)
{
    return bigEndianBytes(quint32(value) ^ 0x80000000u, 4);
}

QByteArray paradoxDate(const QDate &date)
{
    return paradoxLong(qint32(date.toJulianDay() - dayZero));
}

QByteArray paradoxTimestamp(const QDateTime &time)
{
    const double ms = double(time.date().toJulianDay() - dayZero) * 86400000.0 + time.time().msecsSinceStartOfDay();
    quint64 raw;
    std::memcpy(&raw, &ms, sizeof raw);
    return bigEndianBytes(raw | 0x8000000000000000ull, 8);
}
