#pragma once

#include "pagination.h"
#include "report_headings.h"
#include "review_mode.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <memory>
#include <vector>

class PageFonts;
class WorkingTable;
namespace Efd {
struct File;
}
namespace ReviewLayout {
struct Pages;
}

// One report ready for every output: the preview, printing and each saved
// format read the same value. It reads the rows in place (the run that filled
// the table keeps it), so a temporary table is refused at compile time.
// Copies are cheap and share the review plan and the page fonts; preparing is
// cheap too, as pages are painted from their row ranges when needed.
class PreparedReport
{
public:
    PreparedReport(const WorkingTable &table, const ReportHeadings &headings, const QDateTime &preparedAt,
                   ReviewMode mode = ReviewMode::Off, const QLocale &locale = QLocale());
    PreparedReport(const WorkingTable &&, const ReportHeadings &, const QDateTime &, ReviewMode = ReviewMode::Off,
                   const QLocale & = QLocale()) = delete;

    // The same report, with or without the review additions.
    PreparedReport withReview(ReviewMode mode) const;
    // The same report reconciled with EFD-Contribuições files: with the
    // review on, its "Reconciliação" follows the "Conferência".
    PreparedReport withEfd(std::shared_ptr<const std::vector<Efd::File>> files) const;
    const std::vector<Efd::File> *efdFiles() const { return m_efd.get(); }

    const WorkingTable &table() const { return *m_table; }
    const ReportHeadings &headings() const { return m_headings; }
    const QDateTime &preparedAt() const { return m_preparedAt; }
    const QLocale &locale() const { return m_locale; }
    const Pagination &pagination() const { return m_pagination; }        // the detail pages
    const ReviewLayout::Pages *review() const { return m_review.get(); } // null while the option is off
    ReviewMode reviewMode() const { return m_review ? ReviewMode::On : ReviewMode::Off; }

    int pageCount() const;
    QString preparedDateText() const; // the locale's short date
    QString preparedTimeText() const; // HH:mm:ss

    // The fonts the pages are painted with, measured once for all copies.
    PageFonts &fonts() const { return *m_fonts; }

private:
    void plan(ReviewMode mode); // the pages, with or without the review additions

    const WorkingTable *m_table;
    ReportHeadings m_headings;
    QDateTime m_preparedAt;
    QLocale m_locale;
    Pagination m_pagination;
    std::shared_ptr<const ReviewLayout::Pages> m_review;
    std::shared_ptr<const std::vector<Efd::File>> m_efd; // files to reconcile with, shared by the copies
    std::shared_ptr<PageFonts> m_fonts;
};
