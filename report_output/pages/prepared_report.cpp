#include "prepared_report.h"

#include "display_format.h"
#include "efd_file.h"
#include "efd_reconciliation.h"
#include "page_fonts.h"
#include "report_review.h"
#include "review_layout.h"
#include "working_table.h"

#include <iterator>

PreparedReport::PreparedReport(const WorkingTable &table, const ReportHeadings &headings, const QDateTime &preparedAt,
                               ReviewMode mode, const QLocale &locale)
    : m_table(&table),
      m_headings(headings),
      m_preparedAt(preparedAt),
      m_locale(locale),
      m_fonts(std::make_shared<PageFonts>())
{
    plan(mode);
}

PreparedReport PreparedReport::withReview(ReviewMode mode) const
{
    PreparedReport report = *this;
    report.plan(mode);
    return report;
}

PreparedReport PreparedReport::withEfd(std::shared_ptr<const std::vector<Efd::File>> files) const
{
    PreparedReport report = *this;
    report.m_efd = std::move(files);
    report.plan(reviewMode());
    return report;
}

void PreparedReport::plan(ReviewMode mode)
{
    if (mode == ReviewMode::Off) {
        m_pagination = Pagination::forReport(m_table->rowCount());
        m_review = nullptr;
        return;
    }
    // The grand total line follows the last detail line like one more row.
    m_pagination = Pagination::forReport(m_table->rowCount() + 1, true);
    ReportReview::Review review = ReportReview::review(*m_table);
    std::optional<EfdReconciliation::Result> reconciliation;
    if (m_efd) {
        reconciliation = EfdReconciliation::reconcile(*m_table, m_headings, *m_efd);
        // What the filing explains joins the other rules' findings.
        std::move(reconciliation->findings.begin(), reconciliation->findings.end(),
                  std::back_inserter(review.findings));
        reconciliation->findings.clear();
    }
    m_review = std::make_shared<const ReviewLayout::Pages>(
        ReviewLayout::Pages::plan(std::move(review), m_pagination.pageCount(), std::move(reconciliation)));
}

int PreparedReport::pageCount() const { return m_review ? m_review->pageCount() : m_pagination.pageCount(); }

QString PreparedReport::preparedDateText() const
{
    return m_locale.toString(m_preparedAt.date(), DisplayFormat::shortDateFormat(m_locale));
}

QString PreparedReport::preparedTimeText() const
{
    // The locale's long time format would add a time zone.
    return m_preparedAt.time().toString(QStringLiteral("HH:mm:ss"));
}
