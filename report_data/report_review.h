#pragma once

#include "month.h"

#include <QString>

#include <vector>

class MonofasicoTable;
class WorkingTable;

// What the review option adds to a report, computed from the working table
// alone: the grand total of the detail lines, the summary by month, CFOP and
// rates that ties to the PIS/COFINS filing, and the rate checks.
namespace ReportReview {

// Amounts in R$, each as printed (to the centavo); sums add printed values.
struct Amounts {
    double total = 0, baseIcms = 0, valorIcms = 0, valorPis = 0, valorCofins = 0;
    // Total less the ICMS on the invoice, and what it gives at the line's rates.
    double baseSemIcms = 0, pisSemIcms = 0, cofinsSemIcms = 0;
    Amounts &operator+=(const Amounts &other);
};

// The sum of two printed amounts, exactly, as an accountant adds them.
double addCentavos(double a, double b);

// Quantities are not totalled: kilograms, units and litres do not add.
struct GrandTotal {
    Amounts amounts;
};

struct SummaryLine {
    enum class Kind { Rates, MonthTotal, GrandTotal };
    Kind kind = Kind::Rates;
    Month mes;     // empty on the grand total
    QString cfop;  // empty on totals
    double aliqPis = 0, aliqCofins = 0;  // Rates lines only
    Amounts amounts;
};

struct Finding {
    QString rule;  // ALIQ, MONO, NCM, REGIME, VARIA, ICMS
    Month mes;     // empty for the whole period
    QString codigo, descricao, cfop, ncm;
    bool hasRates = false;
    double aliqPis = 0, aliqCofins = 0;
    QString detalhe;
};

struct Review {
    GrandTotal grandTotal;
    std::vector<SummaryLine> summary;
    std::vector<Finding> findings;
};

GrandTotal grandTotal(const WorkingTable &table);

// One line per month x CFOP x PIS rate x COFINS rate in month, CFOP and rate
// order; a month total after each month and a grand total at the end. Throws
// ReportError when a PIS or Cofins without ICMS is more than a line can show.
std::vector<SummaryLine> summary(const WorkingTable &table);

// Findings in rule order (ALIQ, MONO, NCM, REGIME, VARIA, ICMS), then by month and code.
std::vector<Finding> checks(const WorkingTable &table, const MonofasicoTable &monofasico);

Review review(const WorkingTable &table);

} // namespace ReportReview
