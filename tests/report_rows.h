#pragma once

#include "working_table.h"

#include <QString>

// Working-table rows for report output tests, filled directly (no database).
namespace ReportRows {

struct Row {
    QString mes, codigo, descricao, cfop, ncm;
    double quantidade, total, aliqIcms, baseIcms, valorIcms, aliqPis, valorPis, aliqCofins, valorCofins;
};

inline void append(WorkingTable &table, const Row &r)
{
    table.append({Month::fromText(r.mes), r.codigo, r.descricao, r.quantidade, r.total, r.aliqIcms, r.baseIcms,
                  r.valorIcms, r.aliqPis, r.valorPis, r.aliqCofins, r.valorCofins, r.cfop, r.ncm});
}

// `count` plausible rows, product codes "P00001", "P00002", ...
inline void fill(WorkingTable &table, int count)
{
    for (int n = 1; n <= count; ++n) {
        const double total = 100.0 + n * 3.25;
        append(table,
               {QStringLiteral("%1/2011").arg(n % 12 + 1, 2, 10, QLatin1Char('0')),
                QStringLiteral("P%1").arg(n, 5, 10, QLatin1Char('0')), QStringLiteral("Produto número %1").arg(n),
                QStringLiteral("5102"), QStringLiteral("22021000"), n * 1.5, total, 18.0, total, total * 0.18, 1.65,
                total * 0.0165, 7.6, total * 0.076});
    }
}

} // namespace ReportRows
