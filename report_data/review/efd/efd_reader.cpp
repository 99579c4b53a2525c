#include "efd_reader.h"

#include "host_file_open.h"
#include "report_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace EfdReader {

namespace {

using namespace Efd;
using std::string_view;

constexpr quint32 regCode(const char (&text)[5])
{
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16 | quint32(quint8(text[2])) << 8
        | quint32(quint8(text[3]));
}

quint32 regCode(string_view text)
{
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16 | quint32(quint8(text[2])) << 8
        | quint32(quint8(text[3]));
}

QString latin1(string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// The longest line taken. The layout's records are a few hundred characters;
// a longer line is a binary file, one without line breaks, or not a filing,
// and is refused before it fills the memory.
constexpr size_t MaxLine = 16 * 1024;

// What no output of the report shows: R$ 10 trilhões, in centavos. A column
// of the file whose amounts add up to it in absolute value is refused, as
// the report refuses its own, so no sum of any of them can pass it.
constexpr qint64 Unprintable = 1'000'000'000'000'000;

// The amounts summed, per field: each is checked against Unprintable.
enum Column { ItemTotal, ItemPis, ItemCofins, Base, Contributed, Revenue, RevenueDetail, ColumnCount };
constexpr std::array<const char *, ColumnCount> ColumnNames{
    "VL_ITEM - VL_DESC", "VL_PIS", "VL_COFINS", "VL_BC_CONT", "VL_CONT_APUR", "VL_TOT_REC", "VL_REC"};

// Text in UTF-8 where ISO-8859-1 is due: a lead byte and its continuation,
// which Portuguese written in ISO-8859-1 never puts together.
bool looksUtf8(string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = quint8(text[i]), next = quint8(text[i + 1]);
        if (lead >= 0xC2 && lead <= 0xF4 && next >= 0x80 && next <= 0xBF)
            return true;
    }
    return false;
}

// Where a record type is counted: "C170" is block C (12) by 1000 plus 170;
// codes of other shapes have no place (-1).
constexpr int countSlot(string_view reg)
{
    const char block = reg[0];
    int slot = block >= '0' && block <= '9' ? block - '0' : block >= 'A' && block <= 'Z' ? block - 'A' + 10 : -1;
    for (size_t i = 1; i < 4 && slot >= 0; ++i)
        slot = reg[i] >= '0' && reg[i] <= '9' ? slot * 10 + (reg[i] - '0') : -1;
    return slot;
}
constexpr int CountSlots = 36 * 1000;

// A number of the file at a fixed scale: "1234,56" at 2 gives 123456. Digits
// beyond the scale are rounded half up. False when it is not a number.
bool parseFixedSlowly(string_view text, int scale, qint64 &out)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    i += negative;
    qint64 value = 0;
    int digits = 0, decimals = 0;
    bool comma = false, roundUp = false, rounded = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            if (comma)
                return false;
            comma = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (comma && decimals == scale) { // beyond the scale: only rounding
            if (!rounded)
                roundUp = c >= '5', rounded = true;
            continue;
        }
        if (++digits > 15)
            return false;
        value = value * 10 + (c - '0');
        decimals += comma;
    }
    // Up to 15 digits at the field's scale (R$ 9 trillion): sums of a whole
    // file cannot overflow.
    if (digits == 0 || digits + (scale - decimals) > 15)
        return false;
    for (; decimals < scale; ++decimals)
        value *= 10;
    value += roundUp;
    out = negative ? -value : value;
    return true;
}

// parseFixedSlowly for what the files nearly always hold: unsigned, no more
// decimals than the scale. Anything else takes the full rules above.
Q_ALWAYS_INLINE bool parseFixed(string_view text, int scale, qint64 &out)
{
    static constexpr qint64 powers[] = {1, 10, 100, 1000, 10000};
    const char *p = text.data();
    const char *const end = p + text.size();
    quint64 value = 0; // unsigned: a run of digits too long for it wraps, then goes to the full rules
    while (p != end && unsigned(*p - '0') < 10)
        value = value * 10 + quint64(*p++ - '0');
    const auto digits = p - text.data();
    int decimals = 0;
    if (p != end && *p == ',') {
        for (++p; p != end && decimals < scale && unsigned(*p - '0') < 10; ++p, ++decimals)
            value = value * 10 + quint64(*p - '0');
    }
    if (p != end || digits == 0 || digits + scale > 15 || scale > 4)
        return parseFixedSlowly(text, scale, out);
    out = qint64(value) * powers[scale - decimals];
    return true;
}

// Keys of a few dozen bytes, followed by eight zero bytes, are read eight at
// a time: fixed-size loads, no copy of a tail of variable length.
constexpr size_t KeyPadding = 8;

quint64 word(const char *at)
{
    quint64 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

quint64 hashPadded(string_view key)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ key.size();
    for (size_t i = 0; i < key.size(); i += 8) {
        h = (h ^ word(key.data() + i)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return h;
}

bool equalPadded(const char *a, const char *b, size_t size)
{
    for (size_t i = 0; i < size; i += 8)
        if (word(a + i) != word(b + i))
            return false;
    return true;
}

// The summed item of a C170's key fields as written: one hash of their bytes
// finds it, and the fields are parsed only the first time they are seen.
// Open addressing: a large file repeats a few thousand spellings millions of times.
class SpellingIndex
{
public:
    static constexpr size_t MaxKey = 160;

    // The item of `key`, which KeyPadding zero bytes follow; or -1.
    qint64 find(string_view key, quint64 hash) const
    {
        for (size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot &slot = m_slots[i];
            if (slot.item < 0)
                return -1;
            if (slot.hash == hash && slot.length == key.size()
                && equalPadded(m_keys.data() + slot.at, key.data(), key.size()))
                return slot.item;
        }
    }

    void insert(string_view key, quint64 hash, size_t item)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        place({hash, quint32(m_keys.size()), quint32(key.size()), qint64(item)});
        m_keys.append(key);
        m_keys.append(KeyPadding, '\0');
        ++m_used;
    }

private:
    struct Slot {
        quint64 hash = 0;
        quint32 at = 0, length = 0; // in m_keys
        qint64 item = -1;
    };

    void place(const Slot &slot)
    {
        size_t i = slot.hash & (m_slots.size() - 1);
        while (m_slots[i].item >= 0)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = slot;
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot &slot : old)
            if (slot.item >= 0)
                place(slot);
    }

    std::vector<Slot> m_slots = std::vector<Slot>(1024);
    std::string m_keys;
    size_t m_used = 0;
};

constexpr int MaxFields = 40;

// How a line's bars are found (scanFields).
enum class Scanner { Plain, Sse2, Avx2 };
Scanner scannerOfThisCpu();

// A fault of the file at a line, numbered within the part of the file read.
struct LineError {
    qint64 line;
    QString why;
};

class Parser
{
public:
    Parser() : m_scanner(scannerOfThisCpu()) {}

    void line(string_view text);
    // Reads the line that starts at `begin`; returns where it ends (its line
    // break, or `end`). The busy records are split on the way to the break.
    const char *consume(const char *begin, const char *end);
    // For the second part of a file cut in two: reads the file's 0000 line,
    // then numbers the part's lines from 1.
    void continueAfter(string_view header);
    // Adds the records of the part that follows, whose first line is this
    // part's line `lines() + 1`.
    void append(Parser &&next);
    qint64 lines() const { return m_line; }
    bool ended() const { return m_ended; }
    // Past 9999 and what follows it: nothing more to read.
    bool done() const { return m_done; }
    File finish();

private:
    [[noreturn]] void fail(const QString &why) const { throw LineError{m_line, why}; }
    // Splits the line into fields (the first is REG) and checks their count.
    void split(string_view text, int least, int most = 0);
    // Finds the line's bars, those of its first `wanted` fields at least.
    const char *scanFields(const char *begin, const char *end, int wanted = MaxFields);
    // Numbered as the guide does: REG is 1.
    string_view field(int number) const
    {
        Q_ASSERT(number <= m_known);
        const quint32 from = m_bars[size_t(number - 1)] + 1;
        return string_view(m_scanned + from, m_bars[size_t(number)] - from);
    }
    // Inlined: four amounts a C170, the message apart.
    Q_ALWAYS_INLINE qint64 number(int n, int scale, const char *name) const
    {
        const string_view text = field(n);
        qint64 value = 0; // optional fields are left empty
        if (!text.empty() && !parseFixed(text, scale, value))
            notANumber(n, name);
        return value;
    }
    [[noreturn]] Q_DECL_COLD_FUNCTION void notANumber(int n, const char *name) const;
    Cents amount(int n, const char *name) const { return number(n, 2, name); }
    Rate rate(int n, const char *name) const { return number(n, 4, name); }
    QDate date(int n, const char *name) const;

    void documentItem();                                                 // C170
    void consolidatedItem(Flow flow);                                    // C181/C185, C191/C195
    void contribution(std::vector<Contribution> &into, const char *reg); // M210, M610
    void zeroRevenue(std::vector<ZeroRevenue> &into, const char *reg);   // M400, M800
    void zeroRevenueDetail(std::vector<ZeroRevenue> &into, const char *reg, const char *parent);
    void afterEnd(string_view text);
    void refuseUtf8(string_view text) const;
    void countDeclared(string_view text); // 9900
    void blockClosed(string_view text);   // 0990, C990, ... 9990
    void checkCounts() const;
    int itemId(string_view code);
    Q_ALWAYS_INLINE void add(Column column, Cents value)
    {
        m_sums[column] += value < 0 ? -value : value;
        if (m_sums[column] >= Unprintable)
            tooLarge(column);
    }
    [[noreturn]] Q_DECL_COLD_FUNCTION void tooLarge(Column column) const;
    // Documents of an item consolidated in its establishment's block are not
    // summed again; then the establishments' items of one key are one.
    void settleItems();

    struct Key {
        Flow flow;
        Source source;
        int establishment; // C010 blocks seen before it
        int item;
        int cfop;
        Rate aliqPis, aliqCofins;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const noexcept
        {
            size_t h = size_t(k.item) * 0x9E3779B97F4A7C15ull;
            h ^= size_t(k.cfop) * 0xD6E8FEB86659FD93ull;
            h ^= size_t(k.aliqPis) * 0xBF58476D1CE4E5B9ull + size_t(k.aliqCofins) + size_t(k.flow) * 31
                + size_t(k.source) * 7 + size_t(k.establishment) * 0x94D049BB133111EBull;
            return h;
        }
    };
    Item &itemFor(const Key &key);
    int cfopOf(string_view text, const char *reg) const;

    File m_file;
    qint64 m_line = 0;
    bool m_continuation = false;               // a part after the cut: no 0000 of its own
    bool m_ended = false;                      // 9999 seen: a signature may follow
    bool m_done = false;                       // and what follows it looked at
    qint64 m_declaredLines = 0, m_endLine = 0; // 9999's count, and its line
    bool m_newM210 = false;                    // the 2019 layout of M210/M610
    // Where the bars of the line are: the one before REG, then the one after
    // each field. Room for a chunk's bars past MaxFields, written before they
    // are counted.
    std::array<quint32, MaxFields + 1 + 16> m_bars{};
    int m_fieldCount = 0;
    int m_known = 0; // fields whose bars m_bars holds
    const Scanner m_scanner;
    const char *m_scanned = nullptr; // the line m_bars already hold
    const char *m_end = nullptr;     // of the data consume() reads from
    bool m_tooManyFields = false;

    // Lines of each record type (countSlot), to check 9900 and the blocks'
    // closing records against.
    std::vector<qint64> m_counts = std::vector<qint64>(CountSlots);
    std::unordered_map<std::string, qint64> m_otherCounts;
    struct Declared {
        std::string reg; // "C170" of a 9900, "C" of a C990
        qint64 count;
        qint64 line;
    };
    std::vector<Declared> m_declaredRecords, m_declaredBlocks;
    std::array<qint64, ColumnCount> m_sums{};

    int m_establishment = 0;       // C010 blocks seen
    std::vector<int> m_itemBlocks; // the establishment of each of m_file.items
    Flow m_documentFlow = Flow::Sales;
    bool m_inDocument = false;
    int m_consolidatedItem = -1; // COD_ITEM of the open C180/C190
    Flow m_consolidatedFlow = Flow::Sales;
    // C181 and C185 (C191 and C195) of one item are paired by CFOP, in order.
    struct Pending {
        int cfop;
        QString cst;
        Rate aliq;
        Cents vlItem, value;
        qint64 line;
    };
    std::vector<Pending> m_pendingPis;
    int m_pendingCofinsUsed = 0;
    void flushConsolidated();
    void closeGroups();

    struct TextHash {
        using is_transparent = void;
        size_t operator()(string_view text) const noexcept { return std::hash<string_view>()(text); }
    };
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> m_itemIds;
    std::vector<QString> m_itemCodes;
    std::unordered_map<Key, size_t, KeyHash> m_index;
    SpellingIndex m_spellings;
};

// For each byte, how many bits it has and where they are (up to eight).
struct BitPositions {
    std::array<quint8, 256> count{};
    alignas(8) std::array<std::array<quint8, 8>, 256> at{};
};
constexpr BitPositions Bits = [] {
    BitPositions bits;
    for (size_t byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            if (byte & (size_t(1) << bit))
                bits.at[byte][bits.count[byte]++] = quint8(bit);
    return bits;
}();

// Fields are what lies between the bars, the first being REG; the scan stops
// at the line break. A line holds a bar every three bytes or so, so finding
// them is most of the work: sixty-four bytes at a time, with AVX2 where the
// CPU has it (asked once, at run time) and SSE2 elsewhere (every x86-64,
// Windows included). A table gives the places of each byte's bars, which are
// stored eight at once without asking how many there are: no branch, no chain
// from one bar to the next. Once `wanted` bars are known the rest are only
// counted. The last bytes before `end` are scanned from a copy padded with
// line breaks, so that nothing past `end` is read.
struct BarScan {
    const char *lineEnd;
    int count; // bars after the first, REG's closing one included
};

// Where a line's 64-byte block starts: in place, or the padded copy of the tail.
inline const char *blockAt(const char *p, const char *end, char (&pad)[64])
{
    if (end - p >= 64)
        return p;
    std::memset(pad, '\n', sizeof pad);
    std::memcpy(pad, p, size_t(end - p));
    return pad;
}

#if defined(__SSE2__)
// Eight places of one byte of a mask, `offset` further on, into `into`.
inline void storeByte(quint32 *into, unsigned byte, quint32 offset)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i places =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Bits.at[byte].data())), zero);
    const __m128i base = _mm_set1_epi32(int(offset));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(into), _mm_add_epi32(_mm_unpacklo_epi16(places, zero), base));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(into + 4), _mm_add_epi32(_mm_unpackhi_epi16(places, zero), base));
}

inline quint64 maskOf16(__m128i chunk, __m128i of)
{
    return quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, of))));
}

BarScan scanSse2(const char *begin, const char *end, quint32 *bars, int wanted)
{
    const __m128i bar = _mm_set1_epi8('|'), lineBreak = _mm_set1_epi8('\n');
    char pad[64];
    int count = 0;
    for (const char *p = begin + 1;; p += 64) {
        const char *const at = blockAt(p, end, pad);
        quint64 barMask = 0, breakMask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
            barMask |= maskOf16(chunk, bar) << (16 * i);
            breakMask |= maskOf16(chunk, lineBreak) << (16 * i);
        }
        if (breakMask)
            barMask &= (breakMask & (0 - breakMask)) - 1; // the bars before the break
        const quint32 offset = quint32(p - begin);
        int into = count + 1;
        if (count < wanted) {
            for (int byte = 0; byte < 8; ++byte) {
                const unsigned bits = unsigned(barMask >> (8 * byte)) & 0xff;
                if (into <= MaxFields)
                    storeByte(bars + into, bits, offset + quint32(8 * byte));
                into += Bits.count[bits];
            }
        } else {
            for (int byte = 0; byte < 8; ++byte)
                into += Bits.count[unsigned(barMask >> (8 * byte)) & 0xff];
        }
        count = into - 1;
        if (breakMask)
            return {p + std::countr_zero(breakMask), count};
    }
}

#if defined(__GNUC__) || defined(__clang__)
#define PAVESSA_EFD_AVX2 1
__attribute__((target("avx2,popcnt"))) BarScan scanAvx2(const char *begin, const char *end, quint32 *bars, int wanted)
{
    const __m256i bar = _mm256_set1_epi8('|'), lineBreak = _mm256_set1_epi8('\n');
    char pad[64];
    int count = 0;
    for (const char *p = begin + 1;; p += 64) {
        const char *const at = blockAt(p, end, pad);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
        quint64 barMask = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, bar))))
            | quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, bar)))) << 32;
        const quint64 breakMask = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lineBreak))))
            | quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lineBreak)))) << 32;
        if (breakMask)
            barMask &= (breakMask & (0 - breakMask)) - 1; // the bars before the break
        const int found = int(_mm_popcnt_u64(barMask));
        if (count < wanted && count + found <= MaxFields) {
            const __m256i base = _mm256_set1_epi32(int(p - begin));
            const __m256i eight = _mm256_set1_epi32(8);
            __m256i offset = base;
            int into = count + 1;
            for (int byte = 0; byte < 8; ++byte) {
                const unsigned bits = unsigned(barMask >> (8 * byte)) & 0xff;
                const __m256i places =
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(Bits.at[bits].data())));
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(bars + into), _mm256_add_epi32(places, offset));
                offset = _mm256_add_epi32(offset, eight);
                into += Bits.count[bits];
            }
        }
        count += found;
        if (breakMask)
            return {p + std::countr_zero(breakMask), count};
    }
}
#endif
#endif

// Byte by byte, where neither is there, and for a line too long for 32-bit offsets.
BarScan scanPlain(const char *begin, const char *end, quint32 *bars, int wanted)
{
    int count = 0;
    const char *p = begin + 1;
    for (; p != end && *p != '\n'; ++p)
        if (*p == '|' && ++count <= std::min(wanted, MaxFields))
            bars[count] = quint32(p - begin);
    return {p, count};
}

// The widest scan this CPU runs, asked once per file. PAVESSA_EFD_SCAN=sse2
// or =plain asks for a narrower one: to test them and to compare them.
Scanner scannerOfThisCpu()
{
    const QByteArray asked = qgetenv("PAVESSA_EFD_SCAN");
    if (asked == "plain")
        return Scanner::Plain;
#if defined(PAVESSA_EFD_AVX2)
    __builtin_cpu_init();
    if (asked != "sse2" && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return Scanner::Avx2;
#endif
#if defined(__SSE2__)
    return Scanner::Sse2;
#else
    return Scanner::Plain;
#endif
}

const char *Parser::scanFields(const char *begin, const char *end, int wanted)
{
    m_bars[0] = 0;
    // Offsets are 32-bit: a longer line is not a C170 anyone writes.
    const Scanner scanner = end - begin > 0x7fffffff ? Scanner::Plain : m_scanner;
    BarScan scan{};
    switch (scanner) {
#if defined(PAVESSA_EFD_AVX2)
    case Scanner::Avx2: scan = scanAvx2(begin, end, m_bars.data(), wanted); break;
#endif
#if defined(__SSE2__)
    case Scanner::Sse2: scan = scanSse2(begin, end, m_bars.data(), wanted); break;
#endif
    default: scan = scanPlain(begin, end, m_bars.data(), wanted); break;
    }
    m_fieldCount = std::min(scan.count, MaxFields);
    m_tooManyFields = scan.count > MaxFields;
    m_known = std::min(wanted, m_fieldCount);
    m_scanned = begin;
    return scan.lineEnd;
}

void Parser::split(string_view text, int least, int most)
{
    if (m_scanned != text.data())
        scanFields(text.data(), text.data() + text.size());
    if (m_tooManyFields)
        fail(QStringLiteral("registro %1 com campos demais.").arg(latin1(text.substr(1, 4))));
    const int count = m_fieldCount;
    if (count < least || (most && count > most)) {
        const QString reg = latin1(field(1));
        if (least == most || !most)
            fail(QStringLiteral("o registro %1 tem %2 campos; o leiaute tem %3%4.")
                     .arg(reg)
                     .arg(count)
                     .arg(most ? QString() : QStringLiteral("ao menos "))
                     .arg(least));
        fail(QStringLiteral("o registro %1 tem %2 campos; o leiaute tem de %3 a %4.")
                 .arg(reg)
                 .arg(count)
                 .arg(least)
                 .arg(most));
    }
}

const char *Parser::consume(const char *begin, const char *end)
{
    m_end = end;
    const char *lineEnd = nullptr;
    if (!m_ended && end - begin > 6 && begin[0] == '|' && begin[5] == '|') {
        switch (regCode(string_view(begin + 1, 4))) {
        case regCode("C100"): // IND_OPER; the other fields are only counted
            lineEnd = scanFields(begin, end, 2);
            break;
        case regCode("C170"): // up to VL_COFINS
            lineEnd = scanFields(begin, end, 36);
            break;
        case regCode("C181"):
        case regCode("C185"):
        case regCode("C191"):
        case regCode("C195"): lineEnd = scanFields(begin, end); break;
        default: break;
        }
    }
    if (!lineEnd) {
        const void *found = std::memchr(begin, '\n', size_t(end - begin));
        lineEnd = found ? static_cast<const char *>(found) : end;
    }
    line(string_view(begin, size_t(lineEnd - begin)));
    m_scanned = nullptr;
    return lineEnd;
}

void Parser::notANumber(int n, const char *name) const
{
    fail(QStringLiteral("o campo %1 do registro %2 não é um número: \"%3\".")
             .arg(QLatin1String(name), latin1(field(1)), latin1(field(n).substr(0, 30))));
}

QDate Parser::date(int n, const char *name) const
{
    const QDate d = QDate::fromString(latin1(field(n)), QStringLiteral("ddMMyyyy"));
    if (!d.isValid())
        fail(QStringLiteral("o campo %1 do registro %2 não é uma data DDMMAAAA: \"%3\".")
                 .arg(QLatin1String(name), latin1(field(1)), latin1(field(n).substr(0, 30))));
    return d;
}

int Parser::itemId(string_view code)
{
    auto found = m_itemIds.find(code);
    if (found != m_itemIds.end())
        return found->second;
    const int id = int(m_itemCodes.size());
    m_itemIds.emplace(std::string(code), id);
    m_itemCodes.push_back(latin1(code));
    return id;
}

int Parser::cfopOf(string_view text, const char *reg) const
{
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        fail(QStringLiteral("CFOP inválido no registro %1: \"%2\".")
                 .arg(QLatin1String(reg), latin1(text.substr(0, 20))));
    return (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
}

Item &Parser::itemFor(const Key &key)
{
    auto [it, added] = m_index.try_emplace(key, m_file.items.size());
    if (added) {
        Item item;
        item.flow = key.flow;
        item.source = key.source;
        item.codItem = m_itemCodes[size_t(key.item)];
        item.cfop = QString::number(key.cfop);
        item.aliqPis = key.aliqPis;
        item.aliqCofins = key.aliqCofins;
        item.line = m_line;
        m_file.items.push_back(std::move(item));
        m_itemBlocks.push_back(key.establishment);
    }
    return m_file.items[it->second];
}

void Parser::documentItem()
{
    if (!m_inDocument)
        fail(QStringLiteral("registro C170 fora de um documento C100."));
    // COD_ITEM, CFOP, ALIQ_PIS and ALIQ_COFINS as written, after the flow.
    // Short fields are copied sixteen bytes at once where the data goes on
    // that far; the bytes past a field are overwritten by the next one.
    std::array<char, SpellingIndex::MaxKey + 16 + KeyPadding> spelling;
    size_t length = 0;
    const bool cached = [&] {
        spelling[length++] = char('0' + int(m_documentFlow));
        for (const int n : {3, 11, 27, 33}) {
            const string_view text = field(n);
            if (length + text.size() + 1 > SpellingIndex::MaxKey)
                return false;
            spelling[length++] = '|';
            if (text.size() <= 16 && m_end - text.data() >= 16)
                std::memcpy(spelling.data() + length, text.data(), 16);
            else
                std::memcpy(spelling.data() + length, text.data(), text.size());
            length += text.size();
        }
        const quint64 zero = 0;
        std::memcpy(spelling.data() + length, &zero, KeyPadding);
        return true;
    }();
    const string_view key(spelling.data(), length);
    const quint64 hash = cached ? hashPadded(key) : 0;
    qint64 index = cached ? m_spellings.find(key, hash) : -1;
    if (index < 0) {
        const Key parsed{m_documentFlow,         Source::Documents,         m_establishment,
                         itemId(field(3)),       cfopOf(field(11), "C170"), rate(27, "ALIQ_PIS"),
                         rate(33, "ALIQ_COFINS")};
        index = qint64(&itemFor(parsed) - m_file.items.data());
        if (cached)
            m_spellings.insert(key, hash, size_t(index));
    }
    const Cents vlItem = amount(7, "VL_ITEM") - amount(8, "VL_DESC");
    const Cents vlPis = amount(30, "VL_PIS"), vlCofins = amount(36, "VL_COFINS");
    add(ItemTotal, vlItem);
    add(ItemPis, vlPis);
    add(ItemCofins, vlCofins);
    Item &item = m_file.items[size_t(index)];
    if (item.cstPis.isEmpty()) {
        item.cstPis = latin1(field(25));
        item.cstCofins = latin1(field(31));
    }
    item.vlItem += vlItem;
    item.vlPis += vlPis;
    item.vlCofins += vlCofins;
}

void Parser::flushConsolidated()
{
    // Every PIS line of the item needs its Cofins line.
    for (size_t i = size_t(m_pendingCofinsUsed); i < m_pendingPis.size(); ++i)
        fail(QStringLiteral("um registro %1 (CFOP %2) do item não tem o registro de Cofins correspondente.")
                 .arg(m_consolidatedFlow == Flow::Sales ? QStringLiteral("C181") : QStringLiteral("C191"))
                 .arg(m_pendingPis[i].cfop));
    m_pendingPis.clear();
    m_pendingCofinsUsed = 0;
}

void Parser::closeGroups()
{
    flushConsolidated();
    m_consolidatedItem = -1;
    m_inDocument = false;
}

void Parser::consolidatedItem(Flow flow)
{
    // C181: CST_PIS(2) CFOP(3) VL_ITEM(4) VL_DESC(5) VL_BC(6) ALIQ(7) ... VL_PIS(10);
    // C191 has CNPJ_CPF_PART in 2, so every field is one further on.
    const int shift = flow == Flow::Purchases ? 1 : 0;
    if (m_consolidatedItem < 0 || m_consolidatedFlow != flow)
        fail(QStringLiteral("registro %1 fora de um registro %2.")
                 .arg(latin1(field(1)), flow == Flow::Sales ? QStringLiteral("C180") : QStringLiteral("C190")));
    const bool pis = field(1)[3] == '1'; // C181 / C191
    Pending p{cfopOf(field(3 + shift),
                     pis ? (flow == Flow::Sales ? "C181" : "C191") : (flow == Flow::Sales ? "C185" : "C195")),
              latin1(field(2 + shift)),
              rate(7 + shift, pis ? "ALIQ_PIS" : "ALIQ_COFINS"),
              amount(4 + shift, "VL_ITEM") - amount(5 + shift, "VL_DESC"),
              amount(10 + shift, pis ? "VL_PIS" : "VL_COFINS"),
              m_line};
    if (pis) {
        m_pendingPis.push_back(std::move(p));
        return;
    }
    // The first PIS line of this CFOP not yet paired.
    auto match = std::find_if(m_pendingPis.begin() + m_pendingCofinsUsed, m_pendingPis.end(),
                              [&](const Pending &q) { return q.cfop == p.cfop; });
    if (match == m_pendingPis.end())
        fail(QStringLiteral("o registro %1 (CFOP %2) não tem o registro de PIS correspondente.")
                 .arg(latin1(field(1)))
                 .arg(p.cfop));
    std::iter_swap(match, m_pendingPis.begin() + m_pendingCofinsUsed);
    const Pending &q = m_pendingPis[size_t(m_pendingCofinsUsed++)];
    add(ItemTotal, q.vlItem);
    add(ItemPis, q.value);
    add(ItemCofins, p.value);
    const Key key{flow, Source::Consolidated, m_establishment, m_consolidatedItem, q.cfop, q.aliq, p.aliq};
    Item &item = itemFor(key);
    if (item.cstPis.isEmpty()) {
        item.cstPis = q.cst;
        item.cstCofins = p.cst;
        item.line = q.line;
    }
    item.vlItem += q.vlItem;
    item.vlPis += q.value;
    item.vlCofins += p.value;
}

void Parser::contribution(std::vector<Contribution> &into, const char *reg)
{
    // M210/M610 gained the adjustments of the base in 2019 (fields 5 to 7).
    const int fields = m_newM210 ? 16 : 13;
    if (m_fieldCount != fields)
        fail(QStringLiteral("o registro %1 tem %2 campos; o leiaute %3 declarado no registro 0000 tem %4.")
                 .arg(QLatin1String(reg))
                 .arg(m_fieldCount)
                 .arg(m_file.layout)
                 .arg(fields));
    const Rate aliq = rate(m_newM210 ? 8 : 5, reg[1] == '2' ? "ALIQ_PIS" : "ALIQ_COFINS");
    const Cents base = amount(4, "VL_BC_CONT");
    const Cents value = amount(m_newM210 ? 11 : 8, "VL_CONT_APUR");
    add(Base, base);
    add(Contributed, value);
    auto found = std::find_if(into.begin(), into.end(), [&](const Contribution &c) { return c.aliq == aliq; });
    if (found == into.end()) {
        into.push_back({aliq, 0, 0, m_line});
        found = into.end() - 1;
    }
    found->vlBc += base;
    found->vlContApur += value;
}

void Parser::zeroRevenue(std::vector<ZeroRevenue> &into, const char *reg)
{
    Q_UNUSED(reg);
    const Cents total = amount(3, "VL_TOT_REC");
    add(Revenue, total);
    into.push_back({latin1(field(2)), total, 0, m_line});
}

void Parser::zeroRevenueDetail(std::vector<ZeroRevenue> &into, const char *reg, const char *parent)
{
    if (into.empty())
        fail(QStringLiteral("registro %1 fora de um registro %2.").arg(QLatin1String(reg), QLatin1String(parent)));
    const Cents value = amount(3, "VL_REC");
    add(RevenueDetail, value);
    into.back().detailSum += value;
}

void Parser::tooLarge(Column column) const
{
    fail(QStringLiteral("os valores %1 do arquivo somam R$ 10 trilhões ou mais até esta linha: nenhum relatório "
                        "mostra tal soma. Arquivo alterado ou corrompido?")
             .arg(QLatin1String(ColumnNames[size_t(column)])));
}

// After 9999 comes, in a transmitted file, its digital signature: not a
// record. A record there is a second filing glued on, or a broken end.
void Parser::afterEnd(string_view text)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty())
        return;
    m_done = true;
    if (text.size() < 6 || text[0] != '|' || text[5] != '|')
        return;
    if (text.substr(1, 4) == "0000")
        fail(QStringLiteral("um segundo registro 0000 depois do 9999: o arquivo traz mais de uma escrituração. "
                            "Informe um arquivo por mês."));
    fail(QStringLiteral("registro %1 depois do registro 9999, que encerra o arquivo.").arg(latin1(text.substr(1, 4))));
}

void Parser::refuseUtf8(string_view text) const
{
    if (looksUtf8(text))
        fail(QStringLiteral("texto em UTF-8 (\"%1\"): a EFD-Contribuições é texto ISO-8859-1. Grave o arquivo de "
                            "novo em ISO-8859-1 (ANSI).")
                 .arg(QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 60)))));
}

void Parser::countDeclared(string_view text)
{
    split(text, 3, 3);
    qint64 count = 0;
    if (field(2).size() != 4 || !parseFixed(field(3), 0, count))
        fail(QStringLiteral("registro 9900 inválido: \"%1\".").arg(latin1(text.substr(0, 40))));
    m_declaredRecords.push_back({std::string(field(2)), count, m_line});
}

void Parser::blockClosed(string_view text)
{
    split(text, 2, 2);
    qint64 count = 0;
    if (!parseFixed(field(2), 0, count))
        fail(QStringLiteral("o campo de quantidade de linhas do registro %1 não é um número: \"%2\".")
                 .arg(latin1(field(1)), latin1(field(2).substr(0, 30))));
    m_declaredBlocks.push_back({std::string(text.substr(1, 1)), count, m_line});
}

// What 9900 and the blocks' closing records declare against the lines read:
// a record taken out, with only 9999 mended, shows here.
void Parser::checkCounts() const
{
    auto counted = [this](const std::string &reg) {
        const int slot = countSlot(reg);
        if (slot >= 0)
            return m_counts[size_t(slot)];
        const auto found = m_otherCounts.find(reg);
        return found == m_otherCounts.end() ? qint64(0) : found->second;
    };
    for (const Declared &d : m_declaredRecords)
        if (const qint64 read = counted(d.reg); read != d.count)
            throw LineError{d.line,
                            QStringLiteral("o registro 9900 diz %1 registros %2; o arquivo tem %3: arquivo incompleto "
                                           "ou alterado.")
                                .arg(d.count)
                                .arg(QString::fromStdString(d.reg))
                                .arg(read)};
    for (const Declared &d : m_declaredBlocks) {
        const int first = countSlot(d.reg + "000");
        qint64 read = 0;
        for (int slot = first; slot >= 0 && slot < first + 1000; ++slot)
            read += m_counts[size_t(slot)];
        if (read != d.count)
            throw LineError{d.line,
                            QStringLiteral("o registro %1 diz %2 linhas no bloco %3; o arquivo tem %4: arquivo "
                                           "incompleto ou alterado.")
                                .arg(QString::fromStdString(d.reg + "990"))
                                .arg(d.count)
                                .arg(QString::fromStdString(d.reg))
                                .arg(read)};
    }
}

void Parser::line(string_view text)
{
    ++m_line;
    if (m_ended) {
        afterEnd(text);
        return;
    }
    if (text.size() > MaxLine)
        fail(QStringLiteral("linha com mais de %1 caracteres, mais longa que qualquer registro do leiaute: arquivo "
                            "binário ou sem quebras de linha?")
                 .arg(MaxLine));
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (m_line == 1 && !m_continuation) {
        if (text.starts_with("\xEF\xBB\xBF"))
            fail(QStringLiteral("o arquivo começa com a marca de texto UTF-8 (BOM): a EFD-Contribuições é texto "
                                "ISO-8859-1, sem essa marca. Grave-o de novo em ISO-8859-1 (ANSI)."));
        if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
            fail(QStringLiteral("o arquivo é texto UTF-16: a EFD-Contribuições é texto ISO-8859-1. Grave-o de novo "
                                "em ISO-8859-1 (ANSI)."));
    }
    if (text.size() < 7 || text[0] != '|' || text[5] != '|' || text.back() != '|') {
        if (m_line == 1 && !m_continuation)
            fail(QStringLiteral("não é um arquivo da EFD-Contribuições: a primeira linha não é um registro |0000|."));
        fail(QStringLiteral("linha fora do formato |REG|campo|...|: \"%1\".").arg(latin1(text.substr(0, 40))));
    }
    const quint32 reg = regCode(text.substr(1, 4));
    // The busy records first: their slots are known.
    static constexpr int C170 = countSlot("C170"), C100 = countSlot("C100");
    if (reg == regCode("C170"))
        ++m_counts[size_t(C170)];
    else if (reg == regCode("C100"))
        ++m_counts[size_t(C100)];
    else if (const int slot = countSlot(text.substr(1, 4)); slot >= 0)
        ++m_counts[size_t(slot)];
    else
        ++m_otherCounts[std::string(text.substr(1, 4))];
    if (m_line == 1 && !m_continuation && reg != regCode("0000"))
        fail(QStringLiteral("não é um arquivo da EFD-Contribuições: a primeira linha não é o registro 0000."));

    switch (reg) {
    case regCode("0000"): {
        if (m_line != 1 || m_continuation)
            fail(QStringLiteral("segundo registro 0000 no arquivo."));
        split(text, 2, 0);
        if (field(2) == "LECD" || field(2) == "LECF")
            fail(QStringLiteral("é um arquivo da %1, não da EFD-Contribuições.")
                     .arg(field(2) == "LECD" ? QStringLiteral("ECD (escrituração contábil digital)")
                                             : QStringLiteral("ECF (escrituração contábil fiscal)")));
        // The EFD ICMS/IPI opens with COD_VER, COD_FIN, DT_INI, DT_FIN: a date
        // in field 4, where the EFD-Contribuições has IND_SIT_ESP.
        if (m_fieldCount >= 5 && field(4).size() == 8 && field(5).size() == 8)
            fail(QStringLiteral("é um arquivo da EFD ICMS/IPI (escrituração do ICMS e do IPI), não da "
                                "EFD-Contribuições: o registro 0000 traz o período nos campos 4 e 5."));
        split(text, 14, 14);
        refuseUtf8(text);
        bool ok = false;
        const int version = latin1(field(2)).toInt(&ok);
        if (!ok || field(2).size() != 3)
            fail(QStringLiteral("versão do leiaute (COD_VER) inválida: \"%1\".").arg(latin1(field(2))));
        m_file.layout = latin1(field(2));
        m_newM210 = version >= 5; // 005: periods from 01/2019
        m_file.from = date(6, "DT_INI");
        m_file.to = date(7, "DT_FIN");
        if (m_file.to < m_file.from || m_file.from.year() != m_file.to.year()
            || m_file.from.month() != m_file.to.month())
            fail(QStringLiteral("período de %1 a %2: a EFD-Contribuições é mensal.")
                     .arg(m_file.from.toString(QStringLiteral("dd/MM/yyyy")),
                          m_file.to.toString(QStringLiteral("dd/MM/yyyy"))));
        m_file.company = latin1(field(8));
        m_file.cnpj = latin1(field(9));
        return;
    }
    case regCode("0110"):
        split(text, 4);
        m_file.regime = latin1(field(2));
        return;
    case regCode("0140"):
        split(text, 4);
        refuseUtf8(text);
        m_file.establishments << latin1(field(4));
        return;
    case regCode("0200"):
        split(text, 12);
        refuseUtf8(text);
        m_file.products.insert(latin1(field(2)), {latin1(field(3)), latin1(field(8))});
        return;
    case regCode("C010"):
        closeGroups();
        split(text, 3);
        // Each establishment's items stand apart until the file is read (settleItems).
        ++m_establishment;
        m_spellings = SpellingIndex();
        if (!m_file.establishments.contains(latin1(field(2))))
            m_file.establishments << latin1(field(2));
        return;
    case regCode("C100"):
        split(text, 29, 29);
        if (field(2) != "0" && field(2) != "1")
            fail(QStringLiteral("IND_OPER do registro C100 deve ser 0 ou 1: \"%1\".").arg(latin1(field(2))));
        closeGroups();
        m_documentFlow = field(2) == "1" ? Flow::Sales : Flow::Purchases;
        m_inDocument = true;
        return;
    case regCode("C170"):
        split(text, 37, 37);
        documentItem();
        return;
    case regCode("C180"):
    case regCode("C190"):
        closeGroups();
        split(text, 8, 8);
        m_consolidatedItem = itemId(field(5));
        m_consolidatedFlow = reg == regCode("C180") ? Flow::Sales : Flow::Purchases;
        return;
    case regCode("C181"):
    case regCode("C185"):
        split(text, 11, 11);
        consolidatedItem(Flow::Sales);
        return;
    case regCode("C191"):
    case regCode("C195"):
        split(text, 12, 12);
        consolidatedItem(Flow::Purchases);
        return;
    case regCode("M210"):
        split(text, 13, MaxFields);
        contribution(m_file.pis, "M210");
        return;
    case regCode("M610"):
        split(text, 13, MaxFields);
        contribution(m_file.cofins, "M610");
        return;
    case regCode("M400"):
        split(text, 3);
        zeroRevenue(m_file.pisZero, "M400");
        return;
    case regCode("M800"):
        split(text, 3);
        zeroRevenue(m_file.cofinsZero, "M800");
        return;
    case regCode("M410"):
        split(text, 3);
        zeroRevenueDetail(m_file.pisZero, "M410", "M400");
        return;
    case regCode("M810"):
        split(text, 3);
        zeroRevenueDetail(m_file.cofinsZero, "M810", "M800");
        return;
    case regCode("9900"): countDeclared(text); return;
    case regCode("9999"): {
        split(text, 2, 2);
        qint64 count = 0;
        if (!parseFixed(field(2), 0, count))
            fail(QStringLiteral("o campo QTD_LIN do registro 9999 não é um número: \"%1\".").arg(latin1(field(2))));
        // Checked in finish(): a part after a cut does not know its first line yet.
        m_declaredLines = count;
        m_endLine = m_line;
        m_ended = true;
        return;
    }
    default:
        // Leaving block C closes its open document or consolidation; the
        // other children of C100 and C180/C190 (C110, C188, C198...) do not.
        if (text[1] != 'C' || reg == regCode("C990"))
            closeGroups();
        if (text.substr(2, 3) == "990")
            blockClosed(text);
        return;
    }
}

void Parser::continueAfter(string_view header)
{
    line(header);
    m_line = 0;
    m_continuation = true;
    std::fill(m_counts.begin(), m_counts.end(), 0); // the first part counts the 0000
    m_otherCounts.clear();
}

void Parser::append(Parser &&next)
{
    closeGroups(); // the cut falls before a document or a consolidation
    const qint64 offset = m_line;
    QHash<QString, size_t> index;
    auto keyOf = [](const Item &i, int establishment) {
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
            .arg(int(i.flow))
            .arg(int(i.source))
            .arg(establishment)
            .arg(i.codItem, i.cfop)
            .arg(i.aliqPis)
            .arg(i.aliqCofins);
    };
    for (size_t i = 0; i < m_file.items.size(); ++i)
        index.insert(keyOf(m_file.items[i], m_itemBlocks[i]), i);
    for (size_t i = 0; i < next.m_file.items.size(); ++i) {
        Item &item = next.m_file.items[i];
        // The part begins inside this part's last establishment.
        const int establishment = m_establishment + next.m_itemBlocks[i];
        item.line += offset;
        const auto found = index.constFind(keyOf(item, establishment));
        if (found == index.constEnd()) {
            index.insert(keyOf(item, establishment), m_file.items.size());
            m_file.items.push_back(std::move(item));
            m_itemBlocks.push_back(establishment);
            continue;
        }
        Item &mine = m_file.items[found.value()];
        mine.vlItem += item.vlItem;
        mine.vlPis += item.vlPis;
        mine.vlCofins += item.vlCofins;
    }
    auto moveAll = [offset](auto &into, auto &from) {
        for (auto &record : from) {
            record.line += offset;
            into.push_back(std::move(record));
        }
    };
    moveAll(m_file.pis, next.m_file.pis);
    moveAll(m_file.cofins, next.m_file.cofins);
    moveAll(m_file.pisZero, next.m_file.pisZero);
    moveAll(m_file.cofinsZero, next.m_file.cofinsZero);
    m_file.products.insert(next.m_file.products);
    for (const QString &establishment : std::as_const(next.m_file.establishments))
        if (!m_file.establishments.contains(establishment))
            m_file.establishments << establishment;
    m_establishment += next.m_establishment;
    for (size_t slot = 0; slot < m_counts.size(); ++slot)
        m_counts[slot] += next.m_counts[slot];
    for (const auto &[reg, count] : next.m_otherCounts)
        m_otherCounts[reg] += count;
    for (auto *declared : {&next.m_declaredRecords, &next.m_declaredBlocks})
        for (Declared &d : *declared)
            d.line += offset;
    auto &records = next.m_declaredRecords, &blocks = next.m_declaredBlocks;
    m_declaredRecords.insert(m_declaredRecords.end(), records.begin(), records.end());
    m_declaredBlocks.insert(m_declaredBlocks.end(), blocks.begin(), blocks.end());
    for (size_t column = 0; column < ColumnCount; ++column) {
        m_sums[column] += next.m_sums[column];
        if (m_sums[column] >= Unprintable) { // somewhere in the part that follows
            m_line = offset + next.m_line;
            tooLarge(Column(column));
        }
    }
    m_line += next.m_line;
    m_ended = next.m_ended;
    m_done = next.m_done;
    m_declaredLines = next.m_declaredLines;
    m_endLine = next.m_endLine + offset;
    m_consolidatedItem = -1;
}

File Parser::finish()
{
    if (m_line == 0)
        fail(QStringLiteral("o arquivo está vazio."));
    if (!m_ended)
        fail(QStringLiteral("o arquivo termina sem o registro 9999: está incompleto."));
    if (m_declaredLines != m_endLine)
        throw LineError{m_endLine,
                        QStringLiteral("o registro 9999 diz %1 linhas, o arquivo tem %2 até ele: arquivo "
                                       "incompleto ou alterado.")
                            .arg(m_declaredLines)
                            .arg(m_endLine)};
    checkCounts();
    m_file.lineCount = m_declaredLines;
    flushConsolidated();
    settleItems();
    return std::move(m_file);
}

void Parser::settleItems()
{
    // An item consolidated in C180/C190 is taken from there; its documents in
    // the same establishment, if any, are not summed again. Another
    // establishment's documents of it count.
    auto blockFlowAndCode = [this](size_t i) {
        const Item &item = m_file.items[i];
        return QStringLiteral("%1|%2|%3").arg(m_itemBlocks[i]).arg(int(item.flow)).arg(item.codItem);
    };
    QSet<QString> consolidated;
    for (size_t i = 0; i < m_file.items.size(); ++i)
        if (m_file.items[i].source == Source::Consolidated)
            consolidated.insert(blockFlowAndCode(i));
    const bool several = m_establishment > 1;
    if (consolidated.isEmpty() && !several)
        return;
    std::vector<Item> kept;
    kept.reserve(m_file.items.size());
    QHash<QString, size_t> byKey; // flow, code, CFOP and rates: one item across the establishments
    for (size_t i = 0; i < m_file.items.size(); ++i) {
        Item &item = m_file.items[i];
        if (item.source == Source::Documents && consolidated.contains(blockFlowAndCode(i)))
            continue;
        if (several) {
            const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                    .arg(int(item.flow))
                                    .arg(item.codItem, item.cfop)
                                    .arg(item.aliqPis)
                                    .arg(item.aliqCofins);
            const auto found = byKey.constFind(key);
            if (found != byKey.constEnd()) {
                Item &first = kept[found.value()];
                first.vlItem += item.vlItem;
                first.vlPis += item.vlPis;
                first.vlCofins += item.vlCofins;
                continue;
            }
            byKey.insert(key, kept.size());
        }
        kept.push_back(std::move(item));
    }
    m_file.items = std::move(kept);
    m_itemBlocks.clear();
}

// Hands each line of `data` to the parser, the last one even without its line break.
void lines(Parser &parser, const char *data, size_t size)
{
    const char *p = data;
    const char *const end = data + size;
    while (p != end) {
        const char *lineEnd = parser.consume(p, end);
        if (lineEnd == end || parser.done())
            break;
        p = lineEnd + 1;
    }
}

ReportError located(const QString &name, const LineError &e)
{
    if (e.line == 0) // of the whole file
        return ReportError(QStringLiteral("%1: %2").arg(name, e.why));
    return ReportError(QStringLiteral("%1, linha %2: %3").arg(name).arg(e.line).arg(e.why));
}

// Where a large file can be cut in two so that each half is read on its own:
// the start of a document or a consolidation after the first line break of
// `data`, a window of the file; npos if none.
size_t cutPoint(const char *data, size_t size)
{
    for (const char *p = data; p < data + size;) {
        const void *found = std::memchr(p, '\n', size_t(data + size - p));
        if (!found)
            return string_view::npos;
        const char *next = static_cast<const char *>(found) + 1;
        const string_view rest(next, size_t(data + size - next));
        if (rest.substr(0, 6) == "|C100|" || rest.substr(0, 6) == "|C180|" || rest.substr(0, 6) == "|C190|")
            return size_t(next - data);
        if (rest.size() > 1 && rest[0] == '|' && rest[1] != 'C' && rest[1] != '0')
            return string_view::npos; // block C is over
        p = next;
    }
    return string_view::npos;
}

// The file is read in blocks that stay in the CPU's cache, each line cut out
// in place; the file is never held whole. Mapping it instead cost more than
// the copy saves: every page is a first touch, missed by the caches and the TLB.
constexpr size_t Block = size_t(256) << 10;

// Hands the lines of `device` to the parser, `limit` bytes of it (all if negative).
void readLines(Parser &parser, QIODevice &device, qint64 limit, const QString &name, const StopRequested &stop)
{
    static_assert(MaxLine < Block);
    const qint64 known = limit >= 0 ? limit : device.isSequential() ? 0 : device.size() - device.pos();
    // A small input (a test, a fuzzer's) gets a buffer its size.
    size_t capacity = known > 0 ? std::min(Block, size_t(known) + 1) : Block;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    qint64 left = limit >= 0 ? limit : std::numeric_limits<qint64>::max();
    size_t kept = 0;
    for (;;) {
        if (stop && stop())
            throw Stopped();
        if (kept > MaxLine) {                  // no line break in sight: refused before it fills the memory
            lines(parser, buffer.get(), kept); // throws, or takes it for the signature after 9999
            return;
        }
        if (kept == capacity) { // a small buffer, for a file that grew since
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), kept);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const qint64 got = left > 0 ? device.read(buffer.get() + kept, std::min(qint64(capacity - kept), left)) : 0;
        if (got < 0)
            throw ReportError(QStringLiteral("%1: não foi possível ler: %2").arg(name, device.errorString()));
        left -= got;
        const size_t end = kept + size_t(got);
        if (got == 0) {
            lines(parser, buffer.get(), end);
            return;
        }
        size_t complete = end; // up to the last line break
        while (complete > 0 && buffer[complete - 1] != '\n')
            --complete;
        lines(parser, buffer.get(), complete);
        if (parser.done())
            return;
        std::memmove(buffer.get(), buffer.get() + complete, end - complete);
        kept = end - complete;
    }
}

// A large file is read in two parts on two threads, one of them the calling
// thread, each part from its own handle; 0 when it is not cut.
qint64 findCut(QFile &file, const QString &name, QByteArray &header)
{
    constexpr qint64 Large = qint64(16) << 20, Window = qint64(1) << 20;
    const qint64 size = file.size();
    if (size < Large || QThread::idealThreadCount() < 2)
        return 0;
    header = file.peek(Window);
    const qsizetype firstBreak = header.indexOf('\n');
    if (firstBreak < 0 || !file.seek(size / 2))
        return 0;
    header.truncate(firstBreak);
    const QByteArray window = file.read(Window);
    const size_t at = cutPoint(window.constData(), size_t(window.size()));
    if (!file.seek(0))
        throw ReportError(QStringLiteral("%1: não foi possível ler: %2").arg(name, file.errorString()));
    return at == string_view::npos ? 0 : size / 2 + qint64(at);
}

// The file as the user named it: two efd.txt of two folders are told apart.
// A byte of a name the system could not decode is shown as "?".
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path).replace(QChar::ReplacementCharacter, QLatin1Char('?'));
}

// Only a regular file, opened without waiting on whatever else has its name.
// The reasons in Portuguese: the system's are in English.
std::unique_ptr<QFile> openEfd(const QString &path)
{
    const auto failure = [&path](const QString &why) {
        return ReportError(
            QStringLiteral("%1: não foi possível abrir o arquivo da EFD-Contribuições: %2").arg(shown(path), why));
    };
    const QFileInfo info(path);
    if (!path.isEmpty() && !info.exists() && path.contains(QChar::ReplacementCharacter))
        throw failure(QStringLiteral("o nome do arquivo não está em UTF-8 (ISO-8859-1?) e não pode ser aberto por "
                                     "ele; renomeie o arquivo."));
    if (path.isEmpty() || !info.exists())
        throw failure(QStringLiteral("arquivo não encontrado."));
    if (info.isDir())
        throw failure(QStringLiteral("é uma pasta, não um arquivo."));
    if (!info.isFile())
        throw failure(QStringLiteral("não é um arquivo comum (é um dispositivo, uma FIFO...)."));
    try {
        return openHostFile(path);
    } catch (const ReportError &) {
        if (!QFileInfo(path).isReadable())
            throw failure(QStringLiteral("sem permissão de leitura."));
        throw failure(QStringLiteral("não é um arquivo comum, ou não pôde ser lido."));
    }
}

File readFile(QFile &file, const QString &path, const StopRequested &stop)
{
    const QString name = shown(path);
    QByteArray header;
    const qint64 cut = findCut(file, name, header);
    if (cut == 0) {
        Parser parser;
        try {
            readLines(parser, file, -1, name, stop);
            return parser.finish();
        } catch (const LineError &e) {
            throw located(name, e);
        }
    }
    Parser first, second;
    std::exception_ptr secondError;
    std::thread worker([&] {
        try {
            const std::unique_ptr<QFile> part = openEfd(path);
            if (!part->seek(cut))
                throw ReportError(QStringLiteral("%1: não foi possível ler: %2").arg(name, part->errorString()));
            second.continueAfter(string_view(header.constData(), size_t(header.size())));
            readLines(second, *part, -1, name, stop);
        } catch (...) {
            secondError = std::current_exception();
        }
    });
    std::exception_ptr firstError;
    try {
        readLines(first, file, cut, name, stop);
    } catch (...) {
        firstError = std::current_exception();
    }
    worker.join();
    try {
        if (firstError)
            std::rethrow_exception(firstError);
        try {
            if (secondError)
                std::rethrow_exception(secondError);
        } catch (const LineError &e) {
            throw LineError{e.line + first.lines(), e.why};
        }
        first.append(std::move(second));
        return first.finish();
    } catch (const LineError &e) {
        throw located(name, e);
    }
}

} // namespace

File read(QIODevice &device, const QString &name, const StopRequested &stop)
{
    Parser parser;
    try {
        readLines(parser, device, -1, name, stop);
        return parser.finish();
    } catch (const LineError &e) {
        throw located(name, e);
    }
}

File read(const QString &path, const StopRequested &stop)
{
    const std::unique_ptr<QFile> file = openEfd(path);
    File result = readFile(*file, path, stop);
    result.path = path;
    return result;
}

std::vector<File> readAll(const QStringList &paths, const StopRequested &stop)
{
    std::vector<File> files;
    for (const QString &path : paths)
        files.push_back(read(path, stop));
    std::stable_sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.from < b.from; });
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].from == files[i - 1].from)
            throw ReportError(QStringLiteral("Dois arquivos da EFD para %1: %2 e %3. Informe um arquivo por mês "
                                             "(o original ou a retificadora).")
                                  .arg(files[i].monthText(), shown(files[i - 1].path), shown(files[i].path)));
    return files;
}

} // namespace EfdReader
