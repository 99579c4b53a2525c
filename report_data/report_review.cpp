#include "report_review.h"

#include "display_format.h"
#include "monofasico_table.h"
#include "rate_pair_table.h"
#include "report_error.h"
#include "working_table.h"

#include <QLocale>
#include <QHash>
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

using W = WorkingTable;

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
    return {table.number(row, W::ALIQ_PIS), table.number(row, W::ALIQ_COFINS)};
}

const RatePair Cumulativo{0.65, 3};
const RatePair NaoCumulativo{1.65, 7.6};

QString pairText(const RatePair &pair, const QLocale &locale)
{
    return DisplayFormat::generalFloat(pair.pis, locale) + QLatin1Char('/')
            + DisplayFormat::generalFloat(pair.cofins, locale);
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

Finding rowFinding(const WorkingTable &table, int row, const char *rule)
{
    Finding f;
    f.rule = QString::fromLatin1(rule);
    f.mes = table.row(row).mes;
    f.codigo = table.text(row, W::CODIGO);
    f.descricao = table.text(row, W::DESCRICAO);
    f.cfop = table.text(row, W::CFOP);
    f.ncm = table.text(row, W::NCM);
    f.hasRates = true;
    f.aliqPis = table.number(row, W::ALIQ_PIS);
    f.aliqCofins = table.number(row, W::ALIQ_COFINS);
    return f;
}

Finding productFinding(const WorkingTable &table, int row, const char *rule)
{
    Finding f = rowFinding(table, row, rule);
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
    Finding f = rowFinding(table, row, "ALIQ");
    if (known)
        f.detalhe = QStringLiteral("Par de fabricante ou importador (%1, %2)").arg(known->law, known->description);
    else
        f.detalhe = QStringLiteral("Par %1 fora dos da revenda: 0/0, 0,65/3 (cumulativo), 1,65/7,6 (não cumulativo)")
                        .arg(pairText(rates, locale));
    return f;
}

std::optional<Finding> monoFinding(const WorkingTable &table, int row, const MonofasicoTable &monofasico,
                                   const QLocale &locale)
{
    const RatePair rates = ratesOf(table, row);
    if (rateKey(rates.pis) == 0 && rateKey(rates.cofins) == 0)
        return std::nullopt;
    const MonofasicoTable::Entry *entry =
        monofasico.find(table.text(row, W::NCM), table.row(row).mes);
    if (!entry)
        return std::nullopt;
    Finding f = rowFinding(table, row, "MONO");
    const QString &source = entry->law;
    const QString amounts = QStringLiteral("PIS %1, Cofins %2")
                                .arg(money(table.number(row, W::VALOR_PIS), locale),
                                     money(table.number(row, W::VALOR_COFINS), locale));
    switch (flowOf(f.cfop)) {
    case Flow::Sale:
        f.detalhe = QStringLiteral("Revenda deveria ter alíquota zero (%1); %2").arg(source, amounts);
        break;
    case Flow::Purchase:
        f.detalhe = QStringLiteral("Crédito não admitido (%1; SC Cosit 311/2017); %2")
                        .arg(source, amounts);
        break;
    case Flow::Unknown:
        f.detalhe = QStringLiteral("Monofásico com alíquotas (%1); %2").arg(source, amounts);
        break;
    }
    if (!entry->note.isEmpty())
        f.detalhe += QStringLiteral("; ") + entry->note;
    return f;
}

// The ICMS rate a line prints against what its ICMS value and base give.
// The line keeps its first source row's rate while it adds every row's base
// and value, so rows at another rate show here. Rounding is not a finding:
// each item's ICMS is rounded to the centavo, so a line of many items may be
// a few centavos off, but stays within a tenth of a point of its rate.
std::optional<Finding> icmsFinding(const WorkingTable &table, int row, const QLocale &locale)
{
    const W::Row &line = table.row(row);
    const qint64 expected = std::llround(line.aliqIcms * line.baseIcms);  // centavos
    const qint64 printed = std::llround(line.valorIcms * 100);
    if (std::llabs(expected - printed) <= 1)
        return std::nullopt;
    if (line.baseIcms != 0 && std::fabs(100 * line.valorIcms / line.baseIcms - line.aliqIcms) <= 0.1)
        return std::nullopt;
    Finding f = rowFinding(table, row, "ICMS");
    const QString printedRate = DisplayFormat::formatFloat(line.aliqIcms, QStringLiteral("0.0000"), locale);
    if (line.baseIcms == 0)
        f.detalhe = QStringLiteral("Alíq. ICMS %1 com Base ICMS zero e Valor ICMS %2")
                            .arg(printedRate, money(line.valorIcms, locale));
    else
        f.detalhe = QStringLiteral("Alíq. ICMS %1 na linha; Valor ICMS / Base ICMS dá %2")
                            .arg(printedRate, DisplayFormat::formatFloat(100 * line.valorIcms / line.baseIcms,
                                                                         QStringLiteral("0.0000"), locale));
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
    a.total = table.number(row, W::TOTAL);
    a.baseIcms = table.number(row, W::BASE_ICMS);
    a.valorIcms = table.number(row, W::VALOR_ICMS);
    a.valorPis = table.number(row, W::VALOR_PIS);
    a.valorCofins = table.number(row, W::VALOR_COFINS);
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
        const QString cfop = table.text(row, W::CFOP);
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

std::vector<Finding> checks(const WorkingTable &table, const MonofasicoTable &monofasico)
{
    const QLocale locale;
    std::vector<Finding> aliq, mono, ncm, varia, icms;
    int cumulativoLines = 0, naoCumulativoLines = 0;

    struct Pair {
        RatePair rates;
        Month first, last;
    };
    struct Product {
        int firstRow;
        QStringList ncms;          // judged already; nearly always one
        std::vector<Pair> pairs;   // in the order first seen
    };
    std::vector<Product> products;
    QHash<QString, int> productIndex;  // code -> products
    productIndex.reserve(table.rowCount());
    QHash<QString, bool> monofasicoNcm;  // NCM -> some line of the table may cover it
    const int rowCount = table.rowCount();

    for (int row = 0; row < rowCount; ++row) {
        if (auto f = aliqFinding(table, row, locale))
            aliq.push_back(std::move(*f));
        if (auto f = icmsFinding(table, row, locale))
            icms.push_back(std::move(*f));

        const QString ncmText = table.text(row, W::NCM);
        auto known = monofasicoNcm.constFind(ncmText);
        if (known == monofasicoNcm.constEnd())
            known = monofasicoNcm.insert(ncmText, monofasico.mayCover(ncmText));
        if (known.value()) {
            if (auto f = monoFinding(table, row, monofasico, locale))
                mono.push_back(std::move(*f));
        }

        const QString codigo = table.text(row, W::CODIGO);
        auto indexed = productIndex.constFind(codigo);
        if (indexed == productIndex.constEnd()) {
            indexed = productIndex.insert(codigo, int(products.size()));
            products.push_back({row, {}, {}});
        }
        Product &product = products[size_t(indexed.value())];
        if (!product.ncms.contains(ncmText)) {
            product.ncms << ncmText;
            const QString fault = ncmFault(ncmText);
            if (!fault.isEmpty()) {
                Finding f = productFinding(table, row, "NCM");
                f.detalhe = fault;
                ncm.push_back(std::move(f));
            }
        }

        const RatePair rates = ratesOf(table, row);
        cumulativoLines += rates == Cumulativo;
        naoCumulativoLines += rates == NaoCumulativo;

        const Month mes = table.row(row).mes;
        auto pair = std::find_if(product.pairs.begin(), product.pairs.end(),
                                 [&](const Pair &p) { return p.rates == rates; });
        if (pair == product.pairs.end()) {
            product.pairs.push_back({rates, mes, mes});
        } else {
            pair->first = std::min(pair->first, mes);
            pair->last = std::max(pair->last, mes);
        }
    }

    for (const Product &product : products) {
        if (product.pairs.size() < 2)
            continue;
        QStringList parts;
        for (const Pair &p : product.pairs) {
            const QString months = p.first == p.last ? p.first.text()
                                                     : p.first.text() + QStringLiteral(" a ") + p.last.text();
            parts << QStringLiteral("%1 (%2)").arg(pairText(p.rates, locale), months);
        }
        Finding f = productFinding(table, product.firstRow, "VARIA");
        f.detalhe = QStringLiteral("%1 pares de alíquotas: %2").arg(product.pairs.size()).arg(parts.join(QStringLiteral("; ")));
        varia.push_back(std::move(f));
    }

    std::stable_sort(aliq.begin(), aliq.end(), byMonthThenCode);
    std::stable_sort(mono.begin(), mono.end(), byMonthThenCode);
    std::stable_sort(ncm.begin(), ncm.end(), byMonthThenCode);
    std::stable_sort(varia.begin(), varia.end(), byMonthThenCode);
    std::stable_sort(icms.begin(), icms.end(), byMonthThenCode);

    std::vector<Finding> out;
    out.reserve(aliq.size() + mono.size() + ncm.size() + varia.size() + icms.size() + 1);
    auto append = [&out](std::vector<Finding> &part) { std::move(part.begin(), part.end(), std::back_inserter(out)); };
    append(aliq);
    append(mono);
    append(ncm);
    if (cumulativoLines && naoCumulativoLines) {
        Finding f;
        f.rule = QStringLiteral("REGIME");
        auto lines = [&locale](int n) {
            return n == 1 ? QStringLiteral("1 linha") : QStringLiteral("%1 linhas").arg(locale.toString(n));
        };
        f.detalhe = QStringLiteral("Pares do regime cumulativo (0,65/3) em %1 e do não cumulativo (1,65/7,6) em %2")
                        .arg(lines(cumulativoLines), lines(naoCumulativoLines));
        out.push_back(std::move(f));
    }
    append(varia);
    append(icms);
    return out;
}

Review review(const WorkingTable &table)
{
    return {grandTotal(table), summary(table), checks(table, MonofasicoTable::builtIn())};
}

} // namespace ReportReview
