#pragma once

#include "month.h"
#include "working_table.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class MonofasicoTable;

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

    // What the grand total line shows under a detail column: its sum, or
    // nothing under a column that is not added (the label goes under MES).
    std::optional<double> sum(WorkingTable::Field field) const;
    static inline const QString Label = QStringLiteral("Total");
};

struct SummaryLine {
    enum class Kind { Rates, MonthTotal, GrandTotal };
    Kind kind = Kind::Rates;
    Month mes;                          // empty on the grand total
    QString cfop;                       // empty on totals
    double aliqPis = 0, aliqCofins = 0; // Rates lines only
    Amounts amounts;
};

struct Finding {
    QString rule; // the code of its rule
    Month mes;    // empty for the whole period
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

// One rule's look at a report: shown every line in turn, then asked for what
// it found (the rule code is filled in by checks()).
class RuleCheck
{
public:
    virtual ~RuleCheck() = default;
    virtual void line(const WorkingTable &table, int row) = 0;
    virtual std::vector<Finding> findings() = 0;
};

// A rule of the "Conferência": its code (the Regra column), what it looks
// for, and its check. The pages, the sheet and the checks all read rules().
struct Rule {
    QString code;
    QString description;
    std::unique_ptr<RuleCheck> (*check)(const MonofasicoTable &monofasico);
};

// In the order their findings are listed.
std::span<const Rule> rules();
// "ALIQ, MONO, NCM, REGIME, VARIA e ICMS".
QString ruleCodes();

// Findings in rule order, then by month and code.
std::vector<Finding> checks(const WorkingTable &table, const MonofasicoTable &monofasico);

Review review(const WorkingTable &table);

} // namespace ReportReview
