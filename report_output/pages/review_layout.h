#pragma once

#include "efd_reconciliation.h"
#include "pagination.h"
#include "report_review.h"
#include "report_template.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <span>

// Where the review additions go: the pages of the summary ("Resumo") and the
// checks ("Conferência") after the detail pages, their columns and the texts
// of their cells. No painter involved.
namespace ReviewLayout {

struct Column {
    const char *title; // also the xlsx sheet's first-row title
    int left;          // design pixels, relative to the band
    int width;
    ReportTemplate::HAlign align;
    ReportTemplate::WidthBehaviour behaviour;
};

std::span<const Column> summaryColumns();
std::span<const Column> checksColumns();

QString summaryCell(const ReportReview::SummaryLine &line, int column, const QLocale &locale);
QString findingCell(const ReportReview::Finding &finding, int column, const QLocale &locale);

inline const QString SummaryTitle = QStringLiteral("Resumo");
inline const QString ChecksTitle = QStringLiteral("Conferência");
// The one line of a "Conferência" without findings, naming the rules.
QString noFindings();
inline const QString NoReconciliationLines = QStringLiteral("Nenhum mês do relatório com EFD a comparar.");

// The review of one report and the pages it takes.
struct Pages {
    ReportReview::Review review;
    int detailPages = 1; // the detail lines and the grand total line
    Pagination summary;  // summary lines over the pages after them
    Pagination checks;   // findings (or the one "none" line) after those
    // With EFD files: the "Reconciliação" lines, on the pages after the checks.
    std::optional<EfdReconciliation::Result> reconciliation;
    Pagination reconciliationPages;

    static Pages plan(ReportReview::Review review, int detailPages,
                      std::optional<EfdReconciliation::Result> reconciliation = std::nullopt);
    int summaryFirst() const { return detailPages; }
    int checksFirst() const { return detailPages + summary.pageCount(); }
    int reconciliationFirst() const { return checksFirst() + checks.pageCount(); }
    int pageCount() const { return reconciliationFirst() + (reconciliation ? reconciliationPages.pageCount() : 0); }
};

} // namespace ReviewLayout
