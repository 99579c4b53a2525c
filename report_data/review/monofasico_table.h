#pragma once

#include "month.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The NCM codes the monofásico laws tax at the manufacturer or importer, so
// that resale carries rate zero. Data, not code: read from monofasico.csv.
class MonofasicoTable
{
public:
    struct Entry {
        QString prefix;         // NCM digits the code starts with
        QStringList exceptions; // longer prefixes left out
        QString law;            // "Lei 10.147/2000 art. 1º I a"
        QString category;
        QString note;    // what the NCM alone cannot tell, if anything
        Month fromMonth; // inclusive
        Month toMonth;   // empty: still in force
    };

    // The table compiled into the program.
    static const MonofasicoTable &builtIn();
    // Throws ReportError on a malformed line.
    static MonofasicoTable parse(const QByteArray &csv);

    // The entry covering an NCM (dots allowed) in a month, or nullptr. The
    // longest matching prefix wins, so a narrower line can refine a wider one.
    const Entry *find(const QString &ncm, Month month) const;
    // Whether some line covers the NCM in some month: a cheap first test.
    bool mayCover(const QString &ncm) const;

    const std::vector<Entry> &entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
