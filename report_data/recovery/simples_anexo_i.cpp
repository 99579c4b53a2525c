#include "simples_anexo_i.h"

#include "data_table.h"
#include "report_error.h"

#include <algorithm>

namespace {

// Columns of simples_anexo1.csv, in order.
enum Column { Faixa, Ate, Aliquota, Deduzir, Pis, Cofins, Lei, Desde, Fonte, Columns };

} // namespace

SimplesAnexoI SimplesAnexoI::parse(const QByteArray &csv)
{
    SimplesAnexoI table;
    DataTable::forEachRow(csv, [&table](const QStringList &raw, qsizetype line) {
        auto fail = [&](const QString &why) {
            return ReportError(QStringLiteral("Tabela do Anexo I, linha %1: %2").arg(line).arg(why));
        };
        if (raw.size() != Columns)
            throw fail(QStringLiteral("esperadas %1 colunas, há %2.").arg(int(Columns)).arg(raw.size()));
        QStringList cells;
        for (const QString &cell : raw)
            cells << cell.trimmed();
        Bracket bracket;
        bool numberOk = false;
        bracket.number = cells[Faixa].toInt(&numberOk);
        const auto upTo = ExactDecimal::parse(cells[Ate], 2);
        const auto nominal = ExactDecimal::parse(cells[Aliquota], 6);
        const auto deduction = ExactDecimal::parse(cells[Deduzir], 2);
        const auto pis = ExactDecimal::parse(cells[Pis], 6);
        const auto cofins = ExactDecimal::parse(cells[Cofins], 6);
        if (!numberOk || !upTo || !nominal || !deduction || !pis || !cofins)
            throw fail(QStringLiteral("número inválido."));
        bracket.upTo = *upTo;
        bracket.nominal = *nominal;
        bracket.deduction = *deduction;
        bracket.pisShare = *pis;
        bracket.cofinsShare = *cofins;
        if (bracket.nominal <= 0 || bracket.nominal >= Percent6Whole || bracket.pisShare >= Percent6Whole
            || bracket.cofinsShare >= Percent6Whole)
            throw fail(QStringLiteral("percentual fora de 0 a 100."));
        bracket.law = cells[Lei];
        bracket.from = Month::fromText(cells[Desde]);
        if (bracket.law.isEmpty() || bracket.from.isEmpty())
            throw fail(QStringLiteral("lei e início da vigência (mm/aaaa) são obrigatórios."));
        if (cells[Fonte] != QStringLiteral("conferido") && cells[Fonte] != QStringLiteral("conferir"))
            throw fail(QStringLiteral("\"fonte\" deve ser conferido ou conferir, não \"%1\".").arg(cells[Fonte]));
        bracket.checked = cells[Fonte] == QStringLiteral("conferido");
        // Brackets of one wording follow each other: 1, 2, ... with rising limits.
        const Bracket *previous = table.m_brackets.empty() || table.m_brackets.back().from != bracket.from
            ? nullptr
            : &table.m_brackets.back();
        if (!previous && !table.m_brackets.empty() && bracket.from < table.m_brackets.back().from)
            throw fail(QStringLiteral("redações fora da ordem do início da vigência."));
        if (bracket.number != (previous ? previous->number + 1 : 1))
            throw fail(QStringLiteral("faixa %1 fora da sequência.").arg(bracket.number));
        if (bracket.upTo <= (previous ? previous->upTo : 0))
            throw fail(QStringLiteral("limite da faixa não é maior que o da anterior."));
        // An RBT12 of zero takes the first bracket's nominal rate, which needs no deduction there.
        if (bracket.number == 1 && bracket.deduction != 0)
            throw fail(QStringLiteral("a primeira faixa não tem valor a deduzir."));
        table.m_brackets.push_back(std::move(bracket));
    });
    if (table.m_brackets.empty())
        throw ReportError(QStringLiteral("Tabela do Anexo I vazia."));
    return table;
}

const SimplesAnexoI &SimplesAnexoI::builtIn()
{
    static const SimplesAnexoI table =
        parse(DataTable::resource(QStringLiteral(":/pavessa/simples_anexo1.csv"), QStringLiteral("tabela do Anexo I")));
    return table;
}

SimplesAnexoI::Rate SimplesAnexoI::rate(Month month, Cents rbt12) const
{
    if (rbt12 < 0)
        throw ReportError(QStringLiteral("RBT12 negativa em %1.").arg(month.text()));
    // The wording in force: the latest start not after the month.
    Month wording;
    for (const Bracket &bracket : m_brackets)
        if (!month.isEmpty() && bracket.from <= month)
            wording = bracket.from;
    if (wording.isEmpty())
        throw ReportError(QStringLiteral("O Anexo I do Simples Nacional no programa vale a partir de %1; "
                                         "não há tabela para %2.")
                              .arg(m_brackets.front().from.text(), month.text()));
    const Bracket *last = nullptr;
    for (const Bracket &bracket : m_brackets) {
        if (bracket.from != wording)
            continue;
        if (rbt12 <= bracket.upTo)
            return {bracket, rbt12};
        last = &bracket;
    }
    throw ReportError(QStringLiteral("RBT12 de R$ %1 em %2 passa do limite do Simples Nacional (R$ %3).")
                          .arg(ExactDecimal::centsText(rbt12), month.text(), ExactDecimal::centsText(last->upTo)));
}

Cents SimplesAnexoI::startRbt12(const QList<Cents> &before, Cents current)
{
    if (before.isEmpty())
        return current * 12;
    Cents sum = 0;
    for (const Cents revenue : before)
        sum += revenue;
    return ExactDecimal::quotient({sum, 12}, {before.size()});
}

Cents SimplesAnexoI::highestLimit() const
{
    return std::max_element(m_brackets.begin(), m_brackets.end(),
                            [](const Bracket &a, const Bracket &b) { return a.upTo < b.upTo; })
        ->upTo;
}

Percent6 SimplesAnexoI::highestNominal() const
{
    return std::max_element(m_brackets.begin(), m_brackets.end(),
                            [](const Bracket &a, const Bracket &b) { return a.nominal < b.nominal; })
        ->nominal;
}

SimplesAnexoI::Rate::Rate(const Bracket &bracket, Cents rbt12) : m_bracket(&bracket), m_rbt12(rbt12) {}

// effective (a fraction of one) = (RBT12 × nominal − deduction × 10^8) / (RBT12 × 10^8),
// with the nominal rate in Percent6; an RBT12 of zero gives the nominal rate.
Percent6 SimplesAnexoI::Rate::effective() const
{
    if (m_rbt12 == 0)
        return m_bracket->nominal;
    return ExactDecimal::quotient({m_rbt12 * m_bracket->nominal - m_bracket->deduction * Percent6Whole}, {m_rbt12});
}

Cents SimplesAnexoI::Rate::share(Cents revenue, Percent6 share) const
{
    if (m_rbt12 == 0)
        return ExactDecimal::quotient({revenue, m_bracket->nominal, share}, {Percent6Whole, Percent6Whole});
    return ExactDecimal::quotient({revenue, m_rbt12 * m_bracket->nominal - m_bracket->deduction * Percent6Whole, share},
                                  {m_rbt12, Percent6Whole, Percent6Whole});
}

Cents SimplesAnexoI::Rate::pis(Cents revenue) const { return share(revenue, m_bracket->pisShare); }

Cents SimplesAnexoI::Rate::cofins(Cents revenue) const { return share(revenue, m_bracket->cofinsShare); }
