#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

// Amounts and rates of the recovery as exact integers, so that a law's
// formula gives the same centavo on every system: amounts in centavos, rates
// in millionths of a percent. A result is rounded once, to the centavo, half
// away from zero.
using Cents = qint64;
using Percent6 = qint64; // 9,972 % is 9 972 000
inline constexpr qint64 Percent6Unit = 1'000'000;
// A Percent6 over this is a fraction of one: 100 % is 10^8.
inline constexpr qint64 Percent6Whole = 100 * Percent6Unit;

namespace ExactDecimal {

// A Brazilian decimal ("1.234.567,89", "1234,5", "7") scaled by 10^decimals;
// nothing when the text is not one: a sign, a point as the decimal mark,
// thousands dots out of place, more decimals than `decimals`, or too many digits.
std::optional<qint64> parse(QStringView text, int decimals);

// A percentage as a user writes it: a Brazilian decimal, optionally with a
// '%' after it and a '-' before it, to six decimals ("9,972 %" is 9 972 000).
std::optional<Percent6> parsePercent(QStringView text);

// The product of `factors` over the product of `divisors` (all positive but
// the first factor), rounded half away from zero; worked in 128 bits.
// Throws ReportError when a product or the result does not fit.
qint64 quotient(std::initializer_list<qint64> factors, std::initializer_list<qint64> divisors);

// "1.234,56": centavos as a user reads them.
QString centsText(Cents cents);
// "9,972": a Percent6 with its trailing zeros dropped, at least `minDecimals`.
QString percentText(Percent6 percent, int minDecimals = 2);

} // namespace ExactDecimal
