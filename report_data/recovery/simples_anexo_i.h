#pragma once

#include "exact_decimal.h"
#include "month.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// Anexo I of the Simples Nacional (commerce, LC 123/2006): the brackets of
// RBT12 with their nominal rate, amount to deduct and the PIS/Pasep and COFINS
// shares of the DAS. Data, not code: read from simples_anexo1.csv.
class SimplesAnexoI
{
public:
    struct Bracket {
        int number = 0;       // 1..6, "faixa"
        Cents upTo = 0;       // RBT12 upper limit, inclusive
        Percent6 nominal = 0; // "Alíquota"
        Cents deduction = 0;  // "Valor a Deduzir"
        Percent6 pisShare = 0, cofinsShare = 0;
        QString law;
        Month from;           // the wording's first month
        bool checked = false; // the figures were read in the law's text
    };

    // The rate of one month: art. 18 § 1º-A, kept exact.
    class Rate
    {
    public:
        Rate(const Bracket &bracket, Cents rbt12);
        const Bracket &bracket() const { return *m_bracket; }
        Cents rbt12() const { return m_rbt12; }
        // (RBT12 × nominal − deduction) / RBT12, rounded to six decimals of a percent.
        Percent6 effective() const;
        // What the DAS carried as PIS/Pasep or COFINS on `revenue`: revenue ×
        // effective rate × share, exact until one rounding to the centavo.
        Cents pis(Cents revenue) const;
        Cents cofins(Cents revenue) const;

    private:
        Cents share(Cents revenue, Percent6 share) const;
        const Bracket *m_bracket;
        Cents m_rbt12;
    };

    // The table compiled into the program.
    static const SimplesAnexoI &builtIn();
    // Throws ReportError on a malformed line.
    static SimplesAnexoI parse(const QByteArray &csv);

    // The rate of `month` for an RBT12 (centavos). An RBT12 of zero takes the
    // first bracket's nominal rate (its deduction is zero: the formula's value
    // as RBT12 approaches zero). Throws ReportError when the month comes before
    // the table or the RBT12 passes the last bracket.
    Rate rate(Month month, Cents rbt12) const;
    // RBT12 in the months after the start of activity (art. 18 § 2º, as the
    // CGSN regulates it): the first month's revenue × 12, then the average of
    // the months before × 12; `before` holds the revenues of the months of
    // activity before the month (at most 11), `current` the month's own.
    static Cents startRbt12(const QList<Cents> &before, Cents current);

    Cents highestLimit() const;
    Percent6 highestNominal() const;
    const std::vector<Bracket> &brackets() const { return m_brackets; }

private:
    std::vector<Bracket> m_brackets; // by start month, then by number
};
