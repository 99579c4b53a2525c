#include "selic_file.h"

#include "monthly_csv.h"
#include "report_error.h"

namespace {

constexpr qsizetype Cells = 2; // month; rate
// The month in which the restitution is made adds 1 %.
constexpr Percent6 RestitutionMonth = Percent6Unit;

} // namespace

SelicFile SelicFile::read(const QString &path) { return fromCsv(MonthlyCsv::read(path, Cells, Cells)); }

SelicFile SelicFile::parse(const QByteArray &bytes, const QString &name)
{
    return fromCsv(MonthlyCsv::parse(bytes, name, Cells, Cells));
}

SelicFile SelicFile::fromCsv(const MonthlyCsv &csv)
{
    SelicFile selic;
    selic.m_name = csv.name();
    for (const MonthlyCsv::Line &line : csv.lines()) {
        const auto rate = ExactDecimal::parsePercent(line.cells[1]);
        if (!rate)
            throw csv.error(line.number, QStringLiteral("taxa inválida \"%1\" (use 0,83).").arg(line.cells[1]));
        if (*rate < 0 || *rate > HighestRate)
            throw csv.error(line.number,
                            QStringLiteral("taxa de %1 % fora do intervalo (de 0 a %2 % ao mês).")
                                .arg(ExactDecimal::percentText(*rate), ExactDecimal::percentText(HighestRate, 0)));
        selic.m_rates.emplace(line.month, *rate);
    }
    return selic;
}

Percent6 selicUpdateFactor(const SelicFile &selic, Month paymentMonth, Month statementMonth)
{
    if (paymentMonth.isEmpty() || statementMonth <= paymentMonth)
        throw ReportError(QStringLiteral("Atualização pela Selic: o mês da restituição (%1) deve vir depois do "
                                         "mês do pagamento (%2).")
                              .arg(statementMonth.text(), paymentMonth.text()));
    const Month first = nextMonth(paymentMonth);
    Percent6 sum = RestitutionMonth;
    if (first < statementMonth) {
        const Month last = Month::of(QDate(statementMonth.year(), statementMonth.month(), 1).addMonths(-1));
        const auto &rates = selic.rates();
        requireEveryMonth(selic.name(), first, last, [&rates](Month month) { return rates.contains(month); });
        for (Month month = first; month <= last; month = nextMonth(month))
            sum += rates.at(month);
    }
    return sum;
}

Cents selicUpdated(Cents amount, Percent6 updatePercent)
{
    return amount + ExactDecimal::quotient({amount, updatePercent}, {Percent6Whole});
}
