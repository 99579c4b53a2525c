#include "xlsx_readback.h"

#include "safe_save.h"

#include <QByteArray>

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

std::uint32_t le16(const unsigned char *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const unsigned char *p) { return le16(p) | le16(p + 2) << 16; }

bool readAt(int fd, off_t offset, void *buffer, size_t size)
{
    return readFileAt(fd, qint64(offset), buffer, qint64(size));
}

// Follows the nesting of an XML part as it streams by. libxlsxwriter escapes
// '<' and '>' in texts and attributes, so each '<' opens a tag and the next
// '>' closes it. A cut or a hole leaves the elements unbalanced.
class XmlBalance
{
public:
    void feed(const char *data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (m_inTag) {
                if (m_tagLength == 0)
                    m_kind = c;
                ++m_tagLength;
                if (c == '>') {
                    m_inTag = false;
                    if (m_kind == '/')
                        --m_depth;
                    else if (m_kind != '?' && m_kind != '!' && m_previous != '/')
                        ++m_depth, m_sawRoot = true;
                    else if (m_kind != '?' && m_kind != '!')
                        m_sawRoot = true;
                    if (m_depth < 0)
                        m_broken = true;
                }
                m_previous = c;
            } else if (c == '<') {
                m_inTag = true;
                m_tagLength = 0;
                m_previous = 0;
            }
        }
    }
    bool complete() const { return !m_broken && !m_inTag && m_sawRoot && m_depth == 0; }

private:
    bool m_inTag = false, m_broken = false, m_sawRoot = false;
    char m_kind = 0, m_previous = 0;
    qint64 m_tagLength = 0;
    qint64 m_depth = 0;
};

QString checkPart(int fd, off_t localHeader, const QByteArray &name, std::uint32_t method, std::uint32_t crc,
                  std::uint32_t compressedSize, std::uint32_t size)
{
    unsigned char local[30];
    if (!readAt(fd, localHeader, local, sizeof local) || le32(local) != 0x04034b50)
        return QStringLiteral("a parte \"%1\" não foi encontrada").arg(QString::fromUtf8(name));
    off_t offset = localHeader + 30 + off_t(le16(local + 26)) + off_t(le16(local + 28));

    z_stream z{};
    if (method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return QStringLiteral("memória insuficiente para conferir a planilha");
    std::vector<char> in(1 << 18), out(1 << 18);
    XmlBalance xml;
    uLong sum = crc32(0, nullptr, 0);
    std::uint64_t produced = 0;
    std::uint32_t left = compressedSize;
    bool ended = method != 8, corrupt = false;
    while (left > 0 && !corrupt) {
        const size_t chunk = std::min<size_t>(left, in.size());
        if (!readAt(fd, offset, in.data(), chunk)) {
            corrupt = true;
            break;
        }
        offset += off_t(chunk);
        left -= std::uint32_t(chunk);
        if (method != 8) {
            sum = crc32(sum, reinterpret_cast<const Bytef *>(in.data()), uInt(chunk));
            xml.feed(in.data(), chunk);
            produced += chunk;
            continue;
        }
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(chunk);
        while (!ended && (z.avail_in > 0 || z.avail_out == 0)) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                corrupt = true;
                break;
            }
            const size_t got = out.size() - z.avail_out;
            sum = crc32(sum, reinterpret_cast<const Bytef *>(out.data()), uInt(got));
            xml.feed(out.data(), got);
            produced += got;
            ended = status == Z_STREAM_END;
            if (status == Z_BUF_ERROR)
                break; // wants more input
        }
    }
    if (method == 8)
        inflateEnd(&z);
    if (corrupt || !ended || produced != size || sum != crc)
        return QStringLiteral("a parte \"%1\" está danificada").arg(QString::fromUtf8(name));
    if (name.endsWith(".xml") || name.endsWith(".rels")) {
        if (!xml.complete())
            return QStringLiteral("a parte \"%1\" está incompleta").arg(QString::fromUtf8(name));
    }
    return {};
}

} // namespace

QString xlsxDefect(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return QStringLiteral("o arquivo está vazio ou incompleto");
    // The end record: at the end, before a comment of up to 64 KiB.
    const off_t tail = std::min<off_t>(st.st_size, 22 + 0xFFFF);
    std::vector<unsigned char> end(size_t(tail), 0);
    if (!readAt(fd, st.st_size - tail, end.data(), end.size()))
        return QStringLiteral("o arquivo não pôde ser lido de volta");
    qsizetype record = -1;
    for (qsizetype i = qsizetype(end.size()) - 22; i >= 0; --i)
        if (le32(&end[size_t(i)]) == 0x06054b50) {
            record = i;
            break;
        }
    if (record < 0)
        return QStringLiteral("o arquivo está incompleto (sem o diretório do pacote)");
    const unsigned char *eocd = &end[size_t(record)];
    const std::uint32_t entries = le16(eocd + 10);
    const std::uint32_t directorySize = le32(eocd + 12);
    const std::uint32_t directoryOffset = le32(eocd + 16);
    if (directoryOffset == 0xFFFFFFFFu || entries == 0xFFFFu)
        return {}; // a ZIP64 package: too large to be one of ours, nothing to check
    std::vector<unsigned char> directory(directorySize);
    if (off_t(directoryOffset) + off_t(directorySize) > st.st_size
        || !readAt(fd, directoryOffset, directory.data(), directory.size()))
        return QStringLiteral("o diretório do pacote está danificado");
    size_t at = 0;
    for (std::uint32_t e = 0; e < entries; ++e) {
        if (at + 46 > directory.size() || le32(&directory[at]) != 0x02014b50)
            return QStringLiteral("o diretório do pacote está danificado");
        const unsigned char *h = &directory[at];
        const std::uint32_t nameLength = le16(h + 28);
        if (at + 46 + nameLength > directory.size())
            return QStringLiteral("o diretório do pacote está danificado");
        const QByteArray name(reinterpret_cast<const char *>(h + 46), qsizetype(nameLength));
        const std::uint32_t method = le16(h + 10);
        if (method != 0 && method != 8)
            return QStringLiteral("a parte \"%1\" usa uma compressão desconhecida").arg(QString::fromUtf8(name));
        const QString defect =
            checkPart(fd, off_t(le32(h + 42)), name, method, le32(h + 16), le32(h + 20), le32(h + 24));
        if (!defect.isEmpty())
            return defect;
        at += 46 + nameLength + le16(h + 30) + le16(h + 32);
    }
    return {};
}
