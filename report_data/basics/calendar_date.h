#pragma once

#include <QDate>

// A calendar date as a day number counted from 30 December 1899, the way the
// date editor counts and the engines take a period's dates. An empty date
// editor gives the null date, far before any real date.
namespace CalendarDate {

constexpr int NullDate = -700000;

inline QDate epoch() { return QDate(1899, 12, 30); }

inline QDate toQDate(int day) { return epoch().addDays(day); }

inline int fromQDate(const QDate &date) { return date.isValid() ? int(epoch().daysTo(date)) : NullDate; }

} // namespace CalendarDate
