#pragma once

#include "month.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The NCM codes of the law groups: those the monofásico laws tax at the
// manufacturer or importer, so that resale carries rate zero, and those the
// zero-rate list exempts at every sale. Data, not code: read from
// monofasico.csv.
class MonofasicoTable
{
public:
    enum class Kind { Monofasico, AliquotaZero };

    struct Entry {
        QString prefix;         // NCM digits the code starts with
        QStringList exceptions; // longer prefixes left out
        QString group;          // "Farmacêuticos", "Alíquota zero — cesta básica", ...
        Kind kind = Kind::Monofasico;
        QString law;          // names the product: "Lei 10.147/2000 art. 1º I a"
        QString resale;       // sets rate zero on resale: "Lei 10.147/2000 art. 2º"
        QString note;         // what the NCM alone cannot tell, if anything
        Month fromMonth;      // inclusive; empty: start not checked, every month
        Month toMonth;        // empty: still in force
        QString startFrom;    // where the start month comes from, or "conferir"
        bool checked = false; // the NCM position was checked against the law's text
    };

    // The table compiled into the program.
    static const MonofasicoTable &builtIn();
    // Throws ReportError on a malformed line.
    static MonofasicoTable parse(const QByteArray &csv);

    // The entry of that kind covering an NCM (dots allowed) in a month, or
    // nullptr. The longest matching prefix wins, so a narrower line can
    // refine a wider one.
    const Entry *find(const QString &ncm, Month month, Kind kind = Kind::Monofasico) const;
    // Whether some line (of any kind) covers the NCM in some month: a cheap first test.
    bool mayCover(const QString &ncm) const;

    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
