#pragma once

#include <QPointF>

class PagePainter;

// Painting of the review additions on report pages, in the report the
// painter paints.

// The grand total line after the last detail line, in a detail band at `origin`.
void paintGrandTotal(PagePainter &pages, QPointF origin);

// Below the title block of a page after the detail pages: the summary or the checks.
void paintReviewPage(PagePainter &pages, int pageIndex);

// "Página X de Y" at the foot of the page.
void paintPageFooter(PagePainter &pages, int pageIndex);
