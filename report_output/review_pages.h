#pragma once

#include <QPointF>
#include <QString>

class QFont;
class QPainter;
struct PreparedReport;
namespace ReportTemplate { struct Element; }

// Painting of report pages, shared by the detail pages and the review
// additions. `currentFont` is the font last set on the painter, so runs of
// texts in one font set it once.

// One element of a band whose top-left corner is at `origin`.
void paintElement(QPainter &painter, const ReportTemplate::Element &element, QPointF origin, const QString &text,
                  const QFont *&currentFont);

// The grand total line after the last detail line, in a detail band at `origin`.
void paintGrandTotal(QPainter &painter, QPointF origin, const PreparedReport &report, const QFont *&currentFont);

// Below the title block of a page after the detail pages: the summary or the checks.
void paintReviewPage(QPainter &painter, int pageIndex, const PreparedReport &report, const QFont *&currentFont);

// "Página X de Y" at the foot of the page.
void paintPageFooter(QPainter &painter, int pageIndex, const PreparedReport &report, const QFont *&currentFont);
