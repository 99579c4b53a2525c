#pragma once

#include "selection.h"

#include <QLocale>
#include <QString>

// What the report's two headings say, as values: the movement and the period
// of the run that set them. Their texts are made where they are shown and
// never read back, so no regional setting changes what a date means. Before a
// run sets them both headings show their design text, "Ref.:".
class ReportHeadings
{
public:
    ReportHeadings() = default;
    ReportHeadings(Movement movement, PeriodDate start, PeriodDate end)
        : m_set(true), m_movement(movement), m_start(start), m_end(end)
    {}

    bool isSet() const { return m_set; }
    Movement movement() const { return m_movement; }
    PeriodDate start() const { return m_start; } // none: the date was left empty
    PeriodDate end() const { return m_end; }

    // "Movimento: Vendas" (label RLLabel13).
    QString movementText() const;
    // "Período: 01/03/2025 até 31/03/2025" (label RLLabel46): each date in the
    // locale's short date format, an empty date as the empty text.
    QString periodText(const QLocale &locale = QLocale()) const;

private:
    bool m_set = false;
    Movement m_movement = Movement::Sales;
    PeriodDate m_start, m_end;
};
