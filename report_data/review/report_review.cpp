#include "report_review.h"

#include "display_format.h"
#include "monofasico_table.h"
#include "rate_pair_table.h"
#include "report_error.h"
#include "working_table.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace ReportReview {

double addCentavos(double a, double b)
{
    // Each value taken as printed; the run keeps every column's absolute sum
    // below R$ 10^13, so the centavos are exact integers in a double.
    auto centavos = [](double value) { return std::llround(DisplayFormat::rounded(value, 2) * 100); };
    return double(centavos(a) + centavos(b)) / 100;
}

Amounts &Amounts::operator+=(const Amounts &o)
{
    total = addCentavos(total, o.total);
    baseIcms = addCentavos(baseIcms, o.baseIcms);
    valorIcms = addCentavos(valorIcms, o.valorIcms);
    valorPis = addCentavos(valorPis, o.valorPis);
    valorCofins = addCentavos(valorCofins, o.valorCofins);
    baseSemIcms = addCentavos(baseSemIcms, o.baseSemIcms);
    pisSemIcms = addCentavos(pisSemIcms, o.pisSemIcms);
    cofinsSemIcms = addCentavos(cofinsSemIcms, o.cofinsSemIcms);
    return *this;
}

namespace {

// Rates come from the host database as doubles; compare them at 4 decimals.
qint64 rateKey(double rate) { return qRound64(rate * 10000); }

struct RatePair {
    double pis, cofins;
    bool operator==(const RatePair &o) const
    {
        return rateKey(pis) == rateKey(o.pis) && rateKey(cofins) == rateKey(o.cofins);
    }
};

RatePair ratesOf(const WorkingTable &table, int row)
{
    return {table.number(row, WorkingTable::ALIQ_PIS), table.number(row, WorkingTable::ALIQ_COFINS)};
}

QString pairText(const RatePair &pair, const QLocale &locale)
{
    return DisplayFormat::generalFloat(pair.pis, locale) + QLatin1Char('/')
        + DisplayFormat::generalFloat(pair.cofins, locale);
}

// The table's pairs are named in the law's notation, whatever the locale.
QString lawPairText(const RatePairTable::Entry &entry)
{
    return pairText({entry.pis, entry.cofins}, QLocale(QLocale::Portuguese, QLocale::Brazil));
}

RatePair regimePair(const QString &regime)
{
    const RatePairTable::Entry &entry = RatePairTable::builtIn().ofRegime(regime);
    return {entry.pis, entry.cofins};
}

// "0/0, 0,65/3 (cumulativo), 1,65/7,6 (não cumulativo)".
QString resellerPairsText()
{
    QStringList pairs;
    for (const RatePairTable::Entry &entry : RatePairTable::builtIn().entries())
        if (entry.reseller)
            pairs << lawPairText(entry)
                    + (entry.regime.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(entry.regime));
    return pairs.join(QStringLiteral(", "));
}

QString money(double value, const QLocale &locale)
{
    return QStringLiteral("R$ ") + DisplayFormat::formatFloat(value, QStringLiteral("###,##0.00"), locale);
}

// CFOPs of entries start with 1, 2 or 3; of exits with 5, 6 or 7.
enum class Flow { Purchase, Sale, Unknown };
Flow flowOf(const QString &cfop)
{
    const QChar first = cfop.isEmpty() ? QChar() : cfop.at(0);
    if (first == QLatin1Char('1') || first == QLatin1Char('2') || first == QLatin1Char('3'))
        return Flow::Purchase;
    if (first == QLatin1Char('5') || first == QLatin1Char('6') || first == QLatin1Char('7'))
        return Flow::Sale;
    return Flow::Unknown;
}

Finding rowFinding(const WorkingTable &table, int row)
{
    Finding f;
    f.mes = table.row(row).mes;
    f.codigo = table.text(row, WorkingTable::CODIGO);
    f.descricao = table.text(row, WorkingTable::DESCRICAO);
    f.cfop = table.text(row, WorkingTable::CFOP);
    f.ncm = table.text(row, WorkingTable::NCM);
    f.hasRates = true;
    f.aliqPis = table.number(row, WorkingTable::ALIQ_PIS);
    f.aliqCofins = table.number(row, WorkingTable::ALIQ_COFINS);
    return f;
}

Finding productFinding(const WorkingTable &table, int row)
{
    Finding f = rowFinding(table, row);
    f.mes = {};
    f.cfop.clear();
    f.hasRates = false;
    f.aliqPis = f.aliqCofins = 0;
    return f;
}

std::optional<Finding> aliqFinding(const WorkingTable &table, int row, const QLocale &locale)
{
    const RatePair rates = ratesOf(table, row);
    // The pairs and their laws are data (aliquotas.csv).
    const RatePairTable::Entry *known = RatePairTable::builtIn().find(rates.pis, rates.cofins);
    if (known && known->reseller)
        return std::nullopt;
    Finding f = rowFinding(table, row);
    if (known)
        f.detalhe = QStringLiteral("Par de fabricante ou importador (%1, %2)").arg(known->law, known->description);
    else
        f.detalhe = QStringLiteral("Par %1 fora dos da revenda: %2").arg(pairText(rates, locale), resellerPairsText());
    return f;
}

std::optional<Finding> monoFinding(const WorkingTable &table, int row, const MonofasicoTable &monofasico,
                                   const QLocale &locale)
{
    const RatePair rates = ratesOf(table, row);
    if (rateKey(rates.pis) == 0 && rateKey(rates.cofins) == 0)
        return std::nullopt;
    const MonofasicoTable::Entry *entry = monofasico.find(table.text(row, WorkingTable::NCM), table.row(row).mes);
    if (!entry)
        return std::nullopt;
    Finding f = rowFinding(table, row);
    const QString &source = entry->law;
    const QString amounts = QStringLiteral("PIS %1, Cofins %2")
                                .arg(money(table.number(row, WorkingTable::VALOR_PIS), locale),
                                     money(table.number(row, WorkingTable::VALOR_COFINS), locale));
    switch (flowOf(f.cfop)) {
    case Flow::Sale: // the provision that zeroes the resale, then the one that names the product
        f.detalhe = QStringLiteral("Revenda deveria ter alíquota zero (%1; produto: %2); %3")
                        .arg(entry->resale, source, amounts);
        break;
    case Flow::Purchase:
        f.detalhe = QStringLiteral("Crédito não admitido (%1; SC Cosit 311/2017); %2").arg(source, amounts);
        break;
    case Flow::Unknown: f.detalhe = QStringLiteral("Monofásico com alíquotas (%1); %2").arg(source, amounts); break;
    }
    if (!entry->note.isEmpty())
        f.detalhe += QStringLiteral("; ") + entry->note;
    if (!entry->checked)
        f.detalhe += QStringLiteral("; NCM a conferir no texto da lei");
    return f;
}

// The ICMS rate a line prints against what its ICMS value and base give.
// The line keeps its first source row's rate while it adds every row's base
// and value, so rows at another rate show here. Rounding is not a finding:
// each item's ICMS is rounded to the centavo, so a line of many items may be
// a few centavos off, but stays within a tenth of a point of its rate.
std::optional<Finding> icmsFinding(const WorkingTable &table, int row, const QLocale &locale)
{
    const WorkingTable::Row &line = table.row(row);
    const qint64 expected = std::llround(line.aliqIcms * line.baseIcms); // centavos
    const qint64 printed = std::llround(line.valorIcms * 100);
    if (std::llabs(expected - printed) <= 1)
        return std::nullopt;
    if (line.baseIcms != 0 && std::fabs(100 * line.valorIcms / line.baseIcms - line.aliqIcms) <= 0.1)
        return std::nullopt;
    Finding f = rowFinding(table, row);
    const QString printedRate = DisplayFormat::formatFloat(line.aliqIcms, QStringLiteral("0.0000"), locale);
    if (line.baseIcms == 0)
        f.detalhe = QStringLiteral("Alíq. ICMS %1 com Base ICMS zero e Valor ICMS %2")
                        .arg(printedRate, money(line.valorIcms, locale));
    else
        f.detalhe = QStringLiteral("Alíq. ICMS %1 na linha; Valor ICMS / Base ICMS dá %2")
                        .arg(printedRate,
                             DisplayFormat::formatFloat(100 * line.valorIcms / line.baseIcms, QStringLiteral("0.0000"),
                                                        locale));
    return f;
}

QString ncmFault(const QString &ncm)
{
    QString digits = ncm;
    digits.remove(QLatin1Char('.'));
    digits = digits.trimmed();
    if (digits.isEmpty())
        return QStringLiteral("NCM vazio");
    static const QRegularExpression onlyDigits(QStringLiteral("^\\d+$"));
    if (!onlyDigits.match(digits).hasMatch())
        return QStringLiteral("NCM com caracteres que não são dígitos");
    if (digits.size() != 8)
        return QStringLiteral("NCM com %1 dígitos; são 8").arg(digits.size());
    return {};
}

// A detail line's amounts, as printed.
Amounts lineAmounts(const WorkingTable &table, int row)
{
    Amounts a;
    a.total = table.number(row, WorkingTable::TOTAL);
    a.baseIcms = table.number(row, WorkingTable::BASE_ICMS);
    a.valorIcms = table.number(row, WorkingTable::VALOR_ICMS);
    a.valorPis = table.number(row, WorkingTable::VALOR_PIS);
    a.valorCofins = table.number(row, WorkingTable::VALOR_COFINS);
    return a;
}

// What a summary amount can print: R$ 9.999.999.999.999,99. The other
// columns add detail lines that the run keeps below it together; PIS and
// Cofins without ICMS come from rates, which may be anything.
bool printable(double amount) { return std::isfinite(amount) && std::fabs(amount) < 1e13; }

QString monthName(const Month &mes) { return mes.isEmpty() ? QStringLiteral("(sem data)") : mes.text(); }

// The tax on the base without ICMS, rounded once where the line is made.
double semIcms(double base, double rate, const SummaryLine &line, const char *tax)
{
    const double value = DisplayFormat::rounded(base * rate / 100, 2);
    if (!printable(value))
        throw ReportError(QStringLiteral("O %1 sem ICMS do mês %2, CFOP %3, alíquota %4, passa do maior valor que o "
                                         "relatório pode mostrar.")
                              .arg(QLatin1String(tax), monthName(line.mes), line.cfop, QString::number(rate, 'g', 6)));
    return value;
}

void checkSemIcmsTotals(const SummaryLine &total)
{
    if (!printable(total.amounts.pisSemIcms) || !printable(total.amounts.cofinsSemIcms))
        throw ReportError(QStringLiteral("O total de PIS ou Cofins sem ICMS %1 passa do maior valor que o relatório "
                                         "pode mostrar.")
                              .arg(total.kind == SummaryLine::Kind::GrandTotal
                                       ? QStringLiteral("do período")
                                       : QStringLiteral("do mês ") + monthName(total.mes)));
}

bool byMonthThenCode(const Finding &a, const Finding &b)
{
    return std::tie(a.mes, a.codigo, a.cfop) < std::tie(b.mes, b.codigo, b.cfop);
}

} // namespace

GrandTotal grandTotal(const WorkingTable &table)
{
    GrandTotal t;
    for (int row = 0; row < table.rowCount(); ++row)
        t.amounts += lineAmounts(table, row);
    t.amounts.baseSemIcms = addCentavos(t.amounts.total, -t.amounts.valorIcms);
    return t;
}

std::vector<SummaryLine> summary(const WorkingTable &table)
{
    using Key = std::tuple<Month, QString, qint64, qint64>;
    std::map<Key, SummaryLine> lines;
    for (int row = 0; row < table.rowCount(); ++row) {
        const Month mes = table.row(row).mes;
        const QString cfop = table.text(row, WorkingTable::CFOP);
        const RatePair rates = ratesOf(table, row);
        const Key key{mes, cfop, rateKey(rates.pis), rateKey(rates.cofins)};
        auto [it, added] = lines.try_emplace(key);
        SummaryLine &line = it->second;
        if (added) {
            line.mes = mes;
            line.cfop = cfop;
            line.aliqPis = rates.pis;
            line.aliqCofins = rates.cofins;
        }
        line.amounts += lineAmounts(table, row);
    }

    std::vector<SummaryLine> out;
    out.reserve(lines.size() * 2 + 1);
    SummaryLine month, grand;
    month.kind = SummaryLine::Kind::MonthTotal;
    grand.kind = SummaryLine::Kind::GrandTotal;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        SummaryLine &line = it->second;
        Amounts &a = line.amounts;
        a.baseSemIcms = addCentavos(a.total, -a.valorIcms);
        a.pisSemIcms = semIcms(a.baseSemIcms, line.aliqPis, line, "PIS");
        a.cofinsSemIcms = semIcms(a.baseSemIcms, line.aliqCofins, line, "Cofins");
        month.mes = line.mes;
        month.amounts += a;
        out.push_back(line);
        const auto next = std::next(it);
        if (next == lines.end() || next->second.mes != line.mes) {
            checkSemIcmsTotals(month);
            grand.amounts += month.amounts;
            out.push_back(month);
            month.amounts = {};
        }
    }
    checkSemIcmsTotals(grand);
    out.push_back(grand);
    return out;
}

namespace {

// A rule that judges each line on its own.
template<auto judge>
class LineCheck final : public RuleCheck
{
public:
    void line(const WorkingTable &table, int row) override
    {
        if (auto f = judge(table, row, m_locale))
            m_found.push_back(std::move(*f));
    }
    std::vector<Finding> findings() override { return std::move(m_found); }

private:
    const QLocale m_locale;
    std::vector<Finding> m_found;
};

class MonoCheck final : public RuleCheck
{
public:
    explicit MonoCheck(const MonofasicoTable &monofasico) : m_monofasico(monofasico) {}
    void line(const WorkingTable &table, int row) override
    {
        const QString ncm = table.text(row, WorkingTable::NCM);
        auto known = m_mayCover.constFind(ncm);
        if (known == m_mayCover.constEnd())
            known = m_mayCover.insert(ncm, m_monofasico.mayCover(ncm));
        if (known.value())
            if (auto f = monoFinding(table, row, m_monofasico, m_locale))
                m_found.push_back(std::move(*f));
    }
    std::vector<Finding> findings() override { return std::move(m_found); }

private:
    const MonofasicoTable &m_monofasico;
    const QLocale m_locale;
    QHash<QString, bool> m_mayCover; // NCM -> some line of the table may cover it
    std::vector<Finding> m_found;
};

// Each NCM of a product judged once, on the first line that has it.
class NcmCheck final : public RuleCheck
{
public:
    void line(const WorkingTable &table, int row) override
    {
        const QString ncm = table.text(row, WorkingTable::NCM);
        QStringList &seen = m_ncms[table.text(row, WorkingTable::CODIGO)]; // nearly always one
        if (seen.contains(ncm))
            return;
        seen << ncm;
        const QString fault = ncmFault(ncm);
        if (fault.isEmpty())
            return;
        Finding f = productFinding(table, row);
        f.detalhe = fault;
        m_found.push_back(std::move(f));
    }
    std::vector<Finding> findings() override { return std::move(m_found); }

private:
    QHash<QString, QStringList> m_ncms;
    std::vector<Finding> m_found;
};

// Lines at the pairs of both regimes in one report.
class RegimeCheck final : public RuleCheck
{
public:
    void line(const WorkingTable &table, int row) override
    {
        const RatePair rates = ratesOf(table, row);
        m_cumulativoLines += rates == m_cumulativo;
        m_naoCumulativoLines += rates == m_naoCumulativo;
    }
    std::vector<Finding> findings() override
    {
        if (!m_cumulativoLines || !m_naoCumulativoLines)
            return {};
        auto lines = [this](int n) {
            return n == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(m_locale.toString(n));
        };
        const RatePairTable &pairs = RatePairTable::builtIn();
        Finding f;
        f.detalhe = QStringLiteral("Pares do regime cumulativo (%1) em %2 e do não cumulativo (%3) em %4")
                        .arg(lawPairText(pairs.ofRegime(Cumulativo)), lines(m_cumulativoLines),
                             lawPairText(pairs.ofRegime(NaoCumulativo)), lines(m_naoCumulativoLines));
        return {std::move(f)};
    }

private:
    static inline const QString Cumulativo = QStringLiteral("cumulativo");
    static inline const QString NaoCumulativo = QStringLiteral("não cumulativo");
    const RatePair m_cumulativo = regimePair(Cumulativo), m_naoCumulativo = regimePair(NaoCumulativo);
    const QLocale m_locale;
    int m_cumulativoLines = 0, m_naoCumulativoLines = 0;
};

// Products seen at more than one rate pair over the period.
class VariaCheck final : public RuleCheck
{
public:
    void line(const WorkingTable &table, int row) override
    {
        const QString codigo = table.text(row, WorkingTable::CODIGO);
        auto indexed = m_index.constFind(codigo);
        if (indexed == m_index.constEnd()) {
            indexed = m_index.insert(codigo, int(m_products.size()));
            m_products.push_back({row, {}});
        }
        Product &product = m_products[size_t(indexed.value())];
        const RatePair rates = ratesOf(table, row);
        const Month mes = table.row(row).mes;
        auto pair =
            std::find_if(product.pairs.begin(), product.pairs.end(), [&](const Pair &p) { return p.rates == rates; });
        if (pair == product.pairs.end()) {
            product.pairs.push_back({rates, mes, mes});
        } else {
            pair->first = std::min(pair->first, mes);
            pair->last = std::max(pair->last, mes);
        }
        m_table = &table;
    }
    std::vector<Finding> findings() override
    {
        std::vector<Finding> found;
        for (const Product &product : m_products) {
            if (product.pairs.size() < 2)
                continue;
            QStringList parts;
            for (const Pair &p : product.pairs) {
                const QString months =
                    p.first == p.last ? p.first.text() : p.first.text() + QStringLiteral(" a ") + p.last.text();
                parts << QStringLiteral("%1 (%2)").arg(pairText(p.rates, m_locale), months);
            }
            Finding f = productFinding(*m_table, product.firstRow);
            f.detalhe = QStringLiteral("%1 pares de alíquotas: %2")
                            .arg(product.pairs.size())
                            .arg(parts.join(QStringLiteral("; ")));
            found.push_back(std::move(f));
        }
        return found;
    }

private:
    struct Pair {
        RatePair rates;
        Month first, last;
    };
    struct Product {
        int firstRow;
        std::vector<Pair> pairs; // in the order first seen
    };
    const WorkingTable *m_table = nullptr;
    const QLocale m_locale;
    std::vector<Product> m_products;
    QHash<QString, int> m_index; // code -> m_products
};

template<typename Check>
std::unique_ptr<RuleCheck> make(const MonofasicoTable &)
{
    return std::make_unique<Check>();
}

std::unique_ptr<RuleCheck> makeMono(const MonofasicoTable &monofasico)
{
    return std::make_unique<MonoCheck>(monofasico);
}

// Built on first use: pages may ask for it while statics are set up.
const std::vector<Rule> &ruleList()
{
    static const std::vector<Rule> list{
        {QStringLiteral("ALIQ"), QStringLiteral("Par de alíquotas PIS/Cofins que a revenda não tem"),
         make<LineCheck<aliqFinding>>},
        {QStringLiteral("MONO"), QStringLiteral("Produto monofásico (pelo NCM) vendido ou comprado com alíquotas"),
         makeMono},
        {QStringLiteral("NCM"), QStringLiteral("NCM vazio, com caracteres que não são dígitos ou sem 8 dígitos"),
         make<NcmCheck>},
        {QStringLiteral("REGIME"), QStringLiteral("Pares do regime cumulativo e do não cumulativo no mesmo relatório"),
         make<RegimeCheck>},
        {QStringLiteral("VARIA"), QStringLiteral("Produto com mais de um par de alíquotas no período"),
         make<VariaCheck>},
        {QStringLiteral("ICMS"), QStringLiteral("Alíquota de ICMS que não confere com Valor ICMS / Base ICMS"),
         make<LineCheck<icmsFinding>>},
    };
    return list;
}

} // namespace

std::span<const Rule> rules() { return ruleList(); }

QString ruleCodes()
{
    QStringList codes;
    for (const Rule &rule : ruleList())
        codes << rule.code;
    const QString last = codes.takeLast();
    return codes.join(QStringLiteral(", ")) + QStringLiteral(" e ") + last;
}

std::optional<double> GrandTotal::sum(WorkingTable::Field field) const
{
    switch (field) {
    case WorkingTable::TOTAL: return amounts.total;
    case WorkingTable::BASE_ICMS: return amounts.baseIcms;
    case WorkingTable::VALOR_ICMS: return amounts.valorIcms;
    case WorkingTable::VALOR_PIS: return amounts.valorPis;
    case WorkingTable::VALOR_COFINS: return amounts.valorCofins;
    default: return std::nullopt;
    }
}

std::vector<Finding> checks(const WorkingTable &table, const MonofasicoTable &monofasico)
{
    std::vector<std::unique_ptr<RuleCheck>> running;
    for (const Rule &rule : ruleList())
        running.push_back(rule.check(monofasico));
    const int rowCount = table.rowCount();
    for (int row = 0; row < rowCount; ++row)
        for (const auto &check : running)
            check->line(table, row);
    std::vector<Finding> out;
    for (size_t r = 0; r < running.size(); ++r) {
        std::vector<Finding> found = running[r]->findings();
        std::stable_sort(found.begin(), found.end(), byMonthThenCode);
        for (Finding &f : found) {
            f.rule = ruleList()[r].code;
            out.push_back(std::move(f));
        }
    }
    return out;
}

Review review(const WorkingTable &table)
{
    return {grandTotal(table), summary(table), checks(table, MonofasicoTable::builtIn())};
}

} // namespace ReportReview
