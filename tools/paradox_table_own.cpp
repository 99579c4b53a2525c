/*
 * Builds a Paradox table in memory from the rows of an SQLite table and saves it as a .DB file,
 * with a .MB file beside it when a column can hold long values. The columns fix the record width
 * and the row count fixes the block size; each row is then encoded into a zeroed block, which
 * closeBlock links to its neighbours. The header is composed last because it stores the record and
 * block totals. Saving waits until everything is built, so a failure while converting rows leaves
 * no new files.
 */
#include "paradox_writer_parts.h"

#include "paradox_table.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include "paradox_field_types.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

// The tables as the format stores them, written byte by byte: what the
// Windows build's fixtures need without pxlib. Texts go through the reader's
// own code page, backwards.

namespace {

constexpr int headerSize = 2048, blobBlockSize = 4096;

// Stores the low bytes of v, highest first: 0x8005 in 2 bytes becomes 80 05.
void putBigEndian(char *at, quint64 v, int size)
{
    for (int i = size - 1; i >= 0; --i, v >>= 8)
        at[i] = char(v & 0xFF);
}

void putDouble(char *at, double value)
{
    quint64 raw;
    std::memcpy(&raw, &value, sizeof raw);
    // Makes the bytes sort like the numbers: positives get the top bit set, negatives are inverted
    // whole. 1.0 (3FF0...) is stored as BFF0..., -1.0 (BFF0...) as 400F..., which compares lower.
    raw = (raw & 0x8000000000000000ull) ? ~raw : (raw | 0x8000000000000000ull);
    putBigEndian(at, raw, 8);
}

// UTF-8 to the table's code page, each character the byte the reader turns
// into it; '?' for characters the code page lacks.
class Encoder
{
public:
    explicit Encoder(const QString &codePage)
    {
        const CodePage page(codePage);
        std::string utf8;
        // Where two bytes decode to the same character, the later insert replaces the earlier, so
        // counting down keeps the lowest byte. Bytes that decode to U+FFFD stay out of the map.
        for (int b = 255; b >= 1; --b) {
            const char byte = char(b);
            page.toUtf8(&byte, 1, utf8);
            if (utf8 != "\xEF\xBF\xBD")
                m_bytes.insert(QString::fromStdString(utf8), byte);
        }
    }

    QByteArray operator()(const char *text, int size) const
    {
        QByteArray out;
        const QString s = QString::fromUtf8(text, size);
        out.reserve(s.size());
        for (const QChar c : s)
            out.append(m_bytes.value(QString(c), '?'));
        return out;
    }

private:
    QHash<QString, char> m_bytes;
};

// Packs 32 decimal digits, two to a byte, behind a byte holding sign and decimals. 12.34 with 2
// decimals becomes 1234: byte 0 is 0x82 and the last two bytes are 12 34. For -12.34 byte 0 is
// 0x02 and each digit is subtracted from 15, leading zeros included, so the end reads ED CB.
QByteArray bcd(double value, int decimals)
{
    QByteArray out(17, '\0');
    const bool negative = value < 0;
    auto digits = static_cast<unsigned long long>(std::llround(std::fabs(value) * std::pow(10.0, decimals)));
    out[0] = char(negative ? decimals : 0x80 | decimals);
    for (int i = 31; i >= 0; --i, digits /= 10) {
        int digit = int(digits % 10);
        if (negative)
            digit = 0x0F - digit;
        const int byte = 1 + i / 2;
        out[byte] = char(out[byte] | (i % 2 ? digit : digit << 4));
    }
    return out;
}

} // namespace

// Values are fetched by position, so columns must follow the order of SELECT *, and each size must
// be the field's width in the record. The text is encoded by codePage while codePageNumber is only
// stored in the header, so both must name the same page.
void writeTableOwn(sqlite3 *db, const QString &table, const QList<ParadoxColumn> &columns, const QString &folder,
                   const QString &codePage, int codePageNumber)
{
    const Encoder encode(codePage);
    int recordSize = 0;
    bool hasBlobs = false;
    for (const ParadoxColumn &c : columns) {
        recordSize += c.size;
        hasBlobs = hasBlobs || c.type == pxfMemoBLOb || c.type == pxfFmtMemoBLOb || c.type == pxfBLOb;
    }
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toUtf8().constData(), -1, &count,
                       nullptr);
    const qint64 rowCount = count && sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    // A table holds at most 65535 blocks: large tables need large blocks (up to 32 KB).
    int blockKb = 2;
    // With 100-byte records and 3,000,000 rows, 2 KB blocks hold 20 records (150000 blocks), 4 KB
    // hold 40 (75000) and 8 KB hold 81 (37037), so 8 KB is chosen. qMax avoids dividing by zero
    // when a record exceeds the block.
    while (blockKb < 32 && rowCount / qMax(1, (blockKb * 1024 - 6) / recordSize) > 60000)
        blockKb *= 2;
    const int blockSize = blockKb * 1024;
    const int perBlock = (blockSize - 6) / recordSize;
    if (perBlock < 1)
        throw std::runtime_error("record too long for a block");

    QByteArray blobs;
    if (hasBlobs)
        blobs = QByteArray(blobBlockSize, '\0'); // the .MB's header block

    QByteArray data;
    QByteArray block;
    int blocks = 0, inBlock = 0;
    // Writes the 6-byte block header: next block, previous block, offset of the last record.
    // Numbers start at 1 and 0 means none, so the first of several blocks gets next 2 and previous
    // 0; 20 records of 100 bytes give offset 1900.
    const auto closeBlock = [&](bool last) {
        if (inBlock == 0)
            return;
        ++blocks;
        putU16(block, 0, last ? 0 : blocks + 1);
        putU16(block, 2, blocks - 1);
        putU16(block, 4, (inBlock - 1) * recordSize);
        data += block;
        inBlock = 0;
    };

    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8().constData(),
                           -1, &rows, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> rowsOwner(rows, sqlite3_finalize);
    qint64 records = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        // Fresh zeros matter: NULL fields, short texts and the unused tail are never written.
        if (inBlock == 0)
            block = QByteArray(blockSize, '\0');
        char *at = block.data() + 6 + inBlock * recordSize;
        for (int n = 0; n < columns.size(); ++n) {
            const ParadoxColumn &c = columns[n];
            if (sqlite3_column_type(rows, n) != SQLITE_NULL) {
                // The text call comes first because it may convert the value, and the byte count
                // must be that of the converted form.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows, n));
                const int textSize = sqlite3_column_bytes(rows, n);
                switch (c.type) {
                case pxfAlpha: {
                    const QByteArray bytes = encode(text, textSize).left(c.size);
                    std::memcpy(at, bytes.constData(), size_t(bytes.size()));
                    break;
                }
                case pxfLong:
                case pxfAutoInc:
                // Flipping the sign bit keeps byte order equal to number order: 5 is 80 00 00 05,
                // -1 is 7F FF FF FF. Zero becomes 80 00 00 00, distinct from the zero bytes of a
                // NULL.
                case pxfTime: putBigEndian(at, quint32(qint32(sqlite3_column_int64(rows, n))) ^ 0x80000000u, 4); break;
                case pxfShort: putBigEndian(at, quint16(qint16(sqlite3_column_int(rows, n))) ^ 0x8000u, 2); break;
                case pxfLogical: at[0] = char(sqlite3_column_int(rows, n) ? 0x81 : 0x80); break;
                case pxfCurrency:
                case pxfNumber: putDouble(at, sqlite3_column_double(rows, n)); break;
                case pxfDate: {
                    const QDate d = QDate::fromString(QString::fromUtf8(text, textSize).left(10), Qt::ISODate);
                    if (d.isValid())
                        std::memcpy(at, paradoxDate(d).constData(), 4);
                    break;
                }
                case pxfTimestamp: {
                    const QDateTime t = QDateTime::fromString(QString::fromUtf8(text, textSize), Qt::ISODate);
                    if (t.isValid())
                        std::memcpy(at, paradoxTimestamp(t).constData(), 8);
                    break;
                }
                case pxfBCD: std::memcpy(at, bcd(sqlite3_column_double(rows, n), 2).constData(), 17); break;
                case pxfMemoBLOb:
                case pxfFmtMemoBLOb:
                case pxfBLOb: {
                    const QByteArray bytes = c.type == pxfBLOb ? QByteArray(text, textSize) : encode(text, textSize);
                    if (bytes.isEmpty())
                        break;
                    // The field is a leader with the value's first bytes, then a 10-byte pointer:
                    // .MB offset, full length, two zero bytes. With size 20, an 8-byte value fits
                    // the 10-byte leader and its offset stays 0.
                    const int leader = c.size - 10;
                    QByteArray pointer(10, '\0');
                    putU32(pointer, 4, quint32(bytes.size()));
                    std::memcpy(at, bytes.constData(), size_t(std::min<qsizetype>(leader, bytes.size())));
                    if (bytes.size() > leader) {
                        // A block of its own in the .MB: type, 4 KB chunks, length, then the bytes.
                        const qsizetype start = blobs.size();
                        // Rounds up with the 9-byte prefix included: 4087 bytes fill one chunk
                        // exactly, 5000 bytes take two.
                        const int chunks = int((9 + bytes.size() + blobBlockSize - 1) / blobBlockSize);
                        QByteArray own(qsizetype(chunks) * blobBlockSize, '\0');
                        own[0] = 2;
                        putU16(own, 1, chunks);
                        putU32(own, 3, quint32(bytes.size()));
                        own.replace(9, bytes.size(), bytes);
                        blobs += own;
                        // start is a multiple of 4096, so its low byte is free to be set to FF:
                        // 0x1000 becomes 0x10FF.
                        putU32(pointer, 0, quint32(start) | 0xFF);
                    }
                    std::memcpy(at + leader, pointer.constData(), 10);
                    break;
                }
                default: throw std::runtime_error("field type not written: " + std::to_string(c.type));
                }
            }
            at += c.size;
        }
        ++records;
        if (++inBlock == perBlock)
            closeBlock(false);
    }
    // A block closed when full already points to a following one. If the rows end exactly there,
    // that link is cleared in data instead.
    if (inBlock > 0)
        closeBlock(true);
    else if (blocks > 0)
        putU16(data, qsizetype(blocks - 1) * blockSize, 0); // the last full block ends the chain

    QByteArray header(headerSize, '\0');
    putU16(header, 0x00, recordSize);
    putU16(header, 0x02, headerSize);
    header[0x04] = 2; // a table without a key
    header[0x05] = char(blockKb);
    putU32(header, 0x06, quint32(records));
    putU16(header, 0x0A, blocks);
    putU16(header, 0x0C, blocks);
    putU16(header, 0x0E, blocks ? 1 : 0);
    putU16(header, 0x10, blocks);
    putU16(header, 0x21, int(columns.size()));
    header[0x39] = 11;
    putU16(header, 0x6A, codePageNumber);
    int pos = 0x78;
    for (const ParadoxColumn &c : columns) {
        header[pos++] = char(c.type);
        // For BCD the second byte is the number of decimals, matching the 2 passed to bcd, not the
        // 17 bytes stored.
        header[pos++] = char(c.type == pxfBCD ? 2 : c.size);
    }
    // With 3 columns the descriptors end at 126, the table name goes to 142 and the
    // zero-terminated field names start at 221.
    pos += 4 + 4 * int(columns.size());
    const QByteArray tableName = table.toUpper().toLatin1();
    header.replace(pos, tableName.size(), tableName);
    pos += 79;
    for (const ParadoxColumn &c : columns) {
        const QByteArray name = encode(c.name.data(), int(c.name.size()));
        header.replace(pos, name.size(), name);
        pos += int(name.size()) + 1;
    }
    // The blocks must begin at headerSize, the offset stored at 0x02, so a longer header cannot be
    // saved.
    if (pos > headerSize)
        throw std::runtime_error("header too long");

    const QString base = QDir(folder).filePath(table.toUpper());
    const auto save = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + path.toStdString());
    };
    save(base + QStringLiteral(".DB"), header + data);
    if (hasBlobs)
        save(base + QStringLiteral(".MB"), blobs);
}
