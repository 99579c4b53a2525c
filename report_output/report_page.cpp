/*
 * Turns a working table and its headings into painted report pages. A PreparedReport settles the
 * page split and the moment shown up front; paintPages then walks a page range and calls
 * paintPage, which paints the header elements and then either detail rows or a review page. textOf
 * supplies what an element says and paintElement decides where it goes. Painting draws on one
 * process-wide cache of fonts and character widths, and the currentFont pointer handed from call
 * to call is compared by address with the fonts in that cache to skip repeated setFont calls.
 */
#include "report_page.h"

#include "display_format.h"
#include "progress_sink.h"
#include "report_error.h"
#include "report_template.h"
#include "review_layout.h"
#include "review_pages.h"
#include "working_table.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>

using namespace ReportTemplate;

// Keeps the table's address, so the table must outlive the report and keep its row count, from
// which the page split is computed here.
PreparedReport PreparedReport::prepare(const WorkingTable &table, const ReportHeadings &headings,
                                       const QDateTime &preparedAt, const QLocale &locale)
{
    return {&table, headings, preparedAt, locale, Pagination::forReport(table.rowCount()), nullptr};
}

PreparedReport PreparedReport::prepare(const WorkingTable &table, const ReportHeadings &headings,
                                       const QDateTime &preparedAt, ReviewMode mode, const QLocale &locale)
{
    if (mode == ReviewMode::Off)
        return prepare(table, headings, preparedAt, locale);
    // The grand total line follows the last detail line like one more row.
    const Pagination detail = Pagination::forReport(table.rowCount() + 1, true);
    // The plan needs the number of detail pages because the review pages are numbered on from
    // them.
    auto pages = std::make_shared<const ReviewLayout::Pages>(
        ReviewLayout::Pages::plan(ReportReview::review(table), detail.pageCount()));
    return {&table, headings, preparedAt, locale, detail, std::move(pages)};
}

// With review on, the plan's count stands for the whole report, detail pages included, while
// pagination knows the detail pages alone.
int PreparedReport::pageCount() const
{
    return review ? review->pageCount() : pagination.pageCount();
}

QString PreparedReport::preparedDateText() const
{
    return locale.toString(preparedAt.date(), DisplayFormat::shortDateFormat(locale));
}

QString PreparedReport::preparedTimeText() const
{
    // The locale's long time format would add a time zone.
    return preparedAt.time().toString(QStringLiteral("HH:mm:ss"));
}

namespace {

QFont fontFor(const FontSpec &style)
{
    QFont font(resolvedFamily(style.family));
    // Pixels rather than points keep the font on the design grid; the painter's scale then
    // enlarges text and boxes alike, whatever the device's resolution.
    font.setPixelSize(style.pixelSize);
    font.setBold(style.bold);
    // Unhinted advances keep text widths the same on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // No shaping for Latin text: no "fi" ligature, so copied text reads "Cofins".
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Fonts and metrics of the template, resolved once per process.
struct ResolvedFonts {
    struct Entry {
        FontSpec style;
        QFont font;
        QFontMetricsF metrics;
        mutable std::array<qreal, 256> latin1;  // advance per Latin-1 character, -1 until measured

        // Text is unshaped and unkerned (fontFor), so a Latin-1 text's width is
        // the sum of its characters' advances: measuring every value of
        // every row through the shaper would cost as much as painting it.
        qreal advance(const QString &text) const
        {
            qreal sum = 0;
            for (const QChar c : text) {
                // One character beyond Latin-1 hands the whole text to the font metrics, and the
                // sum so far is dropped.
                if (c.unicode() > 0xff)
                    return metrics.horizontalAdvance(text);
                qreal &known = latin1[c.unicode()];
                if (known < 0)
                    known = metrics.horizontalAdvance(c);
                sum += known;
            }
            return sum;
        }
    };
    std::vector<Entry> entries;
    ResolvedFonts() { entries.reserve(16); }  // stable addresses: callers compare them

    // Finds the entry by size, weight and family name, or adds it. Families are C strings, so they
    // are compared by content. The reserve holds 16 distinct styles; one more would move the
    // entries and invalidate the font pointers callers hold.
    const Entry &of(const FontSpec &style)
    {
        for (const Entry &e : entries)
            if (e.style.pixelSize == style.pixelSize && e.style.bold == style.bold
                && qstrcmp(e.style.family, style.family) == 0)
                return e;
        const QFont font = fontFor(style);
        entries.push_back({style, font, QFontMetricsF(font), {}});
        entries.back().latin1.fill(-1);
        return entries.back();
    }
};

ResolvedFonts &fonts()
{
    static ResolvedFonts resolved;
    return resolved;
}

// Only FieldText reads `row`, so paintPage can pass -1 for the header. A FilledRect has no text
// and yields an empty string.
QString textOf(const Element &element, const PreparedReport &report, int row)
{
    switch (element.kind) {
    case ElementKind::Label:
        return QString::fromUtf8(element.caption);
    case ElementKind::Heading:
        return element.heading == HeadingKind::Movement ? report.headings.movement : report.headings.period;
    case ElementKind::SystemDate:
        return report.preparedDateText();
    case ElementKind::SystemTime:
        return report.preparedTimeText();
    case ElementKind::FieldText:
        return report.table->displayText(row, element.field, report.locale);
    case ElementKind::FilledRect:
        break;
    }
    return {};
}

} // namespace

void paintElement(QPainter &painter, const Element &element, QPointF origin, const QString &text,
                  const QFont *&currentFont)
{
    const QRectF box = QRectF(element.box).translated(origin);
    if (element.kind == ElementKind::FilledRect) {
        painter.fillRect(box, FillColour);
        painter.setPen(QPen(Qt::black, 1.0));
        painter.setBrush(Qt::NoBrush);
        // The outline's centre line half a pixel inside keeps it within the box.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    if (text.isEmpty())
        return;
    const ResolvedFonts::Entry &font = fonts().of(element.font);
    if (currentFont != &font.font) {
        painter.setFont(font.font);
        currentFont = &font.font;
    }
    // drawText() at a point expects the baseline, so adding the ascent makes the top of the text
    // meet the top of the box. The box height plays no part.
    const double baseline = box.top() + font.metrics.ascent();
    // Text that starts at the left edge and may grow needs no measuring.
    if (element.align == HAlign::Left && element.width == WidthBehaviour::GrowRight) {
        painter.drawText(QPointF(box.left(), baseline), text);
        return;
    }
    // Right-aligned text may start left of its box. The TOTAL box ends at 15 + 612 + 40 = 667 on
    // the page, so a text 55 wide starts at 612, 15 before the box's left edge at 627.
    const double advance = font.advance(text);
    double x = box.left();
    if (element.align == HAlign::Right)
        x = box.right() - advance;
    else if (element.align == HAlign::Centre)
        x = box.center().x() - advance / 2;
    // Only a text that is really too wide pays for save, clip and restore. IntersectClip narrows a
    // clip already in force instead of replacing it.
    if (element.width == WidthBehaviour::Clip && advance > box.width()) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(QPointF(x, baseline), text);
        painter.restore();
        currentFont = nullptr;  // restore() may have reset the font
        return;
    }
    painter.drawText(QPointF(x, baseline), text);
}

void paintPage(QPainter &painter, int pageIndex, const PreparedReport &report, double scale)
{
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    // Null matches no cached font, so the first text on the page sets its font whatever the
    // painter held before.
    const QFont *currentFont = nullptr;

    const Band &header = headerBand();
    // Review pages follow the detail pages: with three detail pages, indices 0 to 2 show rows and
    // index 3 is the first review page. They get the title block without the column titles.
    const bool reviewPage = report.review && pageIndex >= report.pagination.pageCount();
    for (const Element &element : reviewPage ? titleBlock() : header.elements) {
        if (element.kind == ElementKind::FilledRect)
            currentFont = nullptr;  // the outline pen is set there; text pen below
        paintElement(painter, element, header.box.topLeft(), textOf(element, report, -1), currentFont);
        painter.setPen(Qt::black);
    }

    if (reviewPage) {
        paintReviewPage(painter, pageIndex, report, currentFont);
    } else {
        const Band &detail = detailBand();
        const Pagination::Range range = report.pagination.rows(pageIndex);
        for (int i = 0; i < range.count; ++i) {
            // Each row repeats the detail band one band height lower: with top 98 and height 12,
            // the third row (i = 2) starts at 122.
            const QPointF origin(detail.box.left(), detail.box.top() + i * detail.box.height());
            const int row = range.first + i;
            if (row == report.table->rowCount()) {  // only with the review option on
                paintGrandTotal(painter, origin, report, currentFont);
                continue;
            }
            for (const Element &element : detail.elements)
                paintElement(painter, element, origin, textOf(element, report, row), currentFont);
        }
    }
    if (report.review)
        paintPageFooter(painter, pageIndex, report, currentFont);
    painter.restore();
}

bool paintPages(QPagedPaintDevice &device, const PreparedReport &report, int first, int last,
                ProgressSink &sink)
{
    // Limits the range to existing pages. If nothing is left, the loop does not run and the result
    // is still true.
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
        // begin() has already opened the first device page, so a new one is asked for only between
        // pages; otherwise the output would start with a blank page.
        if (page > first)
            device.newPage();
        paintPage(painter, page, report, scale);
        sink.advance();
        // Lets a pending stop request from the user arrive before the next page checks for it.
        sink.processEvents();
    }
    painter.end();
    return true;
}
