/*
 * Reads a whole zip archive into memory and hands out the names and unpacked contents of its
 * entries. The constructor finds the end record and takes from it where the central directory
 * starts and how many entries it lists. names() and entry() then walk that directory through
 * forEach, and extract() goes from a directory record to the entry's data. Nothing changes the
 * fields after construction, and a file that cannot be opened simply has no entries.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <cstdint>

// The parts of a zip file (an xlsx), read in the test's own process: the
// central directory names them, each is stored or deflated.
class ZipEntries
{
public:
    explicit ZipEntries(const QString &path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
        // The end record is in the last 64 KiB + 22 bytes, after any comment.
        for (qsizetype at = m_bytes.size() - 22; at >= 0 && at >= m_bytes.size() - 65557; --at) {
            if (u32(at) == 0x06054b50) {
                m_directory = u32(at + 16);
                m_count = u16(at + 10);
                break;
            }
        }
    }

    QStringList names() const
    {
        QStringList all;
        forEach([&](const QString &name, qsizetype) { all << name; });
        return all;
    }

    // The part's bytes, or empty when there is no such part.
    QByteArray entry(const QString &wanted) const
    {
        QByteArray found;
        forEach([&](const QString &name, qsizetype header) {
            // When a name occurs twice the last match wins, since the walk goes on and overwrites
            // `found`.
            if (name == wanted)
                found = extract(header);
        });
        return found;
    }

private:
    quint32 u32(qsizetype at) const
    {
        // An offset out of range reads as 0, which is none of the signatures, so a truncated file
        // ends the walk.
        if (at < 0 || at + 4 > m_bytes.size())
            return 0;
        const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData() + at);
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    quint16 u16(qsizetype at) const { return quint16(u32(at) & 0xFFFF); }

    template<typename Visit>
    void forEach(Visit visit) const
    {
        qsizetype at = m_directory;
        for (int i = 0; i < m_count && u32(at) == 0x02014b50; ++i) {
            const int nameLength = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
            visit(QString::fromUtf8(m_bytes.mid(at + 46, nameLength)), at);
            at += 46 + nameLength + extra + comment;
        }
    }

    QByteArray extract(qsizetype header) const
    {
        const int method = u16(header + 10);
        const quint32 packed = u32(header + 20), size = u32(header + 24);
        const qsizetype local = u32(header + 42);
        if (u32(local) != 0x04034b50)
            return {};
        // The name and extra lengths come from the local header, whose extra field can differ from
        // the directory's.
        const QByteArray data = m_bytes.mid(local + 30 + u16(local + 26) + u16(local + 28), packed);
        if (method == 0)
            return data;
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        z_stream stream{};
        // Negative window bits make zlib expect raw deflate data, without a zlib header.
        if (method != 8 || inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return {};
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        const int result = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        // The single inflate call reaches Z_STREAM_END only if `out` holds the whole part.
        return result == Z_STREAM_END ? out : QByteArray();
    }

    QByteArray m_bytes;
    qsizetype m_directory = -1;
    int m_count = 0;
};
