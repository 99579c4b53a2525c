#pragma once

#include "pagination.h"
#include "report_headings.h"
#include "review_mode.h"

#include <QDateTime>
#include <QLocale>

#include <memory>

class ProgressSink;
class QPainter;
class QPagedPaintDevice;
class WorkingTable;
namespace ReviewLayout { struct Pages; }

// A report ready to paint: the rows it reads (not copied), its headings and
// the moment its preparation started. Preparing is cheap: pages are painted
// from their row ranges when they are needed.
struct PreparedReport {
    const WorkingTable *table = nullptr;
    ReportHeadings headings;
    QDateTime preparedAt;
    QLocale locale;
    Pagination pagination;  // the detail pages
    std::shared_ptr<const ReviewLayout::Pages> review;  // null while the option is off

    static PreparedReport prepare(const WorkingTable &table, const ReportHeadings &headings,
                                  const QDateTime &preparedAt, const QLocale &locale = QLocale());
    static PreparedReport prepare(const WorkingTable &table, const ReportHeadings &headings,
                                  const QDateTime &preparedAt, ReviewMode mode, const QLocale &locale = QLocale());

    int pageCount() const;
    ReviewMode reviewMode() const { return review ? ReviewMode::On : ReviewMode::Off; }
    QString preparedDateText() const;  // the locale's short date
    QString preparedTimeText() const;  // HH:mm:ss
};

// Paints one page with its top-left corner at the painter's origin, at
// `scale` device pixels per design pixel.
void paintPage(QPainter &painter, int pageIndex, const PreparedReport &report, double scale);

// Paints pages first..last (0-based, inclusive) onto a paged device set up
// for A4 landscape without margins, one device page per report page.
// Returns false when the sink asked to stop.
bool paintPages(QPagedPaintDevice &device, const PreparedReport &report, int first, int last,
                ProgressSink &sink);
