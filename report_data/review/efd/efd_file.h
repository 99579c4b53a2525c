#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <vector>

// What one EFD-Contribuições file says about a month, reduced to what the
// reconciliation compares: the items of the goods documents summed per
// product, CFOP and rate pair, the contribution per rate (M210/M610) and the
// revenue without contribution per CST (M400/M800). Amounts are centavos and
// rates percent x 10 000, as the file writes them, so nothing is rounded twice.
namespace Efd {

using Cents = qint64;
using Rate = qint64; // 1,6500 % is 16500

enum class Flow { Purchases, Sales };

// Where an item's values come from: the consolidation records or the sum of
// the document items.
enum class Source { Consolidated, Documents };

struct Item {
    Flow flow = Flow::Sales;
    Source source = Source::Documents;
    QString codItem;
    QString cfop;
    Rate aliqPis = 0, aliqCofins = 0;
    QString cstPis, cstCofins; // of the first record summed
    Cents vlItem = 0;          // VL_ITEM less VL_DESC
    Cents vlPis = 0, vlCofins = 0;
    qint64 line = 0; // first line of the file summed into it
};

// M210 (PIS) or M610 (Cofins) lines of one rate, summed.
struct Contribution {
    Rate aliq = 0;
    Cents vlBc = 0;       // VL_BC_CONT (before the 2019 adjustments of the base)
    Cents vlContApur = 0; // VL_CONT_APUR
    qint64 line = 0;
};

// M400 (PIS) or M800 (Cofins) of one CST.
struct ZeroRevenue {
    QString cst;
    Cents vlTotRec = 0;
    Cents detailSum = 0; // its M410 / M810 lines
    qint64 line = 0;
};

struct Product {
    QString description;
    QString ncm;
};

struct File {
    QString path;
    QString layout; // COD_VER of 0000: "006"
    QDate from, to; // DT_INI, DT_FIN
    QString company, cnpj;
    QString regime;                   // COD_INC_TRIB of 0110: 1 não cumulativo, 2 cumulativo, 3 ambos
    QStringList establishments;       // CNPJ of 0140 and C010
    QHash<QString, Product> products; // 0200, by COD_ITEM
    std::vector<Item> items;
    std::vector<Contribution> pis, cofins;
    std::vector<ZeroRevenue> pisZero, cofinsZero;
    qint64 lineCount = 0; // as 9999 gives it

    // The month the file books: "03/2025".
    QString monthText() const { return from.toString(QStringLiteral("MM/yyyy")); }
};

} // namespace Efd
