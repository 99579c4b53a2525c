#include "report_fold.h"

#include "display_format.h"
#include "report_error.h"
#include "report_order.h"

#include <cmath>
#include <iterator>

namespace {

const QString substitutionTax = QStringLiteral("Subst. Tributária");

// What a report line can print: 15 significant digits, so up to R$
// 9.999.999.999.999,99 and 999.999.999.999,999 units. The amounts of one
// report must also add up, in absolute value, to less than that limit, so no
// total or subtotal of any selection of lines can pass it.
constexpr double amountLimit = 1e13;
constexpr double quantityLimit = 1e12;

// Rounds each amount of each line once, as it is printed; throws
// ReportError on an amount no output can show.
void finishLines(WorkingTable &table)
{
    using W = WorkingTable;
    struct Column {
        W::Field field;
        double W::Row::*value;
        int decimals;
        double limit;
    };
    static constexpr Column columns[] = {
        {W::QUANTIDADE, &W::Row::quantidade, 3, quantityLimit}, {W::TOTAL, &W::Row::total, 2, amountLimit},
        {W::BASE_ICMS, &W::Row::baseIcms, 2, amountLimit},      {W::VALOR_ICMS, &W::Row::valorIcms, 2, amountLimit},
        {W::VALOR_PIS, &W::Row::valorPis, 2, amountLimit},      {W::VALOR_COFINS, &W::Row::valorCofins, 2, amountLimit},
    };
    double magnitude[std::size(columns)] = {};
    for (int r = 0; r < table.rowCount(); ++r) {
        W::Row &row = table.row(r);
        for (size_t c = 0; c < std::size(columns); ++c) {
            const Column &column = columns[c];
            double &value = row.*column.value;
            const auto fail = [&](const QString &why) {
                return ReportError(QStringLiteral("O valor de %1 do produto \"%2\" (%3) no mês %4 %5.")
                                       .arg(W::fieldName(column.field), row.codigo, row.descricao,
                                            row.mes.isEmpty() ? QStringLiteral("(sem data)") : row.mes.text(), why));
            };
            // Amounts that each fit may still add up past the largest double.
            if (!std::isfinite(value))
                throw fail(QStringLiteral("não é um número finito (%1): a soma passou do maior valor que o relatório "
                                          "pode guardar")
                               .arg(QString::number(value)));
            // Rounded once, here: every output prints, holds and adds this value.
            value = DisplayFormat::rounded(value, column.decimals);
            magnitude[c] += std::fabs(value);
            if (std::fabs(value) >= column.limit)
                throw fail(QStringLiteral("(%1) passa do maior valor que o relatório pode mostrar")
                               .arg(QString::number(value, 'g', 6)));
            if (column.field != W::QUANTIDADE && magnitude[c] >= column.limit)
                throw fail(QStringLiteral("leva a soma dos valores da coluna no relatório além do maior valor que "
                                          "ele pode mostrar (R$ 9.999.999.999.999,99)"));
        }
    }
}

} // namespace

ReportFold::ReportFold(WorkingTable &table, TaxLookup tributo) : m_table(table), m_tributo(std::move(tributo))
{
    m_table.clear();
}

QString ReportFold::normalisedCfop(const QString &cfop)
{
    QString text = cfop;
    text.remove(QLatin1Char('.'));
    return text.left(4);
}

QString ReportFold::reportCfop(const QString &cfop, const QString &tributo)
{
    QString result = normalisedCfop(cfop);
    if (tributo == substitutionTax) {
        if (result.startsWith(QLatin1Char('5')))
            result = QStringLiteral("5403");
        if (result.startsWith(QLatin1Char('6')))
            result = QStringLiteral("6405");
    }
    return result;
}

void ReportFold::add(const SourceRow &source)
{
    using W = WorkingTable;
    const QString cfop = reportCfop(source.cfop, m_tributo(source.codigo));
    bool appended = false;
    W::Row &row = m_table.findOrAppend(Month::of(source.date), source.codigo, cfop, appended);
    if (appended) {
        // A key's first source row gives its name, rates and NCM.
        row.descricao = W::fitted(W::DESCRICAO, source.nome);
        row.quantidade = source.quantidade;
        row.total = source.total;
        row.aliqIcms = source.aliqIcms;
        row.baseIcms = source.baseIcms;
        row.valorIcms = source.valorIcms;
        row.aliqPis = source.aliqPis;
        row.valorPis = source.valorPis;
        row.aliqCofins = source.aliqCofins;
        row.valorCofins = source.valorCofins;
        row.ncm = W::fitted(W::NCM, source.ncm);
    } else {
        row.quantidade += source.quantidade;
        row.total += source.total;
        row.baseIcms += source.baseIcms;
        row.valorIcms += source.valorIcms;
        row.valorPis += source.valorPis;
        row.valorCofins += source.valorCofins;
    }
}

void ReportFold::finish()
{
    finishLines(m_table);
    ReportOrder::sort(m_table);
}

WorkingTable fold(const std::vector<SourceRow> &rows, const TaxLookup &tributo)
{
    WorkingTable table;
    ReportFold folding(table, tributo);
    for (const SourceRow &row : rows)
        folding.add(row);
    folding.finish();
    return table;
}
