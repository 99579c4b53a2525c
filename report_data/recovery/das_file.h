#pragma once

#include "exact_decimal.h"
#include "month.h"
#include "simples_anexo_i.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

class MonthlyCsv;

// The --das file: per month of a Simples Nacional company, the RBT12 the
// PGDAS-D took and, when known, the rate it applied and whether it already
// segregated the monofásico revenue. Format: docs/recovery.md ("--das").
class DasFile
{
public:
    struct Entry {
        Cents rbt12 = 0;
        std::optional<Percent6> appliedRate; // the PGDAS-D's rate, percent
        std::optional<bool> segregated;      // "S" or "N"; nothing when not given
        qsizetype line = 0;
    };

    // RBT12 up to the table's last limit, a rate above zero up to its highest
    // nominal rate.
    static DasFile read(const QString &path, const SimplesAnexoI &table = SimplesAnexoI::builtIn());
    // `name` is what the messages call the file.
    static DasFile parse(const QByteArray &bytes, const QString &name,
                         const SimplesAnexoI &table = SimplesAnexoI::builtIn());

    const QString &name() const { return m_name; }
    const std::map<Month, Entry> &entries() const { return m_entries; }
    const Entry *find(Month month) const;
    // Throws ReportError naming the file and the months from..to it lacks.
    void requireMonths(Month from, Month to) const;

private:
    static DasFile fromCsv(const MonthlyCsv &csv, const SimplesAnexoI &table);
    QString m_name;
    std::map<Month, Entry> m_entries;
};
