#pragma once

#include "prepared_report.h"

#include <QPointF>
#include <QString>

class QFont;
class QPainter;
namespace ReportTemplate {
struct Element;
}

// Paints the elements of report pages in the report's fonts. Runs of texts in
// one font set it on the painter once.
class PagePainter
{
public:
    PagePainter(QPainter &painter, const PreparedReport &report);

    QPainter &painter() const { return m_painter; }
    const PreparedReport &report() const { return m_report; }

    // One element of a band whose top-left corner is at `origin`.
    void paintElement(const ReportTemplate::Element &element, QPointF origin, const QString &text);
    // Something else set the painter's font or state: set ours again on the next text.
    void forgetFont() { m_currentFont = nullptr; }

private:
    QPainter &m_painter;
    const PreparedReport &m_report;
    const QFont *m_currentFont = nullptr; // the font last set on the painter, in the report's fonts
};
