#pragma once

#include <QLocale>
#include <QString>

// Number texts as the report prints them.
namespace DisplayFormat {

// Formats by a pattern such as "###,##0.00": '0' is a mandatory digit, '#' an
// optional one, ',' turns on thousands grouping, '.' starts the decimals. The
// locale gives the separators. Halves round away from zero on the value's
// 15-digit decimal form, so 2.675 prints as 2,68 as a user would expect.
QString formatFloat(double value, const QString &pattern, const QLocale &locale = QLocale());

// The value as formatFloat() prints it with `decimals` decimals, rounded the
// same way (halves away from zero), so printing it again shows the same text.
// Exact for values of up to 15 significant digits once rounded.
double rounded(double value, int decimals);

// The shortest general form with up to 15 significant digits, no grouping.
QString generalFloat(double value, const QLocale &locale = QLocale());

// The Brazilian settings the program is built for: "1.234,56", "dd/MM/yyyy".
QLocale brazilian();

// With no regional settings at all (the C or POSIX locale, as cron jobs,
// services and containers get), numbers and dates are shown the Brazilian
// way, which the program is built for. Call once at start-up.
void useBrazilianFormsWithoutRegionalSettings();

// The locale's short date format ("dd/MM/yyyy" under Brazilian settings).
QString shortDateFormat(const QLocale &locale = QLocale());

} // namespace DisplayFormat
