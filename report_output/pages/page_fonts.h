#pragma once

#include "report_template.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <array>
#include <deque>

// The template's fonts with their metrics, resolved once per report rather
// than once per text painted.
class PageFonts
{
public:
    struct Entry {
        ReportTemplate::FontStyle style;
        QFont font;
        QFontMetricsF metrics;
        std::array<qreal, 256> latin1; // advance per Latin-1 character, -1 until measured

        // Text is unshaped and unkerned, so a Latin-1 text's width is the sum
        // of its characters' advances: measuring every value of every row
        // through the shaper would cost as much as painting it.
        qreal advance(const QString &text);
    };

    // The entry stays where it is for the life of this object.
    Entry &of(const ReportTemplate::FontStyle &style);

private:
    std::deque<Entry> m_entries; // a deque: growing moves no entry
};
