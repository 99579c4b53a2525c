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
        bool reseller = false;  // "revenda": a pair a reseller carries
        QString law;
        QString description;
    };

    // The table compiled into the program.
    static const RatePairTable &builtIn();
    // Throws ReportError on a malformed line.
    static RatePairTable parse(const QByteArray &csv);

    // The entry of a pair, compared at four decimals, or nullptr.
    const Entry *find(double pis, double cofins) const;
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
