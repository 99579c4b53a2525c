#include "paradox_table.h"

#include "host_file_open.h"
#include "report_error.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Day numbers count from 01/01/0001 as day 1.
constexpr qint64 julianOfDayZero = 1721425;
constexpr int blobBlockSize = 4096;

std::uint16_t u16(const unsigned char *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Record data is stored high byte first.
std::uint64_t bigEndian(const unsigned char *p, int size)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool allZero(const unsigned char *p, int size)
{
    for (int i = 0; i < size; ++i)
        if (p[i])
            return false;
    return true;
}

// Numbers keep their sign in the top bit, set for positive values; negative
// ones have every bit inverted, so that byte order sorts them.
double storedDouble(std::uint64_t raw)
{
    raw = (raw & 0x8000000000000000ull) ? (raw & 0x7FFFFFFFFFFFFFFFull) : ~raw;
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

bool isBlobType(int type)
{
    return type == ParadoxTable::Memo || type == ParadoxTable::Blob || type == ParadoxTable::FormattedMemo
        || type == ParadoxTable::Ole || type == ParadoxTable::Graphic;
}

// The record bytes a field takes for its declared size; 0 for a type the
// format does not have, or a size the type cannot take.
int storedSize(int type, int declared)
{
    switch (type) {
    case ParadoxTable::Alpha: return declared >= 1 ? declared : 0;
    case ParadoxTable::Date:
    case ParadoxTable::Long:
    case ParadoxTable::Time:
    case ParadoxTable::Autoincrement: return declared == 4 ? 4 : 0;
    case ParadoxTable::Short: return declared == 2 ? 2 : 0;
    case ParadoxTable::Money:
    case ParadoxTable::Number:
    case ParadoxTable::Timestamp: return declared == 8 ? 8 : 0;
    case ParadoxTable::Logical: return declared == 1 ? 1 : 0;
    // A memo keeps at least one byte of its text in the record; a blob may
    // keep none (size 0: only its 10-byte pointer).
    case ParadoxTable::Memo:
    case ParadoxTable::FormattedMemo: return declared > 10 ? declared : 0;
    case ParadoxTable::Blob:
    case ParadoxTable::Ole:
    case ParadoxTable::Graphic: return declared >= 10 ? declared : 0;
    case ParadoxTable::Bcd: return declared <= 32 ? 17 : 0; // the header gives the decimals
    case ParadoxTable::Bytes: return declared >= 1 ? declared : 0;
    default: return 0;
    }
}

// YYYY-MM-DD, written directly: a text per date of every header read.
// False outside the years 1 to 9999.
bool isoDate(qint64 dayNumber, std::string &out)
{
    const QDate d = QDate::fromJulianDay(dayNumber + julianOfDayZero);
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (!d.isValid() || year < 1 || year > 9999)
        return false;
    const char text[10] = {char('0' + year / 1000),
                           char('0' + year / 100 % 10),
                           char('0' + year / 10 % 10),
                           char('0' + year % 10),
                           '-',
                           char('0' + month / 10),
                           char('0' + month % 10),
                           '-',
                           char('0' + day / 10),
                           char('0' + day % 10)};
    out.assign(text, sizeof text);
    return true;
}

QString timeText(qint64 ms)
{
    if (ms < 0 || ms >= 86400000)
        return {};
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    return t.toString(ms % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

} // namespace

CodePage::CodePage(const QString &name) : m_name(name)
{
    m_iconv = iconv_open("UTF-8", name.toLatin1().constData());
    // iconv says "no such code page" with (iconv_t)-1.
    if (m_iconv == reinterpret_cast<void *>(iconv_t(-1))) // NOLINT(performance-no-int-to-ptr)
        throw ReportError(QStringLiteral("Página de código \"%1\" desconhecida.").arg(name));
}

CodePage::~CodePage() { iconv_close(static_cast<iconv_t>(m_iconv)); }

void CodePage::toUtf8(const char *data, size_t size, std::string &out) const
{
    out.clear();
    // Plain ASCII is the same in every code page the tables use.
    size_t i = 0;
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    if (i == size) {
        out.assign(data, size);
        return;
    }
    iconv(static_cast<iconv_t>(m_iconv), nullptr, nullptr, nullptr, nullptr);
    out.resize(size * 4 + 4);
    char *in = const_cast<char *>(data);
    size_t inLeft = size;
    char *o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(static_cast<iconv_t>(m_iconv), &in, &inLeft, &o, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // A byte the code page does not define: shown as the replacement mark.
        if (outLeft < 3)
            break;
        std::memcpy(o, "\xEF\xBF\xBD", 3); // NOLINT(bugprone-not-null-terminated-result): bytes in a buffer
        o += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    out.resize(out.size() - outLeft);
}

QString ParadoxTable::findFile(const QString &dir, const QString &fileName)
{
    const QDir folder(dir);
    QString found;
    for (const QString &entry :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.compare(fileName, Qt::CaseInsensitive) != 0)
            continue;
        // Taking either silently could read the wrong table.
        if (!found.isEmpty())
            throw ReportError(QStringLiteral("Na pasta \"%1\" há dois arquivos cujos nomes diferem só em maiúsculas e "
                                             "minúsculas: %2 e %3. Deixe apenas um.")
                                  .arg(QDir::toNativeSeparators(dir), found, entry));
        found = entry;
    }
    return found.isEmpty() ? QString() : folder.filePath(found);
}

ParadoxTable::ParadoxTable(const QString &path, const QString &charset, const QStringList &decoded)
    : m_path(path), m_file(openHostFile(path))
{
    m_fileSize = m_file->size();
    readHeader(charset);

    bool needsBlobs = false;
    for (const Field &f : std::as_const(m_fields)) {
        const bool read = decoded.isEmpty() || decoded.contains(f.name, Qt::CaseInsensitive);
        if (read && !f.known)
            fail(unknownTypeText(f));
        needsBlobs = needsBlobs || (read && isBlobType(f.type));
    }
    if (needsBlobs) {
        const QFileInfo info(path);
        m_blobPath = findFile(info.absolutePath(), info.completeBaseName() + QStringLiteral(".MB"));
        if (m_blobPath.isEmpty())
            fail(QStringLiteral("falta o arquivo de memorandos %1.MB ao lado da tabela").arg(info.completeBaseName()));
        m_blobFile = openHostFile(m_blobPath);
        m_blobSize = m_blobFile->size();
    }
}

QString ParadoxTable::unknownTypeText(const Field &f) const
{
    return QStringLiteral("campo \"%1\" de tipo desconhecido (0x%2, tamanho %3)")
        .arg(f.name)
        .arg(int(f.type), 2, 16, QLatin1Char('0'))
        .arg(f.size);
}

QStringList ParadoxTable::unknownFields() const
{
    QStringList out;
    for (const Field &f : m_fields)
        if (!f.known)
            out << unknownTypeText(f);
    return out;
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::fail(const QString &what) const
{
    throw ReportError(QStringLiteral("Tabela Paradox \"%1\": %2.").arg(QDir::toNativeSeparators(m_path), what));
}

void ParadoxTable::failBlob(const QString &what) const
{
    throw ReportError(
        QStringLiteral("Arquivo de memorandos \"%1\": %2.").arg(QDir::toNativeSeparators(m_blobPath), what));
}

void ParadoxTable::readAt(QFile &file, qint64 offset, char *data, qint64 size, bool blob) const
{
    if (!file.seek(offset) || file.read(data, size) != size) {
        const QString what = QStringLiteral("arquivo truncado ou ilegível na posição %1").arg(offset);
        if (blob)
            failBlob(what);
        fail(what);
    }
}

qint64 ParadoxTable::declaredSize(QIODevice &file)
{
    unsigned char fixed[0x0E];
    if (!file.seek(0) || file.read(reinterpret_cast<char *>(fixed), sizeof fixed) != qint64(sizeof fixed))
        return -1;
    return qint64(u16(fixed + 0x02)) + qint64(u16(fixed + 0x0C)) * fixed[0x05] * 1024;
}

void ParadoxTable::readHeader(const QString &charset)
{
    constexpr int fixedPart = 0x58;
    if (m_fileSize < fixedPart)
        fail(QStringLiteral("arquivo curto demais para uma tabela Paradox (%1 bytes)").arg(m_fileSize));
    unsigned char fixed[fixedPart];
    readAt(*m_file, 0, reinterpret_cast<char *>(fixed), fixedPart, false);

    m_recordSize = u16(fixed + 0x00);
    m_headerSize = u16(fixed + 0x02);
    const int fileType = fixed[0x04];
    const int tableSize = fixed[0x05];
    m_recordCount = u32(fixed + 0x06);
    m_fileBlocks = u16(fixed + 0x0C);
    m_firstBlock = u16(fixed + 0x0E);
    const int fieldCount = u16(fixed + 0x21);
    m_version = fixed[0x39];
    // Newer versions keep the password's mark in the extended header.
    const std::uint32_t encryption = m_version >= 5 ? 0 : u32(fixed + 0x25);

    if (fileType != 0 && fileType != 2)
        fail(QStringLiteral("não é uma tabela Paradox (tipo de arquivo %1)").arg(fileType));
    if (m_version < 3 || m_version > 12)
        fail(QStringLiteral("versão de arquivo %1 desconhecida").arg(m_version));
    if (encryption != 0)
        fail(QStringLiteral("a tabela é protegida por senha"));
    if (tableSize < 1 || tableSize > 32)
        fail(QStringLiteral("tamanho de bloco inválido no cabeçalho (%1)").arg(tableSize));
    m_blockSize = tableSize * 1024;
    if (fieldCount < 1 || fieldCount > 255)
        fail(QStringLiteral("número de campos inválido no cabeçalho (%1)").arg(fieldCount));
    if (m_recordSize < 1 || m_recordSize > m_blockSize - 6)
        fail(QStringLiteral("tamanho de registro inválido no cabeçalho (%1)").arg(m_recordSize));

    const int fieldInfo = m_version >= 5 ? 0x78 : 0x58;
    const int tableNameSize = m_version >= 12 ? 261 : 79;
    const int namesStart = fieldInfo + 2 * fieldCount + 4 + 4 * fieldCount + tableNameSize;
    if (m_headerSize < namesStart || m_headerSize > m_fileSize)
        fail(QStringLiteral("tamanho de cabeçalho %1 não cabe no arquivo de %2 bytes")
                 .arg(m_headerSize)
                 .arg(m_fileSize));
    const qint64 dataSize = qint64(m_fileBlocks) * m_blockSize;
    if (m_headerSize + dataSize > m_fileSize)
        fail(QStringLiteral("arquivo truncado: o cabeçalho indica %1 blocos de %2 bytes, mas o arquivo tem %3 bytes")
                 .arg(m_fileBlocks)
                 .arg(m_blockSize)
                 .arg(m_fileSize));
    if (farLarger(m_fileSize, m_headerSize + dataSize))
        fail(QStringLiteral("o arquivo tem %1 bytes, muito mais que os %2 que o cabeçalho indica (%3 blocos de %4 "
                            "bytes); confira o arquivo ou restaure uma cópia")
                 .arg(m_fileSize)
                 .arg(m_headerSize + dataSize)
                 .arg(m_fileBlocks)
                 .arg(m_blockSize));
    const qint64 capacity = qint64(m_fileBlocks) * ((m_blockSize - 6) / m_recordSize);
    if (m_recordCount > capacity)
        fail(QStringLiteral("o cabeçalho indica %1 registros, mais do que cabem nos %2 blocos do arquivo")
                 .arg(m_recordCount)
                 .arg(m_fileBlocks));
    if (m_recordCount > 0 && (m_firstBlock < 1 || m_firstBlock > m_fileBlocks))
        fail(QStringLiteral("primeiro bloco %1 fora do arquivo").arg(m_firstBlock));

    QByteArray header(m_headerSize, Qt::Uninitialized);
    readAt(*m_file, 0, header.data(), m_headerSize, false);
    const auto *h = reinterpret_cast<const unsigned char *>(header.constData());
    m_headerStamp = header.left(fieldInfo);

    if (m_version >= 5 && u32(h + 0x5C) != 0)
        fail(QStringLiteral("a tabela é protegida por senha"));
    const int recorded = m_version >= 5 ? u16(h + 0x6A) : 0;
    const QString pageName = !charset.isEmpty() ? charset
        : recorded > 0                          ? QStringLiteral("CP%1").arg(recorded)
                                                : QStringLiteral("CP1252");
    try {
        m_codePage = std::make_unique<CodePage>(pageName);
    } catch (const ReportError &) {
        fail(charset.isEmpty() ? QStringLiteral("a página de código %1 do cabeçalho não é conhecida").arg(recorded)
                               : QStringLiteral("página de código \"%1\" (charset=) desconhecida").arg(charset));
    }

    int offset = 0;
    int namePos = namesStart;
    std::string name;
    for (int i = 0; i < fieldCount; ++i) {
        const int type = h[fieldInfo + 2 * i];
        const int declared = h[fieldInfo + 2 * i + 1];
        const int end =
            int(std::find(header.constData() + namePos, header.constData() + m_headerSize, '\0') - header.constData());
        if (end >= m_headerSize)
            fail(QStringLiteral("nomes de campos incompletos no cabeçalho"));
        m_codePage->toUtf8(header.constData() + namePos, size_t(end - namePos), name);
        const QString fieldName = QString::fromStdString(name);
        namePos = end + 1;
        // A type or size this reader does not know still takes its declared
        // bytes: fine for a field nobody reads, when the sizes add up.
        const int size = storedSize(type, declared);
        m_fields.append({fieldName, Type(type), size ? size : declared, offset, type == Bcd ? declared : 0, size != 0});
        offset += size ? size : declared;
    }
    if (offset != m_recordSize)
        fail(QStringLiteral("os campos somam %1 bytes, mas o registro tem %2").arg(offset).arg(m_recordSize));
}

int ParadoxTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ParadoxTable::forEachRecord(const std::function<void(const char *)> &visit,
                                 const std::function<void()> &afterBlock) const
{
    std::vector<char> block(static_cast<size_t>(m_blockSize));
    std::vector<bool> seen(size_t(m_fileBlocks) + 1, false);
    std::int64_t found = 0;
    int number = m_recordCount > 0 ? m_firstBlock : 0;
    while (number != 0) {
        if (number > m_fileBlocks)
            fail(QStringLiteral("bloco %1 fora do arquivo").arg(number));
        if (seen[size_t(number)])
            fail(QStringLiteral("a cadeia de blocos volta ao bloco %1").arg(number));
        seen[size_t(number)] = true;
        readAt(*m_file, m_headerSize + qint64(number - 1) * m_blockSize, block.data(), m_blockSize, false);
        const auto *b = reinterpret_cast<const unsigned char *>(block.data());
        const int next = u16(b);
        const int lastOffset = std::int16_t(u16(b + 4));
        int count = 0;
        if (lastOffset >= 0) {
            if (lastOffset % m_recordSize != 0 || 6 + lastOffset + m_recordSize > m_blockSize)
                fail(QStringLiteral("bloco %1 com tamanho de dados inválido (%2)").arg(number).arg(lastOffset));
            count = lastOffset / m_recordSize + 1;
        }
        if (found + count > m_recordCount)
            fail(QStringLiteral("há mais registros nos blocos do que os %1 do cabeçalho").arg(m_recordCount));
        for (int r = 0; r < count; ++r)
            visit(block.data() + 6 + r * m_recordSize);
        found += count;
        if (afterBlock)
            afterBlock();
        number = next;
    }
    if (found != m_recordCount)
        fail(QStringLiteral("o cabeçalho indica %1 registros, mas os blocos têm %2").arg(m_recordCount).arg(found));
}

void ParadoxTable::value(const char *record, int index, ParadoxValue &out) const
{
    const Field &f = m_fields[index];
    const auto *p = reinterpret_cast<const unsigned char *>(record + f.offset);
    out.kind = ParadoxValue::Null;
    if (!f.known)
        fail(unknownTypeText(f));
    switch (f.type) {
    case Alpha: {
        // Blank is null: an empty Alpha is how the format stores it.
        const auto *end = static_cast<const unsigned char *>(std::memchr(p, 0, size_t(f.size)));
        const size_t length = end ? size_t(end - p) : size_t(f.size);
        if (length == 0)
            return;
        m_codePage->toUtf8(reinterpret_cast<const char *>(p), length, out.text);
        out.kind = ParadoxValue::Text;
        return;
    }
    case Short:
    case Long:
    case Autoincrement:
    case Date:
    case Time: {
        // All zero is null; each field's own width is read, never more.
        const std::uint64_t raw = bigEndian(p, f.size);
        if (raw == 0)
            return;
        const std::uint64_t signBit = 1ull << (8 * f.size - 1);
        const std::int64_t v = std::int64_t(raw) - std::int64_t(signBit);
        if (f.type == Date) {
            if (isoDate(v, out.text))
                out.kind = ParadoxValue::Text;
            return;
        }
        if (f.type == Time) {
            const QString text = timeText(v);
            if (text.isEmpty())
                return;
            out.text = text.toStdString();
            out.kind = ParadoxValue::Text;
            return;
        }
        out.integer = v;
        out.kind = ParadoxValue::Integer;
        return;
    }
    case Money:
    case Number:
    case Timestamp: {
        const std::uint64_t raw = bigEndian(p, 8);
        if (raw == 0)
            return;
        const double d = storedDouble(raw);
        if (f.type == Timestamp) {
            if (!std::isfinite(d) || d < 0 || d > 4.0e14)
                return;
            const qint64 ms = qint64(d);
            if (!isoDate(ms / 86400000, out.text))
                return;
            out.text += ' ';
            out.text += timeText(ms % 86400000).toStdString();
            out.kind = ParadoxValue::Text;
            return;
        }
        out.real = d;
        out.kind = ParadoxValue::Real;
        return;
    }
    case Logical:
        if (p[0] == 0)
            return;
        out.integer = p[0] & 0x7F ? 1 : 0;
        out.kind = ParadoxValue::Integer;
        return;
    case Bcd: {
        if (allZero(p, 17))
            return;
        // Sign in the top bit of the first byte (set for positive), then 32
        // digits, one a nibble; negative numbers have every digit inverted.
        const bool positive = p[0] & 0x80;
        double v = 0;
        for (int i = 0; i < 32; ++i) {
            int digit = (p[1 + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F;
            if (!positive)
                digit = 0x0F - digit;
            v = v * 10 + (digit > 9 ? 0 : digit);
        }
        out.real = (positive ? v : -v) / std::pow(10.0, f.decimals);
        out.kind = ParadoxValue::Real;
        return;
    }
    case Bytes:
        if (allZero(p, f.size))
            return;
        out.text.assign(reinterpret_cast<const char *>(p), size_t(f.size));
        out.kind = ParadoxValue::Bytes;
        return;
    case Memo:
    case FormattedMemo:
    case Blob:
    case Ole:
    case Graphic: readBlob(record + f.offset, f.size - 10, f.type == Memo || f.type == FormattedMemo, out); return;
    }
}

bool ParadoxTable::isBlank(const char *record, int index) const
{
    const Field &f = m_fields[index];
    const auto *p = reinterpret_cast<const unsigned char *>(record + f.offset);
    if (f.known && isBlobType(f.type))
        return u32(p + f.size - 10 + 4) == 0; // the length beside the pointer
    if (f.type == Alpha)
        return p[0] == 0;
    return allZero(p, f.size);
}

void ParadoxTable::readBlob(const char *field, int leaderSize, bool text, ParadoxValue &out) const
{
    const auto *pointer = reinterpret_cast<const unsigned char *>(field + leaderSize);
    const std::uint32_t location = u32(pointer);
    const std::uint32_t length = u32(pointer + 4);
    if (length == 0)
        return; // an empty memo is null
    // A damaged pointer may claim hundreds of megabytes: read no more than
    // the copy keeps.
    const std::uint32_t wanted = std::min<std::uint32_t>(length, BlobReadLimit);
    std::string &data = text ? m_scratch : out.text;
    if (location == 0) {
        // Short enough to live in the record alone.
        if (length > std::uint32_t(leaderSize))
            fail(QStringLiteral("memorando de %1 bytes sem posição no arquivo .MB").arg(length));
        data.assign(field, length);
    } else {
        if (!m_blobFile)
            fail(QStringLiteral("memorando sem arquivo .MB"));
        const qint64 blockStart = qint64(location & 0xFFFFFF00u);
        const int slot = int(location & 0xFF);
        if (length > std::uint64_t(m_blobSize))
            failBlob(QStringLiteral("memorando de %1 bytes maior que o arquivo").arg(length));
        qint64 dataStart;
        if (slot == 0xFF) {
            // A block of its own: type 2, its length repeated in the block header.
            unsigned char head[9];
            readAt(*m_blobFile, blockStart, reinterpret_cast<char *>(head), 9, true);
            if (head[0] != 2 || u32(head + 3) != length)
                failBlob(QStringLiteral("bloco %1 não confere com o memorando (tipo %2)").arg(blockStart).arg(head[0]));
            if (qint64(u16(head + 1)) * blobBlockSize < 9 + qint64(length))
                failBlob(QStringLiteral("memorando de %1 bytes maior que seu bloco").arg(length));
            dataStart = blockStart + 9;
        } else {
            // A block shared by small memos: type 3, with a table of 64
            // entries (offset and length in 16-byte steps, then the rest).
            if (slot >= 64)
                failBlob(QStringLiteral("posição %1 inválida no bloco %2").arg(slot).arg(blockStart));
            unsigned char head[12 + 64 * 5];
            readAt(*m_blobFile, blockStart, reinterpret_cast<char *>(head), sizeof head, true);
            const unsigned char *entry = head + 12 + 5 * slot;
            const qint64 inBlock = qint64(entry[0]) * 16;
            const qint64 stored = entry[1] == 0 ? -1 : qint64(entry[1] - 1) * 16 + entry[4];
            if (head[0] != 3 || stored != qint64(length) || inBlock + stored > blobBlockSize)
                failBlob(QStringLiteral("bloco %1 não confere com o memorando").arg(blockStart));
            dataStart = blockStart + inBlock;
        }
        if (dataStart + qint64(length) > m_blobSize)
            failBlob(QStringLiteral("memorando termina além do fim do arquivo"));
        data.resize(wanted);
        readAt(*m_blobFile, dataStart, data.data(), wanted, true);
    }
    if (text) {
        // Memos may end in NULs written by some editors.
        size_t size = data.size();
        while (size > 0 && data[size - 1] == '\0')
            --size;
        if (size == 0)
            return;
        m_codePage->toUtf8(data.data(), size, out.text);
        out.kind = ParadoxValue::Text;
    } else {
        out.kind = ParadoxValue::Bytes;
    }
}
