#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The PIS/COFINS rate pairs the review recognises, each with who carries it
// and the law that sets it. Data, not code: read from aliquotas.csv.
class RatePairTable
{
public:
    struct Entry {
        double pis = 0, cofins = 0;
        bool reseller = false; // "revenda": a pair a reseller carries
        QString law;
        QString description;
        QString regime;       // "cumulativo" or "não cumulativo" for the two regimes' pairs
        bool checked = false; // the rates were checked against the law's text
    };

    // The table compiled into the program.
    static const RatePairTable &builtIn();
    // Throws ReportError on a malformed line.
    static RatePairTable parse(const QByteArray &csv);

    // The entry of a pair, compared at four decimals, or nullptr.
    const Entry *find(double pis, double cofins) const;
    const std::vector<Entry> &entries() const { return m_entries; }
    // The pair of a regime ("cumulativo", "não cumulativo"); throws if the table has none.
    const Entry &ofRegime(const QString &regime) const;

private:
    std::vector<Entry> m_entries;
};
