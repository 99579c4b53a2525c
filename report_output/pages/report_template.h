#pragma once

#include "working_table.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <span>

// The "Produtos - PIS/COFINS" template as data: page, bands and elements in
// design pixels (96 per inch), the unit every position below is given in.
namespace ReportTemplate {

constexpr double DesignDpi = 96.0;
constexpr int PageWidth = 1123; // A4 landscape at 96 dpi
constexpr int PageHeight = 794;
constexpr double MarginLeftMm = 4, MarginTopMm = 5, MarginRightMm = 4, MarginBottomMm = 5;

constexpr double mmToDesign(double mm) { return mm * DesignDpi / 25.4; }

// The "Página X de Y" line the review option adds at the foot of every page.
constexpr int FooterHeight = 14;

enum class ElementKind {
    FilledRect, // RLDraw: grey fill with a 1-pixel black outline
    Label,      // fixed caption
    Heading,    // caption set by the report run (movement or period)
    SystemDate, // date at which preparation started
    SystemTime, // time at which preparation started
    FieldText,  // display text of a working-table field
};

enum class HAlign { Left, Right, Centre };

// How a text relates to its box when it does not fit.
enum class WidthBehaviour {
    GrowRight,  // autosize from the left edge
    GrowLeft,   // right-aligned, grows leftward from the right edge
    GrowCentre, // centred, grows about the centre
    Clip,       // fixed box, clipped at its edges
    Elide,      // fixed box, a text that does not fit cut short with "…"
};

enum class HeadingKind { None, Movement, Period };

struct FontStyle {
    const char *family; // as designed; see resolvedFamily()
    int pixelSize;      // design pixels (9 pt at 96 dpi is 12 px)
    bool bold;
};

struct Element {
    const char *name;
    ElementKind kind;
    QRect box; // relative to the band
    FontStyle font;
    HAlign align;
    WidthBehaviour width;
    const char *caption = nullptr; // Label; design text of a Heading
    HeadingKind heading = HeadingKind::None;
    WorkingTable::Field field = WorkingTable::MES; // FieldText only
};

struct Band {
    const char *name;
    QRect box; // relative to the page
    std::span<const Element> elements;
};

const Band &headerBand(); // RLBand11, at the top of every page
const Band &detailBand(); // RLBand14, once per working-table row

inline const QColor FillColour{234, 234, 234}; // 15395562 as a Windows colour
inline const QString Title = QStringLiteral("Produtos - PIS/COFINS");

// The column titles and detail texts in the order they stand on the page,
// pairwise: title i heads detail text i.
std::span<const Element> columnTitles();
// The header band without its column titles: box, titles, date/time, headings.
std::span<const Element> titleBlock();
std::span<const Element> detailTexts();

// The installed family to paint a designed family with: Verdana falls back to
// DejaVu Sans (same design lineage, close metrics), Arial to the
// metric-compatible Liberation Sans.
QString resolvedFamily(const char *designFamily);

} // namespace ReportTemplate
