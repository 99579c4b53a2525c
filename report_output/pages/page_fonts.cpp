#include "page_fonts.h"

using namespace ReportTemplate;

namespace {

QFont fontFor(const FontStyle &style)
{
    QFont font(resolvedFamily(style.family));
    font.setPixelSize(style.pixelSize);
    font.setBold(style.bold);
    // Unhinted advances keep text widths the same on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    // No shaping for Latin text: no "fi" ligature, so copied text reads "Cofins".
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

qreal PageFonts::Entry::advance(const QString &text)
{
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return metrics.horizontalAdvance(text);
        qreal &known = latin1[c.unicode()];
        if (known < 0)
            known = metrics.horizontalAdvance(c);
        sum += known;
    }
    return sum;
}

PageFonts::Entry &PageFonts::of(const FontStyle &style)
{
    for (Entry &e : m_entries)
        if (e.style.pixelSize == style.pixelSize && e.style.bold == style.bold
            && qstrcmp(e.style.family, style.family) == 0)
            return e;
    const QFont font = fontFor(style);
    Entry &entry = m_entries.emplace_back(Entry{style, font, QFontMetricsF(font), {}});
    entry.latin1.fill(-1);
    return entry;
}
