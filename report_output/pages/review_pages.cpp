#include "review_pages.h"

#include "display_format.h"
#include "page_painter.h"
#include "reconciliation_layout.h"
#include "report_template.h"
#include "review_layout.h"
#include "working_table.h"

#include <QPainter>

#include <optional>

using namespace ReportTemplate;

namespace {

constexpr FontStyle SectionTitleFont{"Verdana", 12, true};
constexpr FontStyle ColumnTitleFont{"Verdana", 9, true};
constexpr FontStyle LineFont{"Verdana", 9, false};
constexpr FontStyle TotalFont{"Verdana", 9, true};
constexpr FontStyle FooterFont{"Verdana", 11, false};

Element textElement(QRect box, FontStyle font, HAlign align, WidthBehaviour behaviour)
{
    return Element{"", ElementKind::Label, box, font, align, behaviour};
}

// A thin rule across the band above a total line.
void paintRule(PagePainter &pages, QPointF origin)
{
    const Band &detail = detailBand();
    QPainter &painter = pages.painter();
    painter.save();
    painter.setPen(QPen(Qt::black, 0.75));
    painter.drawLine(QPointF(origin.x() + 9, origin.y() - 0.5),
                     QPointF(origin.x() + detail.box.width() - 7, origin.y() - 0.5));
    painter.restore();
    pages.forgetFont();
}

template<typename Cell>
void paintLine(PagePainter &pages, std::span<const ReviewLayout::Column> columns, QPointF origin, FontStyle font,
               const Cell &cell)
{
    for (int c = 0; c < int(columns.size()); ++c) {
        const ReviewLayout::Column &column = columns[size_t(c)];
        const Element element = textElement({column.left, -1, column.width, 12}, font, column.align, column.behaviour);
        pages.paintElement(element, origin, cell(c));
    }
}

void paintColumnTitles(PagePainter &pages, std::span<const ReviewLayout::Column> columns)
{
    const Band &header = headerBand();
    for (const ReviewLayout::Column &column : columns) {
        const bool right = column.align == HAlign::Right;
        const Element element = textElement({column.left, 66, column.width, 12}, ColumnTitleFont, column.align,
                                            right ? WidthBehaviour::GrowLeft : WidthBehaviour::GrowRight);
        pages.paintElement(element, header.box.topLeft(), QString::fromUtf8(column.title));
    }
}

void paintSectionTitle(PagePainter &painter, const QString &title)
{
    const Element element = textElement({846, 45, 200, 14}, SectionTitleFont, HAlign::Left, WidthBehaviour::GrowRight);
    painter.paintElement(element, headerBand().box.topLeft(), title);
}

// The "Reconciliação" pages: the month summary in bold, warnings across the line.
void paintReconciliationPage(PagePainter &painter, int pageIndex)
{
    const PreparedReport &report = painter.report();
    const ReviewLayout::Pages &pages = *report.review();
    paintSectionTitle(painter, ReconciliationLayout::Title);
    const auto columns = ReconciliationLayout::columns();
    paintColumnTitles(painter, columns);
    const Band &detail = detailBand();
    const std::vector<EfdReconciliation::Line> &lines = pages.reconciliation->lines;
    const Pagination::Range range = pages.reconciliationPages.rows(pageIndex - pages.reconciliationFirst());
    const Element across = textElement({71, -1, 1015, 12}, LineFont, HAlign::Left, WidthBehaviour::Clip);
    for (int i = 0; i < range.count; ++i) {
        const QPointF origin(detail.box.left(), detail.box.top() + i * detail.box.height());
        if (lines.empty()) {
            painter.paintElement(across, origin, ReviewLayout::NoReconciliationLines);
            continue;
        }
        const EfdReconciliation::Line &line = lines[size_t(range.first) + size_t(i)];
        if (line.kind == EfdReconciliation::Line::Kind::Warning) {
            paintLine(painter, columns.first(1), origin, LineFont,
                      [&](int) { return EfdReconciliation::kindText(line.kind); });
            painter.paintElement(across, origin, line.detalhe);
            continue;
        }
        const bool summary = line.kind == EfdReconciliation::Line::Kind::Summary;
        paintLine(painter, columns, origin, summary ? TotalFont : LineFont,
                  [&](int c) { return ReconciliationLayout::cell(line, c, report.locale()); });
    }
}

} // namespace

void paintGrandTotal(PagePainter &pages, QPointF origin)
{
    const PreparedReport &report = pages.report();
    const ReportReview::GrandTotal &total = report.review()->review.grandTotal;
    paintRule(pages, origin);
    auto value = [&](WorkingTable::Field field) -> QString {
        if (field == WorkingTable::MES)
            return ReportReview::GrandTotal::Label;
        const std::optional<double> sum = total.sum(field);
        return sum ? DisplayFormat::formatFloat(*sum, WorkingTable::displayFormat(field), report.locale()) : QString();
    };
    // The detail band's own columns, so the sums stand under their values; only
    // the label is bold, as bold sums would run into each other.
    for (const Element &detail : detailBand().elements) {
        const QString text = value(detail.field);
        if (text.isEmpty())
            continue;
        Element element = detail;
        if (detail.field == WorkingTable::MES)
            element.font = TotalFont;
        pages.paintElement(element, origin, text);
    }
}

void paintReviewPage(PagePainter &painter, int pageIndex)
{
    const PreparedReport &report = painter.report();
    const ReviewLayout::Pages &pages = *report.review();
    if (pages.reconciliation && pageIndex >= pages.reconciliationFirst()) {
        paintReconciliationPage(painter, pageIndex);
        return;
    }
    const bool summary = pageIndex < pages.checksFirst();
    const Band &header = headerBand();
    const Element title = textElement({846, 45, 200, 14}, SectionTitleFont, HAlign::Left, WidthBehaviour::GrowRight);
    painter.paintElement(title, header.box.topLeft(), summary ? ReviewLayout::SummaryTitle : ReviewLayout::ChecksTitle);
    const auto columns = summary ? ReviewLayout::summaryColumns() : ReviewLayout::checksColumns();
    paintColumnTitles(painter, columns);

    const Band &detail = detailBand();
    const Pagination &pagination = summary ? pages.summary : pages.checks;
    const Pagination::Range range = pagination.rows(pageIndex - (summary ? pages.summaryFirst() : pages.checksFirst()));
    for (int i = 0; i < range.count; ++i) {
        const QPointF origin(detail.box.left(), detail.box.top() + i * detail.box.height());
        const int index = range.first + i;
        if (summary) {
            const ReportReview::SummaryLine &line = pages.review.summary[size_t(index)];
            const bool total = line.kind != ReportReview::SummaryLine::Kind::Rates;
            if (total)
                paintRule(painter, origin);
            paintLine(painter, columns, origin, total ? TotalFont : LineFont,
                      [&](int c) { return ReviewLayout::summaryCell(line, c, report.locale()); });
        } else if (pages.review.findings.empty()) {
            const Element none = textElement({9, -1, 1000, 12}, LineFont, HAlign::Left, WidthBehaviour::GrowRight);
            painter.paintElement(none, origin, ReviewLayout::noFindings());
        } else {
            const ReportReview::Finding &finding = pages.review.findings[size_t(index)];
            paintLine(painter, columns, origin, LineFont,
                      [&](int c) { return ReviewLayout::findingCell(finding, c, report.locale()); });
        }
    }
}

void paintPageFooter(PagePainter &pages, int pageIndex)
{
    const Band &detail = detailBand();
    const double top = PageHeight - mmToDesign(MarginBottomMm) - FooterHeight + 1;
    const Element footer = textElement({886, 0, 200, 13}, FooterFont, HAlign::Right, WidthBehaviour::GrowLeft);
    pages.paintElement(footer, QPointF(detail.box.left(), top),
                       QStringLiteral("Página %1 de %2").arg(pageIndex + 1).arg(pages.report().pageCount()));
}
