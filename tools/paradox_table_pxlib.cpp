/*
 * Copies an SQLite table into a Paradox table through pxlib, which does the file layout itself.
 * The document is created from a field list, then given its code page, block size, table name and,
 * if needed, blob file, all before the first record. Each row is converted into one reused buffer
 * and handed to PX_put_record. Messages from pxlib gather in a string through onError, and
 * failures leave as exceptions.
 */
#include "paradox_writer_parts.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>

#include <iconv.h>
#include <sqlite3.h>

#include "paradox_field_types.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long dayZero = 1721425; // day numbers count from 01/01/0001 as day 1

// Owns the iconv descriptor, which the destructor closes; a copy would close it a second time,
// hence the deleted copy operations.
class Encoder
{
public:
    explicit Encoder(const QString &codePage)
    {
        // TRANSLIT asks iconv for a similar character where the code page lacks the exact one.
        m_cd = iconv_open((codePage + QStringLiteral("//TRANSLIT")).toLatin1().constData(), "UTF-8");
        if (m_cd == iconv_t(-1)) // NOLINT(performance-no-int-to-ptr): iconv's own failure value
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
        // Returns the shared descriptor to its initial state, so nothing carries over from the
        // previous text.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // On failure iconv leaves in at the input it could not convert. One byte is replaced by
        // '?' and skipped, then conversion resumes behind it; a full output buffer ends the loop.
        while (inLeft > 0 && iconv(m_cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (outLeft == 0)
                break;
            *o++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
        // outLeft counts the unused bytes, so this trims the buffer to what was written.
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

// Keeps only the first message that is not a warning, so the exception names the initial failure
// rather than those that follow from it. data is the string set as errorhandler_user_data.
void onError(pxdoc_t *, int level, const char *message, void *data)
{
    if (level == PX_Warning)
        return;
    auto *error = static_cast<std::string *>(data);
    if (error->empty())
        *error = message;
}

} // namespace

void writeTableWithPxlib(sqlite3 *db, const QString &table, const QList<ParadoxColumn> &columns, const QString &folder,
                         const QString &codePage, int codePageNumber)
{
    const Encoder encode(codePage);
    std::string error;
    pxdoc_t *doc = PX_new2(onError, nullptr, nullptr, nullptr);
    if (!doc)
        throw std::runtime_error("pxlib: out of memory");
    // Declared after error and so destroyed before it: the string still exists if deleting the
    // document reports something.
    std::unique_ptr<pxdoc_t, void (*)(pxdoc_t *)> owner(doc, [](pxdoc_t *d) { PX_delete(d); });
    doc->errorhandler_user_data = &error;
    // pxlib owns the field list and frees it with its own allocator.
    auto *fields = static_cast<pxfield_t *>(doc->malloc(doc, sizeof(pxfield_t) * size_t(columns.size()), "fields"));
    bool hasMemo = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        fields[i].px_fname = PX_strdup(doc, columns[i].name.c_str());
        fields[i].px_ftype = char(columns[i].type);
        // A BCD field takes 17 bytes in the record whatever size the column gives; the step at the
        // end of the field loop must use the same width.
        fields[i].px_flen = columns[i].type == pxfBCD ? 17 : columns[i].size;
        fields[i].px_fdc = columns[i].type == pxfBCD ? 2 : 0;
        hasMemo = hasMemo || columns[i].type == pxfMemoBLOb || columns[i].type == pxfFmtMemoBLOb
            || columns[i].type == pxfBLOb;
    }
    const QString base = QDir(folder).filePath(table.toUpper());
    if (PX_create_file(doc, fields, int(columns.size()), QFile::encodeName(base + QStringLiteral(".DB")).constData(),
                       pxfFileTypNonIndexDB)
        < 0)
        throw std::runtime_error("pxlib: " + error);
    // Only records the number; the bytes come from encode, so codePage must name the same page.
    PX_set_value(doc, "codepage", float(codePageNumber));
    // A table holds at most 65535 blocks: large tables need large blocks (up to 32 KB).
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table).toUtf8().constData(), -1, &count,
                       nullptr);
    const qint64 rowCount = count && sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    int blockKb = doc->px_head->px_maxtablesize;
    // With 500-byte records, 1,000,000 rows and a start of 2 KB, blocks hold 4, 8, 16 and then 32
    // records; 16 per block still needs 62500 blocks, so the loop stops at 16 KB with 31250.
    while (blockKb < 32 && rowCount / qMax(1, (blockKb * 1024 - 6) / PX_get_recordsize(doc)) > 60000)
        blockKb *= 2;
    // pxlib refuses to change it through PX_set_value once the file exists,
    // but reads it from the header it keeps, before any record is written.
    doc->px_head->px_maxtablesize = qMin(blockKb, 32);
    PX_set_parameter(doc, "tablename", table.toUpper().toLatin1().constData());
    // The blob file has to be attached before the rows, since PX_put_data_blob may write to it.
    if (hasMemo && PX_set_blob_file(doc, QFile::encodeName(base + QStringLiteral(".MB")).constData()) < 0)
        throw std::runtime_error("pxlib: " + error);

    std::vector<char> record(size_t(PX_get_recordsize(doc)));
    sqlite3_stmt *rows = nullptr;
    if (sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8().constData(),
                           -1, &rows, nullptr)
        != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // Finalizes the statement even when a row throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> rowsOwner(rows, sqlite3_finalize);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        // The buffer is shared by all rows, so without clearing, a NULL or skipped field would
        // repeat the previous row's value.
        std::fill(record.begin(), record.end(), 0);
        char *at = record.data();
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const ParadoxColumn &c = columns[i];
            const int n = int(i);
            const bool null = sqlite3_column_type(rows, n) == SQLITE_NULL;
            if (!null) {
                switch (c.type) {
                case pxfAlpha: {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows, n));
                    std::string bytes = encode(text, size_t(sqlite3_column_bytes(rows, n)));
                    // Cut after encoding, because the width counts bytes of the code page, not of
                    // UTF-8. An empty text is not put and stays zero, like a NULL.
                    bytes.resize(std::min<size_t>(bytes.size(), size_t(c.size)));
                    if (!bytes.empty())
                        PX_put_data_alpha(doc, at, c.size, bytes.data());
                    break;
                }
                case pxfLong:
                case pxfAutoInc: PX_put_data_long(doc, at, 4, int(sqlite3_column_int64(rows, n))); break;
                case pxfShort: PX_put_data_short(doc, at, 2, short(sqlite3_column_int(rows, n))); break;
                case pxfLogical: PX_put_data_byte(doc, at, 1, sqlite3_column_int(rows, n) ? 1 : 0); break;
                case pxfCurrency:
                case pxfNumber: PX_put_data_double(doc, at, 8, sqlite3_column_double(rows, n)); break;
                case pxfDate: {
                    const QDate d = QDate::fromString(
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(rows, n))).left(10),
                        Qt::ISODate);
                    // Text that is no ISO date leaves the field as a NULL would. 1970-01-01 is
                    // Julian day 2440588 and becomes 719163.
                    if (d.isValid())
                        PX_put_data_long(doc, at, 4, int(d.toJulianDay() - dayZero));
                    break;
                }
                case pxfTime: PX_put_data_long(doc, at, 4, int(sqlite3_column_int64(rows, n))); break;
                case pxfBCD: {
                    // Formats with exactly the two decimals declared in px_fdc: 1234.5 becomes
                    // 1234.50.
                    const QByteArray text = QByteArray::number(sqlite3_column_double(rows, n), 'f', 2);
                    PX_put_data_bcd(doc, at, 2, const_cast<char *>(text.constData()));
                    break;
                }
                case pxfMemoBLOb:
                case pxfFmtMemoBLOb:
                case pxfBLOb: {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(rows, n));
                    // Binary values keep their bytes; only memo text goes through the code page.
                    std::string bytes = c.type == pxfBLOb ? std::string(text, size_t(sqlite3_column_bytes(rows, n)))
                                                          : encode(text, size_t(sqlite3_column_bytes(rows, n)));
                    if (!bytes.empty() && PX_put_data_blob(doc, at, c.size, bytes.data(), int(bytes.size())) < 0)
                        throw std::runtime_error("pxlib: " + error);
                    break;
                }
                // Types without a case, pxfTimestamp among them, end the export at their first
                // non-NULL value.
                default: throw std::runtime_error("field type not written: " + std::to_string(c.type));
                }
            }
            // Advances for NULL fields too, as each field has a fixed place in the record.
            at += c.type == pxfBCD ? 17 : c.size;
        }
        if (PX_put_record(doc, record.data()) < 0)
            throw std::runtime_error("pxlib: " + error);
    }
    // Closing comes before the check so that errors reported while closing, or by earlier calls
    // whose result was not tested, still raise an exception.
    PX_close(doc);
    if (!error.empty())
        throw std::runtime_error("pxlib: " + error);
}
