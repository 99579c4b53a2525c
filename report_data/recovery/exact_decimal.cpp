#include "exact_decimal.h"

#include "report_error.h"

#include <QLocale>

#include <limits>

namespace ExactDecimal {

namespace {

constexpr int MaxDigits = 18; // 10^18 still fits a qint64

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// "1.234.567" or "1234567": the thousands dots, when there are any, every three digits.
bool wellGrouped(QStringView whole)
{
    if (!whole.contains(QLatin1Char('.')))
        return true;
    const auto groups = whole.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const qsizetype size = groups[i].size();
        if ((i == 0 && (size < 1 || size > 3)) || (i > 0 && size != 3))
            return false;
    }
    return true;
}

__int128 product(std::initializer_list<qint64> values)
{
    __int128 result = 1;
    for (const qint64 value : values)
        if (__builtin_mul_overflow(result, static_cast<__int128>(value), &result))
            throw ReportError(QStringLiteral("Valor grande demais para o cálculo exato."));
    return result;
}

} // namespace

std::optional<qint64> parse(QStringView text, int decimals)
{
    const QStringView trimmed = text.trimmed();
    const qsizetype comma = trimmed.indexOf(QLatin1Char(','));
    const QStringView whole = comma < 0 ? trimmed : trimmed.left(comma);
    const QStringView fraction = comma < 0 ? QStringView() : trimmed.mid(comma + 1);
    if (whole.isEmpty() || (comma >= 0 && fraction.isEmpty()) || fraction.size() > decimals || !wellGrouped(whole))
        return std::nullopt;
    qint64 value = 0;
    int digits = 0;
    const auto add = [&](QChar c) {
        value = value * 10 + (c.unicode() - '0');
        return ++digits <= MaxDigits;
    };
    for (const QChar c : whole)
        if (c != QLatin1Char('.') && (!isDigit(c) || !add(c)))
            return std::nullopt;
    for (const QChar c : fraction)
        if (!isDigit(c) || !add(c))
            return std::nullopt;
    for (qsizetype i = fraction.size(); i < decimals; ++i)
        if (!add(QLatin1Char('0')))
            return std::nullopt;
    return value;
}

std::optional<Percent6> parsePercent(QStringView text)
{
    QStringView digits = text.trimmed();
    if (digits.endsWith(QLatin1Char('%')))
        digits = digits.chopped(1).trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    const auto magnitude = parse(negative ? digits.mid(1) : digits, 6);
    if (!magnitude)
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

qint64 quotient(std::initializer_list<qint64> factors, std::initializer_list<qint64> divisors)
{
    const __int128 numerator = product(factors);
    const __int128 denominator = product(divisors);
    if (denominator <= 0)
        throw ReportError(QStringLiteral("Divisão por zero no cálculo exato."));
    const __int128 magnitude = numerator < 0 ? -numerator : numerator;
    const __int128 rounded = (magnitude + denominator / 2) / denominator; // half away from zero
    if (rounded > std::numeric_limits<qint64>::max())
        throw ReportError(QStringLiteral("Valor grande demais para o cálculo exato."));
    return numerator < 0 ? -static_cast<qint64>(rounded) : static_cast<qint64>(rounded);
}

QString centsText(Cents cents)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const Cents magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2,%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString(), brazil.toString(magnitude / 100))
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString percentText(Percent6 percent, int minDecimals)
{
    const Percent6 magnitude = percent < 0 ? -percent : percent;
    QString fraction = QStringLiteral("%1").arg(magnitude % Percent6Unit, 6, 10, QLatin1Char('0'));
    while (fraction.size() > minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return QStringLiteral("%1%2%3%4")
        .arg(percent < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / Percent6Unit)
        .arg(fraction.isEmpty() ? QString() : QStringLiteral(","), fraction);
}

} // namespace ExactDecimal
