#include "month.h"

namespace {

// Floor division, so months before year 0 still count in order.
int floorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

Month Month::fromText(const QString &mmYyyy)
{
    if (mmYyyy.size() != 7 || mmYyyy.at(2) != QLatin1Char('/'))
        return {};
    bool monthOk = false, yearOk = false;
    const int month = QStringView(mmYyyy).left(2).toInt(&monthOk);
    const int year = QStringView(mmYyyy).mid(3).toInt(&yearOk);
    if (!monthOk || !yearOk || month < 1 || month > 12 || year < 0)
        return {};
    return Month(year * 12 + month - 1);
}

int Month::year() const { return floorDiv(m_key, 12); }

int Month::month() const { return m_key - year() * 12 + 1; }

QString Month::text() const
{
    if (isEmpty())
        return {};
    return QStringLiteral("%1/%2").arg(month(), 2, 10, QLatin1Char('0')).arg(year(), 4, 10, QLatin1Char('0'));
}
