#include "page_painter.h"

#include "page_fonts.h"
#include "report_template.h"

#include <QPainter>

using namespace ReportTemplate;

PagePainter::PagePainter(QPainter &painter, const PreparedReport &report) : m_painter(painter), m_report(report) {}

void PagePainter::paintElement(const Element &element, QPointF origin, const QString &text)
{
    QPainter &painter = m_painter;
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
    PageFonts::Entry &font = m_report.fonts().of(element.font);
    if (m_currentFont != &font.font) {
        painter.setFont(font.font);
        m_currentFont = &font.font;
    }
    const double baseline = box.top() + font.metrics.ascent();
    if (element.align == HAlign::Left && element.width == WidthBehaviour::GrowRight) {
        painter.drawText(QPointF(box.left(), baseline), text);
        return;
    }
    const double advance = font.advance(text);
    double x = box.left();
    if (element.align == HAlign::Right)
        x = box.right() - advance;
    else if (element.align == HAlign::Centre)
        x = box.center().x() - advance / 2;
    if (element.width == WidthBehaviour::Elide && advance > box.width()) {
        painter.drawText(QPointF(box.left(), baseline), font.metrics.elidedText(text, Qt::ElideRight, box.width()));
        return;
    }
    if (element.width == WidthBehaviour::Clip && advance > box.width()) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(QPointF(x, baseline), text);
        painter.restore();
        m_currentFont = nullptr; // restore() may have reset the font
        return;
    }
    painter.drawText(QPointF(x, baseline), text);
}
