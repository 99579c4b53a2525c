#include "report_page.h"

#include "page_fonts.h"
#include "page_painter.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_template.h"
#include "review_pages.h"
#include "working_table.h"

#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

using namespace ReportTemplate;

namespace {

QString textOf(const Element &element, const PreparedReport &report, int row)
{
    switch (element.kind) {
    case ElementKind::Label: return QString::fromUtf8(element.caption);
    case ElementKind::Heading:
        return element.heading == HeadingKind::Movement ? report.headings().movementText()
                                                        : report.headings().periodText(report.locale());
    case ElementKind::SystemDate: return report.preparedDateText();
    case ElementKind::SystemTime: return report.preparedTimeText();
    case ElementKind::FieldText: return report.table().displayText(row, element.field, report.locale());
    case ElementKind::FilledRect: break;
    }
    return {};
}

} // namespace

void paintPage(QPainter &painter, int pageIndex, const PreparedReport &report, double scale)
{
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    PagePainter pages(painter, report);

    const Band &header = headerBand();
    const bool reviewPage = report.review() && pageIndex >= report.pagination().pageCount();
    for (const Element &element : reviewPage ? titleBlock() : header.elements) {
        if (element.kind == ElementKind::FilledRect)
            pages.forgetFont(); // the outline pen is set there; text pen below
        pages.paintElement(element, header.box.topLeft(), textOf(element, report, -1));
        painter.setPen(Qt::black);
    }

    if (reviewPage) {
        paintReviewPage(pages, pageIndex);
    } else {
        const Band &detail = detailBand();
        const Pagination::Range range = report.pagination().rows(pageIndex);
        for (int i = 0; i < range.count; ++i) {
            const QPointF origin(detail.box.left(), detail.box.top() + i * detail.box.height());
            const int row = range.first + i;
            if (row == report.table().rowCount()) { // only with the review option on
                paintGrandTotal(pages, origin);
                continue;
            }
            for (const Element &element : detail.elements)
                pages.paintElement(element, origin, textOf(element, report, row));
        }
    }
    if (report.review())
        paintPageFooter(pages, pageIndex);
    painter.restore();
}

bool paintPages(QPagedPaintDevice &device, const PreparedReport &report, int first, int last, ProgressSink &sink)
{
    first = std::max(first, 0);
    last = std::min(last, report.pageCount() - 1);
    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError(QStringLiteral("Não foi possível iniciar a impressão das páginas do relatório."));
    const double scale = device.logicalDpiX() / DesignDpi;
    sink.setMaximum(last - first + 1);
    sink.setPosition(0);
    for (int page = first; page <= last; ++page) {
        if (sink.stopRequested()) {
            painter.end();
            return false;
        }
        if (page > first)
            device.newPage();
        paintPage(painter, page, report, scale);
        sink.advance();
        sink.processEvents();
    }
    painter.end();
    return true;
}
