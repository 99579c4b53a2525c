#include "report_review.h"

#include "display_format.h"
#include "monofasico_table.h"
#include "working_table.h"

#include <QLocale>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace ReportReview {

Amounts &Amounts::operator+=(const Amounts &o)
{
    total += o.total;
    baseIcms += o.baseIcms;
    valorIcms += o.valorIcms;
    valorPis += o.valorPis;
    valorCofins += o.valorCofins;
    baseSemIcms += o.baseSemIcms;
    pisSemIcms += o.pisSemIcms;
    cofinsSemIcms += o.cofinsSemIcms;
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
const RatePair ResellerPairs[] = {{0, 0}, Cumulativo, NaoCumulativo};

struct ManufacturerPair {
    RatePair rates;
    const char *law;
};
const ManufacturerPair ManufacturerPairs[] = {
    {{2.1, 9.9}, "Lei 10.147/2000 art. 1º I a, farmacêuticos"},
    {{2.2, 10.3}, "Lei 10.147/2000 art. 1º I b, perfumaria e higiene pessoal"},
    {{2, 9.6}, "Lei 10.485/2002, máquinas e veículos"},
    {{2.3, 10.8}, "Lei 10.485/2002, autopeças"},
    {{2, 9.5}, "Lei 10.485/2002, pneus e câmaras de ar"},
    {{2.32, 10.68}, "Lei 13.097/2015, bebidas frias"},
    {{1.86, 8.54}, "Lei 13.097/2015, bebidas frias"},
};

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
    f.mes = table.text(row, W::MES);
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
    f.mes.clear();
    f.cfop.clear();
    f.hasRates = false;
    f.aliqPis = f.aliqCofins = 0;
    return f;
}

std::optional<Finding> aliqFinding(const WorkingTable &table, int row, const QLocale &locale)
{
    const RatePair rates = ratesOf(table, row);
    if (std::find(std::begin(ResellerPairs), std::end(ResellerPairs), rates) != std::end(ResellerPairs))
        return std::nullopt;
    Finding f = rowFinding(table, row, "ALIQ");
    const auto manufacturer = std::find_if(std::begin(ManufacturerPairs), std::end(ManufacturerPairs),
                                           [&](const ManufacturerPair &p) { return p.rates == rates; });
    if (manufacturer != std::end(ManufacturerPairs))
        f.detalhe = QStringLiteral("Par de fabricante ou importador (%1)")
                        .arg(QString::fromUtf8(manufacturer->law));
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
        monofasico.find(table.text(row, W::NCM), MonofasicoTable::monthKey(table.text(row, W::MES)));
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

bool byMonthThenCode(const Finding &a, const Finding &b)
{
    return std::tuple(MonofasicoTable::monthKey(a.mes), a.mes, a.codigo, a.cfop)
           < std::tuple(MonofasicoTable::monthKey(b.mes), b.mes, b.codigo, b.cfop);
}

} // namespace

GrandTotal grandTotal(const WorkingTable &table)
{
    GrandTotal t;
    for (int row = 0; row < table.rowCount(); ++row) {
        t.quantidade += table.number(row, W::QUANTIDADE);
        t.amounts.total += table.number(row, W::TOTAL);
        t.amounts.baseIcms += table.number(row, W::BASE_ICMS);
        t.amounts.valorIcms += table.number(row, W::VALOR_ICMS);
        t.amounts.valorPis += table.number(row, W::VALOR_PIS);
        t.amounts.valorCofins += table.number(row, W::VALOR_COFINS);
    }
    t.amounts.baseSemIcms = t.amounts.total - t.amounts.valorIcms;
    return t;
}

std::vector<SummaryLine> summary(const WorkingTable &table)
{
    using Key = std::tuple<int, QString, QString, qint64, qint64>;
    std::map<Key, SummaryLine> lines;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString mes = table.text(row, W::MES);
        const QString cfop = table.text(row, W::CFOP);
        const RatePair rates = ratesOf(table, row);
        const Key key{MonofasicoTable::monthKey(mes), mes, cfop, rateKey(rates.pis), rateKey(rates.cofins)};
        auto [it, added] = lines.try_emplace(key);
        SummaryLine &line = it->second;
        if (added) {
            line.mes = mes;
            line.cfop = cfop;
            line.aliqPis = rates.pis;
            line.aliqCofins = rates.cofins;
        }
        line.amounts.total += table.number(row, W::TOTAL);
        line.amounts.baseIcms += table.number(row, W::BASE_ICMS);
        line.amounts.valorIcms += table.number(row, W::VALOR_ICMS);
        line.amounts.valorPis += table.number(row, W::VALOR_PIS);
        line.amounts.valorCofins += table.number(row, W::VALOR_COFINS);
    }

    std::vector<SummaryLine> out;
    out.reserve(lines.size() * 2 + 1);
    SummaryLine month, grand;
    month.kind = SummaryLine::Kind::MonthTotal;
    grand.kind = SummaryLine::Kind::GrandTotal;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        SummaryLine &line = it->second;
        Amounts &a = line.amounts;
        a.baseSemIcms = a.total - a.valorIcms;
        a.pisSemIcms = a.baseSemIcms * line.aliqPis / 100;
        a.cofinsSemIcms = a.baseSemIcms * line.aliqCofins / 100;
        month.mes = line.mes;
        month.amounts += a;
        out.push_back(line);
        const auto next = std::next(it);
        if (next == lines.end() || next->second.mes != line.mes) {
            grand.amounts += month.amounts;
            out.push_back(month);
            month.amounts = {};
        }
    }
    out.push_back(grand);
    return out;
}

std::vector<Finding> checks(const WorkingTable &table, const MonofasicoTable &monofasico)
{
    const QLocale locale;
    std::vector<Finding> aliq, mono, ncm, varia;
    int cumulativoLines = 0, naoCumulativoLines = 0;

    struct Pair {
        RatePair rates;
        QString firstMonth, lastMonth;
        int firstKey, lastKey;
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

        const QString mes = table.text(row, W::MES);
        const int key = MonofasicoTable::monthKey(mes);
        auto pair = std::find_if(product.pairs.begin(), product.pairs.end(),
                                 [&](const Pair &p) { return p.rates == rates; });
        if (pair == product.pairs.end()) {
            product.pairs.push_back({rates, mes, mes, key, key});
        } else {
            if (key < pair->firstKey)
                pair->firstKey = key, pair->firstMonth = mes;
            if (key > pair->lastKey)
                pair->lastKey = key, pair->lastMonth = mes;
        }
    }

    for (const Product &product : products) {
        if (product.pairs.size() < 2)
            continue;
        QStringList parts;
        for (const Pair &p : product.pairs) {
            const QString months = p.firstMonth == p.lastMonth ? p.firstMonth
                                                               : p.firstMonth + QStringLiteral(" a ") + p.lastMonth;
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

    std::vector<Finding> out;
    out.reserve(aliq.size() + mono.size() + ncm.size() + varia.size() + 1);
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
    return out;
}

Review review(const WorkingTable &table)
{
    return {grandTotal(table), summary(table), checks(table, MonofasicoTable::builtIn())};
}

} // namespace ReportReview
