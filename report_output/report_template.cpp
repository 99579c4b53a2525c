/*
 * Describes the fixed layout of a report page as constant tables: a header band with the title
 * block and column titles, and a detail band that is repeated for each row. Element boxes are
 * relative to their band, and band boxes are relative to the page. The page painter and the
 * spreadsheet export both read these tables, so a change here reaches both. Array order carries
 * meaning: the title block is cut off by count, and column titles and detail texts are paired by
 * index. Font names pass through resolvedFamily, which substitutes families that are not
 * installed.
 */
#include "report_template.h"

#include <QFontDatabase>
#include <QHash>

#include <array>

namespace ReportTemplate {

namespace {

constexpr FontSpec TitleFont{"Verdana", 12, true};     // -12 px, 9 pt bold
constexpr FontSpec StampLabelFont{"Verdana", 11, true}; // -11 px, 8 pt bold
constexpr FontSpec StampFont{"Verdana", 11, false};
constexpr FontSpec ColumnTitleFont{"Verdana", 9, true}; // -9 px, 7 pt bold
constexpr FontSpec DetailFont{"Verdana", 9, false};

using E = Element;
using K = ElementKind;
using A = HAlign;
using W = WidthBehaviour;
using F = WorkingTable::Field;

// Title block first, then the column titles in page order (columnTitles()).
constexpr int TitleBlockCount = 8;
// The filled rectangle comes first so that the title texts are painted over it. Adding a title
// element means raising TitleBlockCount as well, or columnTitles() would start one element early
// and shift the headings against their columns. The "Ref.:" captions of the two Heading entries
// are not painted, because textOf() takes a heading's text from the report.
const std::array<Element, TitleBlockCount + 14> headerElements{{
    {"RLDraw7", K::FilledRect, {5, 9, 1082, 53}, {}, A::Left, W::Clip},
    {"RLLabel38", K::Label, {475, 14, 145, 14}, TitleFont, A::Left, W::GrowRight, "Relatórios Gerenciais"},
    {"RLLabel39", K::Label, {467, 29, 162, 14}, TitleFont, A::Left, W::GrowRight, "Produtos - PIS/COFINS"},
    {"RLLabel45", K::Label, {846, 31, 77, 13}, StampLabelFont, A::Left, W::GrowRight, "Data/Hora:"},
    {"RLSystemInfo6", K::SystemDate, {928, 31, 41, 13}, StampFont, A::Left, W::GrowRight},
    {"RLSystemInfo7", K::SystemTime, {1005, 31, 41, 13}, StampFont, A::Left, W::GrowRight},
    {"RLLabel13", K::Heading, {9, 45, 35, 14}, TitleFont, A::Left, W::GrowRight, "Ref.:", HeadingKind::Movement},
    {"RLLabel46", K::Heading, {529, 45, 36, 14}, TitleFont, A::Centre, W::GrowCentre, "Ref.:", HeadingKind::Period},

    {"RLLabel1", K::Label, {9, 66, 27, 12}, ColumnTitleFont, A::Left, W::GrowRight, "Data"},
    {"RLLabel14", K::Label, {62, 66, 30, 12}, ColumnTitleFont, A::Left, W::GrowRight, "CFOP"},
    {"RLLabel2", K::Label, {105, 66, 36, 12}, ColumnTitleFont, A::Left, W::GrowRight, "Código"},
    {"RLLabel3", K::Label, {217, 66, 50, 12}, ColumnTitleFont, A::Left, W::GrowRight, "Descrição"},
    {"RLLabel15", K::Label, {461, 66, 24, 12}, ColumnTitleFont, A::Left, W::GrowRight, "NCM"},
    {"RLLabel4", K::Label, {557, 66, 37, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Quant."},
    {"RLLabel5", K::Label, {607, 66, 45, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Total R$"},
    {"RLLabel6", K::Label, {665, 66, 53, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Aliq. Icms"},
    {"RLLabel7", K::Label, {721, 66, 54, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Base Icms"},
    {"RLLabel8", K::Label, {779, 66, 56, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Valor Icms"},
    {"RLLabel11", K::Label, {843, 66, 44, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Aliq PIS"},
    {"RLLabel12", K::Label, {891, 66, 50, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Valor PIS"},
    {"RLLabel9", K::Label, {961, 66, 57, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Aliq Cofins"},
    {"RLLabel10", K::Label, {1023, 66, 63, 12}, ColumnTitleFont, A::Right, W::GrowLeft, "Valor Cofins"},
}};

// Entry n belongs under column title n. Right-aligned boxes share their right edge with their
// title, for example 515 + 79 = 557 + 37 = 594 for QUANTIDADE, so numbers line up with the heading
// and a long one grows to the left instead of being cut. CFOP, CODIGO, DESCRICAO and NCM are
// clipped to their box. The top of -1 lifts the text one pixel above its band.
const std::array<Element, 14> detailElements{{
    {"RLDBText16", K::FieldText, {9, -1, 26, 12}, DetailFont, A::Left, W::GrowRight, nullptr, HeadingKind::None, F::MES},
    {"RLDBText10", K::FieldText, {61, -1, 43, 12}, DetailFont, A::Left, W::Clip, nullptr, HeadingKind::None, F::CFOP},
    {"RLDBText1", K::FieldText, {105, -1, 99, 12}, DetailFont, A::Left, W::Clip, nullptr, HeadingKind::None, F::CODIGO},
    {"RLDBText17", K::FieldText, {217, -1, 242, 12}, DetailFont, A::Left, W::Clip, nullptr, HeadingKind::None, F::DESCRICAO},
    {"RLDBText11", K::FieldText, {461, -1, 71, 12}, DetailFont, A::Left, W::Clip, nullptr, HeadingKind::None, F::NCM},
    {"RLDBText15", K::FieldText, {515, -1, 79, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::QUANTIDADE},
    {"RLDBText2", K::FieldText, {612, -1, 40, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::TOTAL},
    {"RLDBText3", K::FieldText, {652, -1, 66, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::ALIQ_ICMS},
    {"RLDBText4", K::FieldText, {708, -1, 67, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::BASE_ICMS},
    {"RLDBText5", K::FieldText, {759, -1, 76, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::VALOR_ICMS},
    {"RLDBText6", K::FieldText, {831, -1, 56, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::ALIQ_PIS},
    {"RLDBText7", K::FieldText, {875, -1, 66, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::VALOR_PIS},
    {"RLDBText8", K::FieldText, {938, -1, 80, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::ALIQ_COFINS},
    {"RLDBText9", K::FieldText, {996, -1, 90, 12}, DetailFont, A::Right, W::GrowLeft, nullptr, HeadingKind::None, F::VALOR_COFINS},
}};

// The header ends at 19 + 79 = 98, exactly where the first detail row begins; changing its height
// means moving the detail band too.
const Band header{"RLBand11", {15, 19, 1093, 79}, headerElements};
// The box is that of the first row; its height of 12 is also the distance from one row to the
// next.
const Band detail{"RLBand14", {15, 98, 1093, 12}, detailElements};

} // namespace

const Band &headerBand() { return header; }
const Band &detailBand() { return detail; }

// A view into the static array, starting at index 8, so it stays valid for the whole run. Index n
// is the same column as in detailTexts().
std::span<const Element> columnTitles()
{
    return std::span<const Element>(headerElements).subspan(TitleBlockCount);
}

// Kept apart from the column titles because review pages show only this part of the header.
std::span<const Element> titleBlock()
{
    return std::span<const Element>(headerElements).first(TitleBlockCount);
}

std::span<const Element> detailTexts() { return detailElements; }

// Looks the family up once per name and remembers the answer, which spares listing the installed
// fonts again; a font installed later goes unnoticed until the next start. Without Verdana
// installed, "Verdana" gives "DejaVu Sans". Any other missing family except Arial is returned
// unchanged, which leaves the substitution to Qt.
QString resolvedFamily(const char *designFamily)
{
    static QHash<QByteArray, QString> cache;
    const QByteArray key(designFamily);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QString family = QString::fromLatin1(designFamily);
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        if (key == "Verdana")
            family = QStringLiteral("DejaVu Sans");
        else if (key == "Arial")
            family = QStringLiteral("Liberation Sans");
    }
    cache.insert(key, family);
    return family;
}

} // namespace ReportTemplate
