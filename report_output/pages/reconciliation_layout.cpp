#include "reconciliation_layout.h"

#include "display_format.h"

#include <array>

namespace ReconciliationLayout {

namespace {

using Align = ReportTemplate::HAlign;
using Width = ReportTemplate::WidthBehaviour;
using EfdReconciliation::Line;

// Amounts as wide as "999.999.999,99" in the detail font; the month as wide
// as "03/2025" in the bold of the summary lines. The last column takes what is
// left of the band, up to where the rules of the totals end, and cuts its
// text short with "…": the file names and details of the summary lines are
// longer than it, and a text clipped at the band's edge runs into the margin.
const std::array<ReviewLayout::Column, 13> layout{{
    {"Tipo", 9, 60, Align::Left, Width::Clip},
    {"Mês", 71, 46, Align::Left, Width::Clip},
    {"Código", 119, 70, Align::Left, Width::Clip},
    {"Descrição", 191, 150, Align::Left, Width::Clip},
    {"CFOP", 343, 28, Align::Left, Width::Clip},
    {"CST", 373, 30, Align::Left, Width::Clip},
    {"Alíq. relatório", 405, 62, Align::Right, Width::GrowLeft},
    {"Alíq. EFD", 469, 52, Align::Right, Width::GrowLeft},
    {"Campo", 527, 110, Align::Left, Width::Clip},
    {"Relatório", 639, 80, Align::Right, Width::GrowLeft},
    {"EFD", 721, 80, Align::Right, Width::GrowLeft},
    {"Diferença", 803, 80, Align::Right, Width::GrowLeft},
    {"Onde / detalhe", 891, 188, Align::Left, Width::Elide},
}};

QString amount(EfdReconciliation::Cents cents, const QLocale &locale)
{
    return DisplayFormat::formatFloat(double(cents) / 100, QStringLiteral("###,##0.00"), locale);
}

bool hasAmounts(const Line &line)
{
    return line.kind != Line::Kind::Warning && !line.campo.isEmpty() && line.campo != QLatin1String("Alíquotas");
}

} // namespace

std::span<const ReviewLayout::Column> columns() { return layout; }

QString whereAndDetail(const Line &line)
{
    if (line.where.isEmpty())
        return line.detalhe;
    if (line.detalhe.isEmpty())
        return line.where;
    return line.where + QStringLiteral("; ") + line.detalhe;
}

QString cell(const Line &line, int column, const QLocale &locale)
{
    switch (column) {
    case Tipo: return EfdReconciliation::kindText(line.kind);
    case Mes: return line.mes;
    case Codigo: return line.codigo;
    case Descricao: return line.descricao;
    case Cfop: return line.cfop;
    case Cst: return line.cst;
    case AliqRelatorio:
        return line.hasReportRates ? EfdReconciliation::ratesText(line.reportPis, line.reportCofins) : QString();
    case AliqEfd: return line.hasFileRates ? EfdReconciliation::ratesText(line.filePis, line.fileCofins) : QString();
    case Campo: return line.campo;
    case Relatorio: return hasAmounts(line) ? amount(line.relatorio, locale) : QString();
    case Filed: return hasAmounts(line) ? amount(line.efd, locale) : QString();
    case Diferenca: return hasAmounts(line) ? amount(line.diferenca(), locale) : QString();
    case Onde: return whereAndDetail(line);
    }
    return {};
}

} // namespace ReconciliationLayout
