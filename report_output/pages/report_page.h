#pragma once

#include "prepared_report.h"

class ProgressSink;
class QPainter;
class QPagedPaintDevice;

// Paints one page with its top-left corner at the painter's origin, at
// `scale` device pixels per design pixel.
void paintPage(QPainter &painter, int pageIndex, const PreparedReport &report, double scale);

// Paints pages first..last (0-based, inclusive) onto a paged device set up
// for A4 landscape without margins, one device page per report page.
// Returns false when the sink asked to stop.
bool paintPages(QPagedPaintDevice &device, const PreparedReport &report, int first, int last, ProgressSink &sink);
