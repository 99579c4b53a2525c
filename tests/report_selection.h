#pragma once

#include "selection.h"

#include <QDate>
#include <QLocale>
#include <QString>

// Selections as the window gives them, written the tests' way: a null QDate
// is an empty date editor, shown as an empty text.
namespace TestSelection {

inline PeriodDate periodDate(const QDate &date) { return date.isValid() ? PeriodDate(date) : PeriodDate(); }

inline FixedSelection selection(Movement movement, const QDate &from, const QDate &to)
{
    const QLocale locale;
    auto text = [&locale](const QDate &d) {
        return d.isValid() ? locale.toString(d, QStringLiteral("dd/MM/yyyy")) : QString();
    };
    return FixedSelection(periodDate(from), periodDate(to), movement, text(from), text(to));
}

} // namespace TestSelection
