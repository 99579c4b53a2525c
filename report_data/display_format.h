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

// The shortest general form with up to 15 significant digits, no grouping.
QString generalFloat(double value, const QLocale &locale = QLocale());

// The locale's short date format ("dd/MM/yyyy" under Brazilian settings).
QString shortDateFormat(const QLocale &locale = QLocale());

} // namespace DisplayFormat
