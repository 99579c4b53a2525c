#include "review_layout.h"

#include "display_format.h"

#include <array>

namespace ReviewLayout {

namespace {

using Align = ReportTemplate::HAlign;
using Width = ReportTemplate::WidthBehaviour;

// Amount columns 109.5 px apart up to the band's right edge, as wide as
// "999.999.999,99" in the detail font.
const std::array<Column, 12> summary{{
    {"Mês", 9, 45, Align::Left, Width::GrowRight},
    {"CFOP", 58, 40, Align::Left, Width::Clip},
    {"Alíq. PIS", 100, 50, Align::Right, Width::GrowLeft},
    {"Alíq. Cofins", 152, 64, Align::Right, Width::GrowLeft},
    {"Total R$", 229, 90, Align::Right, Width::GrowLeft},
    {"Base ICMS", 339, 90, Align::Right, Width::GrowLeft},
    {"Valor ICMS", 448, 90, Align::Right, Width::GrowLeft},
    {"Valor PIS", 558, 90, Align::Right, Width::GrowLeft},
    {"Valor Cofins", 667, 90, Align::Right, Width::GrowLeft},
    {"Base sem ICMS", 777, 90, Align::Right, Width::GrowLeft},
    {"PIS sem ICMS", 886, 90, Align::Right, Width::GrowLeft},
    {"Cofins sem ICMS", 996, 90, Align::Right, Width::GrowLeft},
}};

// Codes and names are clipped, as on the detail pages, to leave the detail
// room for about a hundred characters.
const std::array<Column, 9> checks{{
    {"Regra", 9, 38, Align::Left, Width::Clip},
    {"Mês", 48, 38, Align::Left, Width::Clip},
    {"Código", 88, 78, Align::Left, Width::Clip},
    {"Descrição", 168, 170, Align::Left, Width::Clip},
    {"CFOP", 341, 32, Align::Left, Width::Clip},
    {"NCM", 375, 50, Align::Left, Width::Clip},
    {"Alíq. PIS", 426, 44, Align::Right, Width::GrowLeft},
    {"Alíq. Cofins", 472, 58, Align::Right, Width::GrowLeft},
    {"Detalhe", 536, 550, Align::Left, Width::Clip},
}};

QString amount(double value, const QLocale &locale)
{
    return DisplayFormat::formatFloat(value, QStringLiteral("###,##0.00"), locale);
}

// The four decimals the PIS/COFINS filing gives rates in: 1,6500 and 7,6000.
QString rate(double value, const QLocale &locale)
{
    return DisplayFormat::formatFloat(value, QStringLiteral("0.0000"), locale);
}

} // namespace

std::span<const Column> summaryColumns() { return summary; }

QString noFindings() { return QStringLiteral("Nenhuma ocorrência nas regras %1.").arg(ReportReview::ruleCodes()); }
std::span<const Column> checksColumns() { return checks; }

QString summaryCell(const ReportReview::SummaryLine &line, int column, const QLocale &locale)
{
    using Kind = ReportReview::SummaryLine::Kind;
    const ReportReview::Amounts &a = line.amounts;
    switch (column) {
    case 0: return line.kind == Kind::GrandTotal ? QStringLiteral("Total") : line.mes.text();
    case 1: return line.kind == Kind::Rates ? line.cfop : QStringLiteral("Total");
    case 2: return line.kind == Kind::Rates ? rate(line.aliqPis, locale) : QString();
    case 3: return line.kind == Kind::Rates ? rate(line.aliqCofins, locale) : QString();
    case 4: return amount(a.total, locale);
    case 5: return amount(a.baseIcms, locale);
    case 6: return amount(a.valorIcms, locale);
    case 7: return amount(a.valorPis, locale);
    case 8: return amount(a.valorCofins, locale);
    case 9: return amount(a.baseSemIcms, locale);
    case 10: return amount(a.pisSemIcms, locale);
    case 11: return amount(a.cofinsSemIcms, locale);
    }
    return {};
}

QString findingCell(const ReportReview::Finding &f, int column, const QLocale &locale)
{
    switch (column) {
    case 0: return f.rule;
    case 1: return f.mes.text();
    case 2: return f.codigo;
    case 3: return f.descricao;
    case 4: return f.cfop;
    case 5: return f.ncm;
    case 6: return f.hasRates ? rate(f.aliqPis, locale) : QString();
    case 7: return f.hasRates ? rate(f.aliqCofins, locale) : QString();
    case 8: return f.detalhe;
    }
    return {};
}

Pages Pages::plan(ReportReview::Review review, int detailPages, std::optional<EfdReconciliation::Result> reconciliation)
{
    const int summaryLines = int(review.summary.size());
    const int findingLines = std::max(1, int(review.findings.size())); // "none" takes a line
    const int reconciliationLines = reconciliation ? std::max(1, int(reconciliation->lines.size())) : 0;
    return {std::move(review),
            detailPages,
            Pagination::forReport(summaryLines, true),
            Pagination::forReport(findingLines, true),
            std::move(reconciliation),
            Pagination::forReport(reconciliationLines, true)};
}

} // namespace ReviewLayout
