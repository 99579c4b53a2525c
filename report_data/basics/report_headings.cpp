#include "report_headings.h"

#include "display_format.h"

namespace {

// Before a run: the labels as designed.
QString designText() { return QStringLiteral("Ref.:"); }

} // namespace

QString ReportHeadings::movementText() const
{
    if (!m_set)
        return designText();
    return m_movement == Movement::Sales ? QStringLiteral("Movimento: Vendas") : QStringLiteral("Movimento: Compras");
}

QString ReportHeadings::periodText(const QLocale &locale) const
{
    if (!m_set)
        return designText();
    const QString format = DisplayFormat::shortDateFormat(locale);
    auto text = [&](const PeriodDate &date) { return date ? locale.toString(*date, format) : QString(); };
    return QStringLiteral("Período: ") + text(m_start) + QStringLiteral(" até ") + text(m_end);
}
