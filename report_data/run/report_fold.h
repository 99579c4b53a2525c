#pragma once

#include "source_rows.h"
#include "working_table.h"

#include <QString>

#include <functional>
#include <vector>

// The tax text (TRIBUTO) of a product's first tax row; empty when it has none.
using TaxLookup = std::function<QString(const QString &codigo)>;

// Folds source rows, in statement order, into a working table: one line per
// month, product and CFOP, the CFOP mapped through the product's tax row; a
// key's first row gives its name, rates and NCM, every row adds its amounts.
// It reads no database: the run hands it rows and a tax lookup.
class ReportFold
{
public:
    // Empties the table; rows are folded into it as they are added, so after
    // a failure or a stop it keeps what was done.
    ReportFold(WorkingTable &table, TaxLookup tributo);

    void add(const SourceRow &source);
    // Rounds each amount of each line once, as it is printed, and puts the
    // lines in the report's order; throws ReportError on an amount no output
    // can show.
    void finish();

    // The CFOP without dots, at most 4 characters.
    static QString normalisedCfop(const QString &cfop);
    // The line's CFOP: normalised, then 5403 or 6405 for a product under
    // substitution tax.
    static QString reportCfop(const QString &cfop, const QString &tributo);

private:
    WorkingTable &m_table;
    TaxLookup m_tributo;
};

// The whole fold at once: the working table that `rows` give.
WorkingTable fold(const std::vector<SourceRow> &rows, const TaxLookup &tributo);
