#include "display_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace DisplayFormat {

namespace {

struct Pattern {
    int minIntegerDigits = 0;
    int decimals = 0;
    bool grouping = false;
};

Pattern parse(const QString &pattern)
{
    Pattern p;
    bool decimals = false;
    for (const QChar c : pattern) {
        if (c == u'.')
            decimals = true;
        else if (decimals && (c == u'0' || c == u'#'))
            ++p.decimals;
        else if (!decimals && c == u'0')
            ++p.minIntegerDigits;
        else if (!decimals && c == u',')
            p.grouping = true;
    }
    return p;
}

// The value's decimal digits rounded half away from zero to `decimals` places,
// taken from its 15-significant-digit form: returns integer and fraction digits.
void roundedDigits(double magnitude, int decimals, std::string &integer, std::string &fraction)
{
    char buffer[64];
    // The same digits as printf's "%.14e", several times faster.
    *std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude, std::chars_format::scientific, 14).ptr = '\0';
    std::string mantissa;
    const char *c = buffer;
    for (; *c && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9')
            mantissa += *c;
    }
    const int exponent = std::atoi(c + 1);
    // Digit i of `mantissa` has weight 10^(exponent - i); place the decimal point.
    const int pointPos = exponent + 1; // digits before the point
    std::string all;                   // fixed-point digits with `decimals` after the point
    int intCount = pointPos;
    if (pointPos <= 0) {
        all = std::string(size_t(1 - pointPos), '0') + mantissa;
        intCount = 1;
    } else if (size_t(pointPos) > mantissa.size()) {
        all = mantissa + std::string(size_t(pointPos) - mantissa.size(), '0');
    } else {
        all = mantissa;
    }
    const size_t wanted = size_t(intCount) + size_t(decimals);
    bool roundUp = false;
    if (all.size() > wanted) {
        roundUp = all[wanted] >= '5';
        all.resize(wanted);
    } else {
        all.append(wanted - all.size(), '0');
    }
    if (roundUp) {
        int i = int(all.size()) - 1;
        for (; i >= 0; --i) {
            if (all[size_t(i)] == '9') {
                all[size_t(i)] = '0';
            } else {
                ++all[size_t(i)];
                break;
            }
        }
        if (i < 0) {
            all.insert(all.begin(), '1');
            ++intCount;
        }
    }
    integer = all.substr(0, size_t(intCount));
    fraction = all.substr(size_t(intCount));
    const size_t firstNonZero = integer.find_first_not_of('0');
    integer = firstNonZero == std::string::npos ? std::string() : integer.substr(firstNonZero);
}

} // namespace

QString formatFloat(double value, const QString &pattern, const QLocale &locale)
{
    const Pattern p = parse(pattern);
    if (!std::isfinite(value))
        return QString::number(value);

    std::string integer, fraction;
    roundedDigits(std::fabs(value), p.decimals, integer, fraction);
    if (int(integer.size()) < p.minIntegerDigits)
        integer.insert(0, size_t(p.minIntegerDigits) - integer.size(), '0');

    QString text;
    const QString group = locale.groupSeparator();
    for (size_t i = 0; i < integer.size(); ++i) {
        if (p.grouping && i > 0 && (integer.size() - i) % 3 == 0)
            text += group;
        text += QLatin1Char(integer[i]);
    }
    if (!fraction.empty()) {
        text += locale.decimalPoint();
        text += QLatin1String(fraction.c_str());
    }
    const bool zero =
        integer.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero)
        text.prepend(locale.negativeSign());
    return text;
}

double rounded(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    std::string integer, fraction;
    roundedDigits(std::fabs(value), decimals, integer, fraction);
    // Appended piece by piece: GCC 12 at -O3 warns, wrongly, on the operator+ chain.
    std::string text;
    if (value < 0)
        text += '-';
    text += integer.empty() ? std::string("0") : integer;
    text += '.';
    text += fraction;
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? 0.0 : result; // no negative zero
}

QString generalFloat(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}

QLocale brazilian() { return QLocale(QLocale::Portuguese, QLocale::Brazil); }

void useBrazilianFormsWithoutRegionalSettings()
{
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(brazilian());
}

QString shortDateFormat(const QLocale &locale) { return locale.dateFormat(QLocale::ShortFormat); }

} // namespace DisplayFormat
