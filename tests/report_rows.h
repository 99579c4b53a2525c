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
    const int i = table.append();
    table.setText(i, WorkingTable::MES, r.mes);
    table.setText(i, WorkingTable::CODIGO, r.codigo);
    table.setText(i, WorkingTable::DESCRICAO, r.descricao);
    table.setNumber(i, WorkingTable::QUANTIDADE, r.quantidade);
    table.setNumber(i, WorkingTable::TOTAL, r.total);
    table.setNumber(i, WorkingTable::ALIQ_ICMS, r.aliqIcms);
    table.setNumber(i, WorkingTable::BASE_ICMS, r.baseIcms);
    table.setNumber(i, WorkingTable::VALOR_ICMS, r.valorIcms);
    table.setNumber(i, WorkingTable::ALIQ_PIS, r.aliqPis);
    table.setNumber(i, WorkingTable::VALOR_PIS, r.valorPis);
    table.setNumber(i, WorkingTable::ALIQ_COFINS, r.aliqCofins);
    table.setNumber(i, WorkingTable::VALOR_COFINS, r.valorCofins);
    table.setText(i, WorkingTable::CFOP, r.cfop);
    table.setText(i, WorkingTable::NCM, r.ncm);
}

// `count` plausible rows, product codes "P00001", "P00002", ...
inline void fill(WorkingTable &table, int count)
{
    for (int n = 1; n <= count; ++n) {
        const double total = 100.0 + n * 3.25;
        append(table, {QStringLiteral("%1/2011").arg(n % 12 + 1, 2, 10, QLatin1Char('0')),
                       QStringLiteral("P%1").arg(n, 5, 10, QLatin1Char('0')),
                       QStringLiteral("Produto número %1").arg(n), QStringLiteral("5102"),
                       QStringLiteral("22021000"), n * 1.5, total, 18.0, total, total * 0.18, 1.65,
                       total * 0.0165, 7.6, total * 0.076});
    }
}

} // namespace ReportRows
