#include "efd_reader.h"

#include "report_error.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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

QString latin1(string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A number of the file at a fixed scale: "1234,56" at 2 gives 123456. Digits
// beyond the scale are rounded half up. False when it is not a number.
bool parseFixed(string_view text, int scale, qint64 &out)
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
        if (comma && decimals == scale) {  // beyond the scale: only rounding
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

constexpr int MaxFields = 40;

class Parser
{
public:
    explicit Parser(QString name) : m_name(std::move(name)) { m_file.path = m_name; }

    void line(string_view text);
    File finish();

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw ReportError(QStringLiteral("%1, linha %2: %3").arg(m_name).arg(m_line).arg(why));
    }
    // Splits the line into fields (the first is REG) and checks their count.
    void split(string_view text, int least, int most = 0);
    string_view field(int number) const { return m_fields[size_t(number - 1)]; }  // numbered as the guide does
    qint64 number(int number, int scale, const char *name) const;
    Cents amount(int n, const char *name) const { return number(n, 2, name); }
    Rate rate(int n, const char *name) const { return number(n, 4, name); }
    QDate date(int n, const char *name) const;

    void documentItem();  // C170
    void consolidatedItem(Flow flow);  // C181/C185, C191/C195
    void contribution(std::vector<Contribution> &into, const char *reg);  // M210, M610
    void zeroRevenue(std::vector<ZeroRevenue> &into, const char *reg);    // M400, M800
    void zeroRevenueDetail(std::vector<ZeroRevenue> &into, const char *reg, const char *parent);
    int itemId(string_view code);

    struct Key {
        Flow flow;
        Source source;
        int item;
        string_view cfop;  // points into m_cfops
        Rate aliqPis, aliqCofins;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const noexcept
        {
            size_t h = size_t(k.item) * 0x9E3779B97F4A7C15ull;
            h ^= std::hash<string_view>()(k.cfop) + (h << 6) + (h >> 2);
            h ^= size_t(k.aliqPis) * 0xBF58476D1CE4E5B9ull + size_t(k.aliqCofins) + size_t(k.flow) * 31
                 + size_t(k.source) * 7;
            return h;
        }
    };
    Item &itemFor(const Key &key);
    string_view cfopOf(string_view text);

    QString m_name;
    File m_file;
    qint64 m_line = 0;
    bool m_ended = false;        // 9999 seen: a signature may follow
    bool m_newM210 = false;      // the 2019 layout of M210/M610
    std::array<string_view, MaxFields> m_fields{};
    int m_fieldCount = 0;

    Flow m_documentFlow = Flow::Sales;
    bool m_inDocument = false;
    int m_consolidatedItem = -1;         // COD_ITEM of the open C180/C190
    Flow m_consolidatedFlow = Flow::Sales;
    // C181 and C185 (C191 and C195) of one item are paired by CFOP, in order.
    struct Pending { string_view cfop; QString cst; Rate aliq; Cents vlItem, value; qint64 line; };
    std::vector<Pending> m_pendingPis;
    int m_pendingCofinsUsed = 0;
    void flushConsolidated();
    void closeGroups();

    std::unordered_map<std::string, int> m_itemIds;
    std::vector<QString> m_itemCodes;
    std::unordered_map<std::string, std::string> m_cfopStore;  // stable storage for CFOP views
    std::unordered_map<Key, size_t, KeyHash> m_index;
};

void Parser::split(string_view text, int least, int most)
{
    // text is "|REG|f2|...|fn|"; fields are what lies between the bars.
    int count = 0;
    size_t start = 1;
    while (start < text.size()) {
        const size_t bar = text.find('|', start);
        if (bar == string_view::npos)
            break;
        if (count == MaxFields)
            fail(QStringLiteral("registro %1 com campos demais.").arg(latin1(text.substr(1, 4))));
        m_fields[size_t(count++)] = text.substr(start, bar - start);
        start = bar + 1;
    }
    m_fieldCount = count;
    if (count < least || (most && count > most)) {
        const QString reg = latin1(field(1));
        if (least == most || !most)
            fail(QStringLiteral("o registro %1 tem %2 campos; o leiaute tem %3%4.")
                     .arg(reg).arg(count).arg(most ? QString() : QStringLiteral("ao menos ")).arg(least));
        fail(QStringLiteral("o registro %1 tem %2 campos; o leiaute tem de %3 a %4.").arg(reg).arg(count).arg(least).arg(most));
    }
}

qint64 Parser::number(int n, int scale, const char *name) const
{
    const string_view text = field(n);
    if (text.empty())
        return 0;  // optional fields are left empty
    qint64 value = 0;
    if (!parseFixed(text, scale, value))
        fail(QStringLiteral("o campo %1 do registro %2 não é um número: \"%3\".")
                 .arg(QLatin1String(name), latin1(field(1)), latin1(text.substr(0, 30))));
    return value;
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
    auto found = m_itemIds.find(std::string(code));
    if (found != m_itemIds.end())
        return found->second;
    const int id = int(m_itemCodes.size());
    m_itemIds.emplace(std::string(code), id);
    m_itemCodes.push_back(latin1(code));
    return id;
}

string_view Parser::cfopOf(string_view text)
{
    auto found = m_cfopStore.find(std::string(text));
    if (found == m_cfopStore.end())
        found = m_cfopStore.emplace(std::string(text), std::string(text)).first;
    return found->second;
}

Item &Parser::itemFor(const Key &key)
{
    auto [it, added] = m_index.try_emplace(key, m_file.items.size());
    if (added) {
        Item item;
        item.flow = key.flow;
        item.source = key.source;
        item.codItem = m_itemCodes[size_t(key.item)];
        item.cfop = latin1(key.cfop);
        item.aliqPis = key.aliqPis;
        item.aliqCofins = key.aliqCofins;
        item.line = m_line;
        m_file.items.push_back(std::move(item));
    }
    return m_file.items[it->second];
}

void Parser::documentItem()
{
    if (!m_inDocument)
        fail(QStringLiteral("registro C170 fora de um documento C100."));
    if (field(11).size() != 4)
        fail(QStringLiteral("CFOP inválido no registro C170: \"%1\".").arg(latin1(field(11))));
    const Key key{m_documentFlow, Source::Documents, itemId(field(3)), cfopOf(field(11)),
                  rate(27, "ALIQ_PIS"), rate(33, "ALIQ_COFINS")};
    const Cents vlItem = amount(7, "VL_ITEM") - amount(8, "VL_DESC");
    const Cents vlPis = amount(30, "VL_PIS"), vlCofins = amount(36, "VL_COFINS");
    Item &item = itemFor(key);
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
        fail(QStringLiteral("o registro %1 da linha %2 não tem o registro de Cofins correspondente (mesmo CFOP).")
                 .arg(m_consolidatedFlow == Flow::Sales ? QStringLiteral("C181") : QStringLiteral("C191"))
                 .arg(m_pendingPis[i].line));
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
    const bool pis = field(1)[3] == '1';  // C181 / C191
    if (field(3 + shift).size() != 4)
        fail(QStringLiteral("CFOP inválido no registro %1: \"%2\".").arg(latin1(field(1)), latin1(field(3 + shift))));
    Pending p{cfopOf(field(3 + shift)), latin1(field(2 + shift)), rate(7 + shift, pis ? "ALIQ_PIS" : "ALIQ_COFINS"),
              amount(4 + shift, "VL_ITEM") - amount(5 + shift, "VL_DESC"),
              amount(10 + shift, pis ? "VL_PIS" : "VL_COFINS"), m_line};
    if (pis) {
        m_pendingPis.push_back(std::move(p));
        return;
    }
    // The first PIS line of this CFOP not yet paired.
    auto match = std::find_if(m_pendingPis.begin() + m_pendingCofinsUsed, m_pendingPis.end(),
                              [&](const Pending &q) { return q.cfop == p.cfop; });
    if (match == m_pendingPis.end())
        fail(QStringLiteral("o registro %1 (CFOP %2) não tem o registro de PIS correspondente.")
                 .arg(latin1(field(1)), latin1(p.cfop)));
    std::iter_swap(match, m_pendingPis.begin() + m_pendingCofinsUsed);
    const Pending &q = m_pendingPis[size_t(m_pendingCofinsUsed++)];
    const Key key{flow, Source::Consolidated, m_consolidatedItem, q.cfop, q.aliq, p.aliq};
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
                 .arg(QLatin1String(reg)).arg(m_fieldCount).arg(m_file.layout).arg(fields));
    const Rate aliq = rate(m_newM210 ? 8 : 5, reg[1] == '2' ? "ALIQ_PIS" : "ALIQ_COFINS");
    const Cents base = amount(4, "VL_BC_CONT");
    const Cents value = amount(m_newM210 ? 11 : 8, "VL_CONT_APUR");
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
    into.push_back({latin1(field(2)), amount(3, "VL_TOT_REC"), 0, m_line});
}

void Parser::zeroRevenueDetail(std::vector<ZeroRevenue> &into, const char *reg, const char *parent)
{
    if (into.empty())
        fail(QStringLiteral("registro %1 fora de um registro %2.").arg(QLatin1String(reg), QLatin1String(parent)));
    into.back().detailSum += amount(3, "VL_REC");
}

void Parser::line(string_view text)
{
    ++m_line;
    if (m_ended)
        return;  // the digital signature of a transmitted file follows 9999
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.size() < 7 || text[0] != '|' || text[5] != '|' || text.back() != '|') {
        if (m_line == 1)
            fail(QStringLiteral("não é um arquivo da EFD-Contribuições: a primeira linha não é um registro |0000|."));
        fail(QStringLiteral("linha fora do formato |REG|campo|...|: \"%1\".").arg(latin1(text.substr(0, 40))));
    }
    const quint32 reg = regCode(text.substr(1, 4));
    if (m_line == 1 && reg != regCode("0000"))
        fail(QStringLiteral("não é um arquivo da EFD-Contribuições: a primeira linha não é o registro 0000."));

    switch (reg) {
    case regCode("0000"): {
        if (m_line != 1)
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
        bool ok = false;
        const int version = latin1(field(2)).toInt(&ok);
        if (!ok || field(2).size() != 3)
            fail(QStringLiteral("versão do leiaute (COD_VER) inválida: \"%1\".").arg(latin1(field(2))));
        m_file.layout = latin1(field(2));
        m_newM210 = version >= 5;  // 005: periods from 01/2019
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
        m_file.establishments << latin1(field(4));
        return;
    case regCode("0200"):
        split(text, 12);
        m_file.products.insert(latin1(field(2)), {latin1(field(3)), latin1(field(8))});
        return;
    case regCode("C010"):
        closeGroups();
        split(text, 3);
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
    case regCode("9999"): {
        split(text, 2, 2);
        qint64 count = 0;
        if (!parseFixed(field(2), 0, count))
            fail(QStringLiteral("o campo QTD_LIN do registro 9999 não é um número: \"%1\".").arg(latin1(field(2))));
        if (count != m_line)
            fail(QStringLiteral("o registro 9999 diz %1 linhas, o arquivo tem %2 até ele: arquivo incompleto ou "
                                "alterado.").arg(count).arg(m_line));
        m_file.lineCount = count;
        m_ended = true;
        return;
    }
    default:
        // Leaving block C closes its open document or consolidation; the
        // other children of C100 and C180/C190 (C110, C188, C198...) do not.
        if (text[1] != 'C' || reg == regCode("C990"))
            closeGroups();
        return;
    }
}

File Parser::finish()
{
    if (!m_ended)
        fail(QStringLiteral("o arquivo termina sem o registro 9999: está incompleto."));
    flushConsolidated();
    // An item consolidated in C180/C190 is taken from there; its documents, if
    // any, are not summed again.
    auto flowAndCode = [](const Item &item) { return QString::number(int(item.flow)) + item.codItem; };
    QSet<QString> consolidated;
    for (const Item &item : m_file.items)
        if (item.source == Source::Consolidated)
            consolidated.insert(flowAndCode(item));
    if (!consolidated.isEmpty())
        m_file.items.erase(std::remove_if(m_file.items.begin(), m_file.items.end(),
                                          [&](const Item &item) {
                                              return item.source == Source::Documents
                                                     && consolidated.contains(flowAndCode(item));
                                          }),
                           m_file.items.end());
    return std::move(m_file);
}

} // namespace

File read(QIODevice &device, const QString &name)
{
    Parser parser(name);
    // Large blocks, lines cut out in place: the file is read once, at the
    // speed of the disk, and never held whole.
    constexpr qint64 Block = 4 << 20;
    std::string buffer;
    buffer.resize(size_t(Block) + 1);
    size_t kept = 0;
    for (;;) {
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2);  // a line longer than a block
        const qint64 got = device.read(buffer.data() + kept, qint64(buffer.size() - kept));
        if (got < 0)
            throw ReportError(QStringLiteral("%1: não foi possível ler: %2").arg(name, device.errorString()));
        const size_t end = kept + size_t(got);
        size_t start = 0;
        const char *data = buffer.data();
        while (const void *found = std::memchr(data + start, '\n', end - start)) {
            const size_t newline = size_t(static_cast<const char *>(found) - data);
            parser.line(string_view(data + start, newline - start));
            start = newline + 1;
        }
        if (got == 0) {
            if (start < end)
                parser.line(string_view(data + start, end - start));
            break;
        }
        std::memmove(buffer.data(), data + start, end - start);
        kept = end - start;
    }
    return parser.finish();
}

File read(const QString &path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("%1: não foi possível abrir o arquivo da EFD: %2").arg(path, file.errorString()));
    File result = read(file, name);
    result.path = path;
    return result;
}

std::vector<File> readAll(const QStringList &paths)
{
    std::vector<File> files;
    for (const QString &path : paths)
        files.push_back(read(path));
    std::stable_sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.from < b.from; });
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].from == files[i - 1].from)
            throw ReportError(QStringLiteral("Dois arquivos da EFD para %1: %2 e %3. Informe um arquivo por mês "
                                             "(o original ou a retificadora).")
                                  .arg(files[i].monthText(), QFileInfo(files[i - 1].path).fileName(),
                                       QFileInfo(files[i].path).fileName()));
    return files;
}

} // namespace EfdReader
