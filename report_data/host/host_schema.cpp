#include "host_schema.h"

#include <algorithm>
#include <cstring>

namespace HostSchema {

namespace {

// The order the alias check lists them in; each movement's documents come
// before their items, so a copy can keep only the items of documents kept.
// Made on first use, so no other file's static data can meet it unmade.
std::vector<Table> describedTables()
{
    return {
        {"VENDDEVO",
         "documentos de venda",
         {{"CONTROLE", Kind::Integer},
          {"CFOP", Kind::Text, 6},
          {"DT_EMISS", Kind::Date},
          {"OBSERV1", Kind::Memo, 60, true}},
         {"CONTROLE"},
         nullptr,
         "DT_EMISS"},
        {"VENDITEM",
         "itens de venda",
         {{"CONTROLE", Kind::Integer},
          {"COD_PRODUTO", Kind::Text, 20},
          {"QUANTIDADE", Kind::Number},
          {"VL_TOTAL", Kind::Money},
          {"PERC_ICMS", Kind::Number},
          {"BASE_ICMS", Kind::Money},
          {"VL_ICMS", Kind::Money},
          {"EDITA", Kind::Text, 1, true}},
         {},
         "VENDDEVO"},
        {"LCOMPRAS",
         "entradas de compra",
         {{"NRO_NOTA", Kind::Integer},
          {"SER_NOTA", Kind::Text, 3},
          {"COD_FORNEC", Kind::Integer},
          {"CFOP", Kind::Text, 6},
          {"DT_ENTRA", Kind::Date}},
         {"NRO_NOTA", "SER_NOTA", "COD_FORNEC"},
         nullptr,
         "DT_ENTRA"},
        {"COMPITEM",
         "itens de compra",
         {{"NRO_NOTA", Kind::Integer},
          {"SER_NOTA", Kind::Text, 3},
          {"COD_FORNEC", Kind::Integer},
          {"COD_PRODUTO", Kind::Text, 20},
          {"QUANTIDADE", Kind::Number},
          {"VL_TOTAL", Kind::Money},
          {"PERC_ICMS", Kind::Number},
          {"VL_ICMS", Kind::Money}},
         {},
         "LCOMPRAS"},
        {"ACADPROD",
         "cadastro de produtos",
         {{"CODIGO", Kind::Text, 20},
          {"NOME", Kind::Text, 60},
          {"NCM", Kind::Text, 20},
          {"PERC_PIS", Kind::Number},
          {"PERC_COFINS", Kind::Number}},
         {"CODIGO"},
         nullptr,
         nullptr,
         nullptr,
         true},
        {"APRDTRIB",
         "tributos dos produtos",
         {{"COD_PROD", Kind::Text, 20},
          {"UF", Kind::Text, 2},
          {"PERC_ICM", Kind::Number},
          {"PERC_ICM1", Kind::Number},
          {"REDU_ICM", Kind::Number},
          {"COD_STRIB", Kind::Text, 3},
          {"CLASS_IPI", Kind::Text, 12},
          {"PERC_IPI", Kind::Number},
          {"CLAS_FISC", Kind::Text, 2},
          {"OBSERVAC", Kind::Text, 50},
          {"TRIBUTO", Kind::Text, 21}},
         {},
         nullptr,
         nullptr,
         "COD_PROD",
         true},
    };
}

const Table &named(const char *name) { return *find(QLatin1String(name)); }

// Where each result column of the statements comes from: which of the
// movement's tables, and its column there for sales and for purchases.
enum class From { Documents, Items, Products };
struct ResultOrigin {
    const char *result;
    From from;
    const char *sales;
    const char *purchases;
    bool summed; // a sum of the items' values
};
const ResultOrigin resultOrigins[] = {
    {"DT_EMISS", From::Documents, "DT_EMISS", "DT_ENTRA", false},
    {"CODIGO", From::Products, "CODIGO", "CODIGO", false},
    {"NOME", From::Products, "NOME", "NOME", false},
    {"QUANTIDADE", From::Items, "QUANTIDADE", "QUANTIDADE", true},
    {"TOTAL", From::Items, "VL_TOTAL", "VL_TOTAL", true},
    {"ALIQ_ICMS", From::Items, "PERC_ICMS", "PERC_ICMS", false},
    {"BASE_ICMS", From::Items, "BASE_ICMS", "VL_TOTAL", true},
    {"VALOR_ICMS", From::Items, "VL_ICMS", "VL_ICMS", true},
    {"ALIQ_PIS", From::Products, "PERC_PIS", "PERC_PIS", false},
    {"ALIQ_COFINS", From::Products, "PERC_COFINS", "PERC_COFINS", false},
    {"VALOR_PIS", From::Items, "VL_TOTAL", "VL_TOTAL", false},
    {"VALOR_COFINS", From::Items, "VL_TOTAL", "VL_TOTAL", false},
    {"CFOP", From::Documents, "CFOP", "CFOP", false},
    {"NCM", From::Products, "NCM", "NCM", false},
};

const Table &tableOf(Movement movement, From from)
{
    switch (from) {
    case From::Documents: return documents(movement);
    case From::Items: return items(movement);
    case From::Products: break;
    }
    return products();
}

QString sqlType(const Column &column, const QString &real)
{
    switch (column.kind) {
    case Kind::Integer: return QStringLiteral("INTEGER");
    case Kind::Text:
    case Kind::Memo: return QStringLiteral("VARCHAR(%1)").arg(column.size);
    case Kind::Number:
    case Kind::Money: return real;
    case Kind::Date: return QStringLiteral("DATE");
    }
    return {};
}

bool contains(const std::vector<const char *> &names, const char *name)
{
    return std::any_of(names.begin(), names.end(), [name](const char *n) { return std::strcmp(n, name) == 0; });
}

QString joined(const std::vector<const char *> &names, const QString &separator)
{
    QStringList out;
    for (const char *name : names)
        out << QLatin1String(name);
    return out.join(separator);
}

} // namespace

const Column *Table::column(const QString &columnName) const
{
    for (const Column &c : columns) {
        if (columnName.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

QStringList Table::columnNames() const
{
    QStringList out;
    for (const Column &c : columns)
        out << QLatin1String(c.name);
    return out;
}

std::vector<const char *> Table::joinKey() const { return header ? named(header).key : key; }

const std::vector<Table> &tables()
{
    static const std::vector<Table> all = describedTables();
    return all;
}

const Table *find(const QString &name)
{
    for (const Table &t : tables()) {
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

const Table &documents(Movement movement) { return named(movement == Movement::Sales ? "VENDDEVO" : "LCOMPRAS"); }

const Table &items(Movement movement) { return named(movement == Movement::Sales ? "VENDITEM" : "COMPITEM"); }

const Table &products() { return named("ACADPROD"); }

const Table &taxes() { return named("APRDTRIB"); }

std::vector<const Table *> statementTables(Movement movement)
{
    return {&items(movement), &documents(movement), &products()};
}

QString statement(Movement movement)
{
    // Sent as written, line by line: the business's figures have always come
    // from exactly this text.
    if (movement == Movement::Sales)
        return QStringLiteral(R"(select
VD.CFOP,VD.DT_EMISS,AP.CODIGO, AP.NOME, AP.NCM,SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,
VI.PERC_ICMS AS ALIQ_ICMS, SUM(VI.BASE_ICMS) AS BASE_ICMS,SUM(VI.VL_ICMS) AS VALOR_ICMS,
AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,
(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS
from
VENDITEM VI,
VENDDEVO VD,
ACADPROD AP
where
VI.CONTROLE = VD.CONTROLE and
VI.EDITA IS NULL and
VD.OBSERV1 IS NULL
and VD.DT_EMISS >=:data1 AND VD.DT_EMISS<=:data2
and VI.COD_PRODUTO = AP.CODIGO
group by VD.CFOP,VD.DT_EMISS, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS
ORDER BY NOME)");
    return QStringLiteral(R"(select
LC.CFOP,LC.DT_ENTRA AS DT_EMISS,AP.CODIGO, AP.NOME,AP.NCM, SUM(QUANTIDADE) AS QUANTIDADE, SUM(VL_TOTAL) AS TOTAL ,
CI.PERC_ICMS AS ALIQ_ICMS, SUM(CI.VL_TOTAL) AS BASE_ICMS,SUM(CI.VL_ICMS) AS VALOR_ICMS,
AP.PERC_PIS AS ALIQ_PIS,AP.PERC_COFINS AS ALIQ_COFINS,(SUM(VL_TOTAL)*AP.PERC_PIS/100) AS VALOR_PIS,
(SUM(VL_TOTAL)*AP.PERC_COFINS/100) AS VALOR_COFINS
from
COMPITEM CI,
LCOMPRAS LC,
ACADPROD AP
where
CI.NRO_NOTA = LC.NRO_NOTA and
CI.SER_NOTA = LC.SER_NOTA and
CI.COD_FORNEC = LC.COD_FORNEC
and LC.DT_ENTRA >=:data1 AND LC.DT_ENTRA<=:data2
and CI.COD_PRODUTO = AP.CODIGO
group by LC.CFOP,LC.DT_ENTRA, AP.CODIGO, AP.NOME,AP.NCM,PERC_ICMS,PERC_PIS,PERC_COFINS
ORDER BY NOME)");
}

const std::vector<const char *> &unqualifiedColumns()
{
    static const std::vector<const char *> names = {"QUANTIDADE", "VL_TOTAL", "PERC_ICMS", "PERC_PIS", "PERC_COFINS"};
    return names;
}

const char *orderColumn() { return "NOME"; }

const TaxLookup &taxLookup()
{
    static const TaxLookup lookup{"COD_PROD", "UF", "TRIBUTO"};
    return lookup;
}

QString origin(Movement movement, const QString &resultColumn)
{
    for (const ResultOrigin &o : resultOrigins) {
        if (resultColumn == QLatin1String(o.result))
            return QStringLiteral("%1.%2").arg(QLatin1String(tableOf(movement, o.from).name),
                                               QLatin1String(movement == Movement::Sales ? o.sales : o.purchases));
    }
    return resultColumn;
}

QString summedColumns(Movement movement)
{
    std::vector<const char *> names;
    for (const ResultOrigin &o : resultOrigins) {
        const char *name = movement == Movement::Sales ? o.sales : o.purchases;
        if (o.summed && !contains(names, name))
            names.push_back(name);
    }
    const QString last = QLatin1String(names.back());
    names.pop_back();
    return names.empty() ? last : joined(names, QStringLiteral(", ")) + QStringLiteral(" ou ") + last;
}

QString createTable(const Table &table, const TableStyle &style)
{
    const std::vector<const char *> joins = table.joinKey();
    const bool inlineKey = style.primaryKey && table.key.size() == 1;
    QStringList definitions;
    if (!style.first.isEmpty())
        definitions << style.first;
    for (const Column &c : table.columns) {
        QString definition = QStringLiteral("%1 %2").arg(QLatin1String(c.name), sqlType(c, style.real));
        if (style.keysNotNull && (contains(joins, c.name) || (table.lookup && std::strcmp(table.lookup, c.name) == 0)))
            definition += QStringLiteral(" NOT NULL");
        if (inlineKey && std::strcmp(table.key.front(), c.name) == 0)
            definition += QStringLiteral(" PRIMARY KEY");
        definitions << definition;
        for (const auto &[after, extra] : style.after) {
            if (std::strcmp(after, c.name) == 0)
                definitions << extra;
        }
    }
    if (style.primaryKey && table.key.size() > 1)
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(joined(table.key, QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QLatin1String(table.name), definitions.join(QStringLiteral(", ")));
}

QString createIndex(const Table &table, const std::vector<const char *> &columns)
{
    return QStringLiteral("CREATE INDEX %1_%2 ON %1 (%3)")
        .arg(QLatin1String(table.name), joined(columns, QStringLiteral("_")), joined(columns, QStringLiteral(", ")));
}

} // namespace HostSchema
