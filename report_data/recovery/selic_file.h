#pragma once

#include "exact_decimal.h"
#include "month.h"

#include <QByteArray>
#include <QString>

#include <map>

class MonthlyCsv;

// The --selic file: the monthly Selic rates as the user copies them from the
// published table (the program ships none). One line a month: MM/AAAA; the
// rate in percent with a decimal comma, from 0 to 10 % a month.
class SelicFile
{
public:
    static constexpr Percent6 HighestRate = 10 * Percent6Unit;

    static SelicFile read(const QString &path);
    // `name` is what the messages call the file.
    static SelicFile parse(const QByteArray &bytes, const QString &name);

    const QString &name() const { return m_name; }
    const std::map<Month, Percent6> &rates() const { return m_rates; }

private:
    static SelicFile fromCsv(const MonthlyCsv &csv);
    QString m_name;
    std::map<Month, Percent6> m_rates;
};

// The update of an amount paid in `paymentMonth` and given back in
// `statementMonth` (Lei 9.250/1995 art. 39 § 4º, from the month after the
// payment as Lei 9.532/1997 art. 73 reads it): the Selic rates of the months
// after the payment up to the one before the statement's, added, plus 1 % for
// the statement's month. In percent: an amount grows by amount × percent / 100.
// Throws ReportError when the statement's month is not after the payment's or
// the file lacks one of the months.
Percent6 selicUpdateFactor(const SelicFile &selic, Month paymentMonth, Month statementMonth);
// `amount` updated by that percent, rounded once to the centavo.
Cents selicUpdated(Cents amount, Percent6 updatePercent);
