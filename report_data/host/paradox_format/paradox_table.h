#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Converts texts from a table's code page to UTF-8 with iconv.
class CodePage
{
public:
    // Throws ReportError when iconv does not know the name.
    explicit CodePage(const QString &name);
    ~CodePage();
    CodePage(const CodePage &) = delete;
    CodePage &operator=(const CodePage &) = delete;

    const QString &name() const { return m_name; }
    // Appends the UTF-8 form of `size` bytes to `out` (cleared first).
    void toUtf8(const char *data, size_t size, std::string &out) const;

private:
    QString m_name;
    void *m_iconv;
};

// One value of a record, as the table stores it.
struct ParadoxValue {
    enum Kind { Null, Integer, Real, Text, Bytes };
    Kind kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text; // UTF-8 for Text, raw bytes for Bytes
};

// A Paradox table file (NAME.DB) opened read only, with its memo and blob
// data (NAME.MB) beside it. The header's figures are checked against the file
// before any of them is used; every fault is a ReportError naming the file.
class ParadoxTable
{
public:
    // Field types as the header stores them.
    enum Type : std::uint8_t {
        Alpha = 0x01,
        Date = 0x02,
        Short = 0x03,
        Long = 0x04,
        Money = 0x05,
        Number = 0x06,
        Logical = 0x09,
        Memo = 0x0C,
        Blob = 0x0D,
        FormattedMemo = 0x0E,
        Ole = 0x0F,
        Graphic = 0x10,
        Time = 0x14,
        Timestamp = 0x15,
        Autoincrement = 0x16,
        Bcd = 0x17,
        Bytes = 0x18,
    };
    struct Field {
        QString name;
        Type type;    // any code: a type this reader does not know has known == false
        int size;     // bytes in the record
        int offset;   // from the record's start
        int decimals; // BCD only
        bool known;
    };

    // `charset` overrides the code page recorded in the header; empty keeps
    // it. `decoded` names the fields whose values will be read (empty: all):
    // only they must be of a known type, and the .MB is opened only when one
    // of them keeps its data there. Other fields need only their size.
    ParadoxTable(const QString &path, const QString &charset = {}, const QStringList &decoded = {});
    ~ParadoxTable();

    // The most of a memo or blob read from the .MB; longer ones are cut there.
    static constexpr int BlobReadLimit = 64 * 1024;

    const QString &path() const { return m_path; }
    const QList<Field> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const; // case ignored; -1 when absent

    // Calls `visit` with every record, in the file's record order (for a
    // keyed table, its primary key order). `afterBlock` runs after each block.
    void forEachRecord(const std::function<void(const char *record)> &visit,
                       const std::function<void()> &afterBlock = {}) const;
    // The value of one field of a record read by forEachRecord.
    void value(const char *record, int field, ParadoxValue &out) const;
    // Whether a field is blank (null), from the record alone: a memo or blob
    // by the length in its own field, never reading the .MB; any type.
    bool isBlank(const char *record, int field) const;
    // The header's fixed part, with its counts, change counters, modified
    // flags and update time: a write by another program changes it.
    const QByteArray &headerStamp() const { return m_headerStamp; }
    // Texts of the fields of a type this reader does not know.
    QStringList unknownFields() const;

    // The bytes a table file's header says it holds: the header and its
    // blocks. -1 when the file is too short to tell.
    static qint64 declaredSize(QIODevice &file);
    // Whether a file of `size` bytes is far larger than the `declared` ones
    // its header accounts for (a tail nothing reads, perhaps sparse).
    static bool farLarger(qint64 size, qint64 declared) { return size - declared > declared + (qint64(64) << 20); }

    // Where a table's files are: NAME.DB in `dir`, case ignored. Empty when
    // absent; two files whose names differ only in case are refused.
    static QString findFile(const QString &dir, const QString &fileName);

private:
    [[noreturn]] void fail(const QString &what) const;
    QString unknownTypeText(const Field &f) const;
    [[noreturn]] void failBlob(const QString &what) const;
    void readHeader(const QString &charset);
    void readBlob(const char *pointer, int leaderSize, bool text, ParadoxValue &out) const;
    void readAt(QFile &file, qint64 offset, char *data, qint64 size, bool blob) const;

    QString m_path;
    QString m_blobPath;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QFile> m_blobFile;
    QByteArray m_headerStamp;
    qint64 m_fileSize = 0;
    qint64 m_blobSize = 0;
    QList<Field> m_fields;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_blockSize = 0;
    int m_fileBlocks = 0;
    int m_firstBlock = 0;
    int m_version = 0;
    std::int64_t m_recordCount = 0;
    std::unique_ptr<CodePage> m_codePage;
    mutable std::string m_scratch;
};
