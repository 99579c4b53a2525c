#pragma once

#include "efd_file.h"
#include "report_review.h"

#include <QString>

#include <vector>

class ReportHeadings;
class WorkingTable;

// The report against what was filed: the "Reconciliação" of the review.
// Pure: the working table, the report's movement and period and the files
// read by EfdReader in, lines out. Amounts are compared in centavos as the
// report prints them; a difference counts when it is above R$ 0,01.
namespace EfdReconciliation {

using Efd::Cents;
using Efd::Rate;

struct Line {
    enum class Kind {
        Warning,      // a file or a month that could not be compared
        Summary,      // the month's PIS or Cofins, report and filing
        Value,        // same product, CFOP and rates, another value
        Rates,        // same product and CFOP, other rates
        ReportOnly,   // in the report, not in the file
        FileOnly,     // in the file, not in the report
        Contribution, // M210/M610 of one rate
        ZeroRevenue,  // M400/M800 of one CST
    };
    Kind kind = Kind::Warning;
    QString mes;
    QString codigo, descricao, cfop, cst;
    bool hasReportRates = false, hasFileRates = false;
    Rate reportPis = 0, reportCofins = 0, filePis = 0, fileCofins = 0;
    QString campo;                // what is compared: "Total R$", "Valor PIS", "Base (M210)"...
    Cents relatorio = 0, efd = 0; // empty side: 0
    QString where;                // "arquivo.txt, linha 1234"
    QString detalhe;

    Cents diferenca() const { return relatorio - efd; }
};

struct Result {
    std::vector<Line> lines; // warnings, the month summary, then each month's lines
    // Findings for the "Conferência" where the filing explains a difference,
    // under the rule EFD.
    std::vector<ReportReview::Finding> findings;
};

// The months compared are those of the report's period (its own months when
// a date of the period was left empty); a month the period covers only in
// part is not compared with the file that books it whole.
Result reconcile(const WorkingTable &table, const ReportHeadings &report, const std::vector<Efd::File> &files);

QString kindText(Line::Kind kind);
// "1,65/7,6"
QString ratesText(Rate pis, Rate cofins);
// The report's value in centavos as it prints it: halves away from zero on
// its 15-digit decimal form.
Cents printedCents(double value);

} // namespace EfdReconciliation
