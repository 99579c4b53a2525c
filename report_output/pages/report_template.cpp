#include "report_template.h"

#include <QFontDatabase>
#include <QHash>

#include <array>

namespace ReportTemplate {

namespace {

constexpr FontStyle TitleFont{"Verdana", 12, true};      // -12 px, 9 pt bold
constexpr FontStyle StampLabelFont{"Verdana", 11, true}; // -11 px, 8 pt bold
constexpr FontStyle StampFont{"Verdana", 11, false};
constexpr FontStyle ColumnTitleFont{"Verdana", 9, true}; // -9 px, 7 pt bold
constexpr FontStyle DetailFont{"Verdana", 9, false};

using Kind = ElementKind;
using Align = HAlign;
using Width = WidthBehaviour;
using Field = WorkingTable::Field;

// Title block first, then the column titles in page order (columnTitles()).
constexpr int TitleBlockCount = 8;
const std::array<Element, TitleBlockCount + 14> headerElements{{
    {"RLDraw7", Kind::FilledRect, {5, 9, 1082, 53}, {}, Align::Left, Width::Clip},
    {"RLLabel38", Kind::Label, {475, 14, 145, 14}, TitleFont, Align::Left, Width::GrowRight, "Relatórios Gerenciais"},
    {"RLLabel39", Kind::Label, {467, 29, 162, 14}, TitleFont, Align::Left, Width::GrowRight, "Produtos - PIS/COFINS"},
    {"RLLabel45", Kind::Label, {846, 31, 77, 13}, StampLabelFont, Align::Left, Width::GrowRight, "Data/Hora:"},
    {"RLSystemInfo6", Kind::SystemDate, {928, 31, 41, 13}, StampFont, Align::Left, Width::GrowRight},
    {"RLSystemInfo7", Kind::SystemTime, {1005, 31, 41, 13}, StampFont, Align::Left, Width::GrowRight},
    {"RLLabel13",
     Kind::Heading,
     {9, 45, 35, 14},
     TitleFont,
     Align::Left,
     Width::GrowRight,
     "Ref.:",
     HeadingKind::Movement},
    {"RLLabel46",
     Kind::Heading,
     {529, 45, 36, 14},
     TitleFont,
     Align::Centre,
     Width::GrowCentre,
     "Ref.:",
     HeadingKind::Period},

    {"RLLabel1", Kind::Label, {9, 66, 27, 12}, ColumnTitleFont, Align::Left, Width::GrowRight, "Data"},
    {"RLLabel14", Kind::Label, {62, 66, 30, 12}, ColumnTitleFont, Align::Left, Width::GrowRight, "CFOP"},
    {"RLLabel2", Kind::Label, {105, 66, 36, 12}, ColumnTitleFont, Align::Left, Width::GrowRight, "Código"},
    {"RLLabel3", Kind::Label, {217, 66, 50, 12}, ColumnTitleFont, Align::Left, Width::GrowRight, "Descrição"},
    {"RLLabel15", Kind::Label, {461, 66, 24, 12}, ColumnTitleFont, Align::Left, Width::GrowRight, "NCM"},
    {"RLLabel4", Kind::Label, {557, 66, 37, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Quant."},
    {"RLLabel5", Kind::Label, {607, 66, 45, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Total R$"},
    {"RLLabel6", Kind::Label, {665, 66, 53, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Aliq. Icms"},
    {"RLLabel7", Kind::Label, {721, 66, 54, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Base Icms"},
    {"RLLabel8", Kind::Label, {779, 66, 56, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Valor Icms"},
    {"RLLabel11", Kind::Label, {843, 66, 44, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Aliq PIS"},
    {"RLLabel12", Kind::Label, {891, 66, 50, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Valor PIS"},
    {"RLLabel9", Kind::Label, {961, 66, 57, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Aliq Cofins"},
    {"RLLabel10", Kind::Label, {1023, 66, 63, 12}, ColumnTitleFont, Align::Right, Width::GrowLeft, "Valor Cofins"},
}};

const std::array<Element, 14> detailElements{{
    {"RLDBText16",
     Kind::FieldText,
     {9, -1, 26, 12},
     DetailFont,
     Align::Left,
     Width::GrowRight,
     nullptr,
     HeadingKind::None,
     Field::MES},
    {"RLDBText10",
     Kind::FieldText,
     {61, -1, 43, 12},
     DetailFont,
     Align::Left,
     Width::Clip,
     nullptr,
     HeadingKind::None,
     Field::CFOP},
    {"RLDBText1",
     Kind::FieldText,
     {105, -1, 99, 12},
     DetailFont,
     Align::Left,
     Width::Clip,
     nullptr,
     HeadingKind::None,
     Field::CODIGO},
    {"RLDBText17",
     Kind::FieldText,
     {217, -1, 242, 12},
     DetailFont,
     Align::Left,
     Width::Clip,
     nullptr,
     HeadingKind::None,
     Field::DESCRICAO},
    {"RLDBText11",
     Kind::FieldText,
     {461, -1, 71, 12},
     DetailFont,
     Align::Left,
     Width::Clip,
     nullptr,
     HeadingKind::None,
     Field::NCM},
    {"RLDBText15",
     Kind::FieldText,
     {515, -1, 79, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::QUANTIDADE},
    {"RLDBText2",
     Kind::FieldText,
     {612, -1, 40, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::TOTAL},
    {"RLDBText3",
     Kind::FieldText,
     {652, -1, 66, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::ALIQ_ICMS},
    {"RLDBText4",
     Kind::FieldText,
     {708, -1, 67, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::BASE_ICMS},
    {"RLDBText5",
     Kind::FieldText,
     {759, -1, 76, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::VALOR_ICMS},
    {"RLDBText6",
     Kind::FieldText,
     {831, -1, 56, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::ALIQ_PIS},
    {"RLDBText7",
     Kind::FieldText,
     {875, -1, 66, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::VALOR_PIS},
    {"RLDBText8",
     Kind::FieldText,
     {938, -1, 80, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::ALIQ_COFINS},
    {"RLDBText9",
     Kind::FieldText,
     {996, -1, 90, 12},
     DetailFont,
     Align::Right,
     Width::GrowLeft,
     nullptr,
     HeadingKind::None,
     Field::VALOR_COFINS},
}};

const Band header{"RLBand11", {15, 19, 1093, 79}, headerElements};
const Band detail{"RLBand14", {15, 98, 1093, 12}, detailElements};

} // namespace

const Band &headerBand() { return header; }
const Band &detailBand() { return detail; }

std::span<const Element> columnTitles() { return std::span<const Element>(headerElements).subspan(TitleBlockCount); }

std::span<const Element> titleBlock() { return std::span<const Element>(headerElements).first(TitleBlockCount); }

std::span<const Element> detailTexts() { return detailElements; }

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
